// SPDX-License-Identifier: MIT
// How one dictation becomes text, asked of the recogniser the start chose.
// At the start the plan opens the session the recording feeds: the live
// session of a recogniser that hears while the user speaks; beside one that
// hears the recording after the stop, only the on-device preview for the
// panel (a password field keeps the dictation on the device). At the stop the
// path is chosen from what the start left behind and the settings of the
// moment, then run within its time limits.
//   - A live session heard the whole recording: its result is the text.
//   - Privacy mode (read at the stop): one on-device pass over the file.
//   - Otherwise the chosen recogniser hears the recording; when it fails, the
//     device rescues the text from the file. An empty result is tried once
//     more on the device, and a counter word left without its number asks
//     the device for it.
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

#include "core/kit/expected.h"
#include "core/recognition/common/recogniser.h"
#include "core/recognition/common/recognition_limits.h"

namespace veskaro {

class AudioDuration;
class Clock;
class EngineRegistry;

class RecognitionPlan final : public QObject {
    Q_OBJECT

public:
    // What the start knows once the microphone is open.
    struct Start {
        // Recognisers by their stored raw values (the registry's keys).
        QString engine = {}; // chosen when the key was pressed
        // The one the settings name now: a change while the start ran keeps the device.
        QString engineNow = {};
        bool secureField = false;
        QStringList hints = {};
        Recogniser::PartialHandler onPartial = {};
    };
    // The sessions the recording feeds; at most one of them.
    struct Sessions {
        std::shared_ptr<LiveRecognition> recognising; // its text is the dictation's
        std::shared_ptr<LiveRecognition> preview;     // for the panel only, beside a recogniser that hears the file
    };

    // What the stop left behind, frozen for the whole plan.
    struct Recording {
        QString engine = {}; // effective at the stop
        // Chosen at the start: it hears the recording when no live session did.
        QString chosen = {};
        // The live session that heard the recording; none with the cloud.
        std::shared_ptr<LiveRecognition> session = {};
        std::optional<QString> audioPath = {};
        std::optional<double> recordedSeconds = {};
    };

    // The recognised text and how it was reached.
    struct Recognition {
        QString rawText;
        // The recogniser whose text it is.
        const Recogniser* engine = nullptr;
        // What the timing line says of the transfer; empty when nothing was sent.
        QString transferNote;
        bool alreadyOnDevice = false;
        bool rescuedFromCloudError = false;
        // The recogniser kept the text although its own check failed it:
        // which attempt and why, for the history.
        std::optional<QString> checkNote;
        // The cloud services the recording reached, for the history.
        QSet<QString> cloudSent;
        QDateTime recognizedAt;

        [[nodiscard]] const Recogniser& textEngine() const { return *engine; }
        [[nodiscard]] QString historyEngine() const { return engine->rawValue(); }
    };
    // No text: why, as the recogniser that failed said it, and the recogniser
    // it is charged to.
    struct Failure {
        RecognitionError error;
        const Recogniser* engine = nullptr;
        QSet<QString> cloudSent;
    };
    // The user cancelled after the text was in: what it left behind.
    struct Cancelled {
        const Recogniser* engine = nullptr;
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
        const EngineRegistry& recognisers;
        AudioDuration* audioDuration = nullptr; // null: the recording's WAV header
        // The on-device recogniser still being prepared by the program's start.
        std::function<bool()> enginePreparing;
    };

    static constexpr double kLiveSessionLimit = RecognitionLimits::kLiveFinishSeconds;
    static constexpr double kCloudUploadLimit = RecognitionLimits::kCloudUploadSeconds;
    static constexpr double kFilePassLimit = RecognitionLimits::kFilePassSeconds;

    explicit RecognitionPlan(Dependencies dependencies, QObject* parent = nullptr);

    // The sessions to feed, or why the device cannot recognise this dictation;
    // nothing when the plan was destroyed meanwhile.
    [[nodiscard]] QCoro::Task<std::optional<Expected<Sessions, RecognitionError>>> open(Start start);
    // Nothing when the plan was destroyed while it ran.
    [[nodiscard]] QCoro::Task<std::optional<Outcome>> run(Recording recording, Reports reports);

private:
    [[nodiscard]] double audioSeconds(const std::optional<QString>& path) const;
    [[nodiscard]] Recogniser& recogniser(const QString& rawValue) const;

    Clock& m_clock;
    std::function<bool()> m_fullyOnDevice;
    const EngineRegistry& m_recognisers;
    AudioDuration* m_audioDuration;
    std::function<bool()> m_enginePreparing;
};

} // namespace veskaro
