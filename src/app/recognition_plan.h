// SPDX-License-Identifier: MIT
// How one dictation becomes text. At the start the plan opens the session the
// recording feeds: on the device one that recognises while the user speaks;
// with the cloud only a preview for the panel (a password field keeps the
// dictation on the device). At the stop the path is chosen from what the
// start left behind and the settings of the moment, then run within its time
// limits.
//   - A live on-device session heard the whole recording: its result is the text.
//   - Privacy mode (read at the stop): one on-device pass over the file.
//   - Otherwise the cloud upload; when it fails, the device rescues the text
//     from the file. An empty cloud result is tried once more on the device,
//     and a counter word left without its number asks the device for it.
// The plan says how it went and nothing else: the session decides what the
// failure, the cancel and the text mean for the history, the status and the
// delivery. While it runs it only reports the status texts of its second
// passes, and asks whether the user has cancelled before each of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/dictation_engines.h"
#include "core/kit/expected.h"
#include "core/recognition/engine_kind.h"
#include "core/recognition/recognition_error.h"
#include "core/recognition/scribe_upload_race.h"

namespace veskaro {

class AudioDuration;
class Clock;
class OnDeviceSpeechEngine;

class RecognitionPlan final : public QObject {
    Q_OBJECT

public:
    // What the start knows once the microphone is open.
    struct Start {
        EngineKind engine = EngineKind::OnDevice; // chosen when the key was pressed
        // The engine the settings name now: a change while the start ran keeps the device.
        EngineKind engineNow = EngineKind::OnDevice;
        bool secureField = false;
        // The password probe did not answer in time (secureField is set then too).
        bool secureFieldUnconfirmed = false;
        QStringList hints = {};
        DictationEngines::PartialHandler onPartial = {};
    };
    // The sessions the recording feeds; at most one of them.
    struct Sessions {
        std::shared_ptr<DictationEngines::LiveSession> recognising; // on the device
        std::shared_ptr<DictationEngines::LiveSession> preview;     // with the cloud, for the panel only
    };

    // What the stop left behind, frozen for the whole plan.
    struct Recording {
        EngineKind engine = EngineKind::OnDevice; // effective at the stop
        // The on-device session that heard the recording; none with the cloud.
        std::shared_ptr<DictationEngines::LiveSession> session = {};
        std::optional<QString> audioPath = {};
        std::optional<double> recordedSeconds = {};
    };

    // The recognised text and how it was reached.
    struct Recognition {
        QString rawText;
        std::optional<ScribeUploadNote> upload;
        bool alreadyOnDevice = false;
        bool rescuedFromCloudError = false;
        // The cloud services the recording reached, for the history.
        QSet<QString> cloudSent;
        QDateTime recognizedAt;

        [[nodiscard]] EngineKind textEngine() const
        {
            return alreadyOnDevice ? EngineKind::OnDevice : EngineKind::ElevenLabsScribe;
        }
        [[nodiscard]] QString historyEngine() const { return rawValue(textEngine()); }
    };
    // No text: why, as the recogniser that failed said it, and the engine it
    // is charged to.
    struct Failure {
        RecognitionError error;
        EngineKind engine = EngineKind::OnDevice;
        QSet<QString> cloudSent;
    };
    // The user cancelled after the text was in: what it left behind.
    struct Cancelled {
        EngineKind engine = EngineKind::OnDevice;
        QSet<QString> cloudSent;
    };
    using Outcome = std::variant<Recognition, Failure, Cancelled>;

    // The session's side while a plan runs.
    struct Reports {
        // Esc inside the cancel window: no second pass starts and no status changes.
        std::function<bool()> cancelled;
        // The status text of a pass the user waits for.
        std::function<void(const QString&)> progress;
    };

    struct Dependencies {
        Clock& clock;
        // Privacy mode, read at the stop.
        std::function<bool()> fullyOnDevice;
        std::function<DictationEngines&()> engines;
        AudioDuration* audioDuration = nullptr; // null: the recording's WAV header
        // The on-device recogniser still being prepared by the program's start.
        std::function<bool()> enginePreparing;
        OnDeviceSpeechEngine* speechEngine = nullptr;
    };

    static constexpr double kLiveSessionLimit = 10;
    static constexpr double kCloudUploadLimit = 30;
    static constexpr double kFilePassLimit = 120;

    explicit RecognitionPlan(Dependencies dependencies, QObject* parent = nullptr);

    // The sessions to feed, or why the device cannot recognise this dictation;
    // nothing when the plan was destroyed meanwhile.
    [[nodiscard]] QCoro::Task<std::optional<Expected<Sessions, RecognitionError>>> open(Start start);
    // Nothing when the plan was destroyed while it ran.
    [[nodiscard]] QCoro::Task<std::optional<Outcome>> run(Recording recording, Reports reports);

private:
    [[nodiscard]] double audioSeconds(const std::optional<QString>& path) const;

    Clock& m_clock;
    std::function<bool()> m_fullyOnDevice;
    std::function<DictationEngines&()> m_engines;
    AudioDuration* m_audioDuration;
    std::function<bool()> m_enginePreparing;
    OnDeviceSpeechEngine* m_speechEngine;
};

} // namespace veskaro
