// SPDX-License-Identifier: MIT
// The microphone side of one dictation: the checks that refuse a start, the
// choices frozen at the start, the start task that opens the microphone into
// the history folder and the recognition session (collecting the screen text
// and the password-field answer within fixed limits while the user already
// speaks), and the stop and the cancel that close it all again. Which
// recogniser hears the recording is the plan's (recognition_plan.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>

#include "app/dictation/dictation_choices.h"
#include "app/dictation/dictation_sources.h"
#include "app/dictation/dictation_text.h"
#include "app/dictation/recognition_plan.h"
#include "core/audio/audio_recorder.h"
#include "core/recognition/common/engine_registry.h"

namespace veskaro {

class CustomFormatModeStore;
class FeedbackSounds;
class MicSessionBridge;
class SystemAudioMuter;
class TapRelay;
class TextInserter;
class Workspace;

class DictationRecording final : public QObject {
    Q_OBJECT

public:
    struct Services {
        AudioRecorder* recorder = nullptr;
        // The recording stays in use from the stop until the finish ends.
        RecordingsInUse* recordingsInUse = nullptr;
        MicSessionBridge* micBridge = nullptr;
        SystemAudioMuter* audioMuter = nullptr;
        FeedbackSounds* feedbackSounds = nullptr;
        TextInserter* inserter = nullptr;
        Workspace* workspace = nullptr;
        CustomFormatModeStore* customModeStore = nullptr;
        // The reads at a start that may block: each returns work already
        // running off the main thread. Without them nothing is read.
        std::function<QFuture<std::optional<ScreenContext>>()> readScreenContext;
        // Nothing when it could not tell.
        std::function<QFuture<std::optional<bool>>()> readSecureField;
        // Loads what the cloud upload needs, off the main thread.
        std::function<void()> prepareCloudUpload;
        std::function<void(std::function<void()>)> runInBackground;
    };

    // Besides the dictation's sources.
    struct Dependencies {
        QString historyFolder;
        const EngineRegistry& recognisers;
        // The on-device recogniser is still being prepared by the program's start.
        std::function<bool()> enginePreparing;
        Services services;
    };

    // Why a start is refused before the microphone opens.
    struct Refusal {
        QString reason = {};
        std::optional<QString> measurementReason = {}; // a measurement armed for it fails with this
        bool endsHold = false;                    // a hold-to-talk press is forgotten
    };

    // How the start task ended.
    struct Started {
        enum class Kind { Recording, Withdrawn, Failed, Gone };
        Kind kind = Kind::Gone;
        QString failure = {}; // Failed
    };

    // The session's side while the start task runs.
    struct StartHooks {
        // A stop or cancel asked for while the start runs.
        std::function<bool()> stopAsked;
        // The microphone opened, or the choices changed: the panel, Esc and muting follow.
        std::function<void()> changed;
    };

    // The plan opens the recognition session; the text part says what the
    // formatter warmed up at the start learns.
    DictationRecording(DictationSources sources, Dependencies dependencies, RecognitionPlan& plan,
                       const DictationText& text, QObject* parent = nullptr);
    ~DictationRecording() override;

    [[nodiscard]] std::optional<Refusal> refusal(const QDateTime& now) const;
    // Chooses at once, then opens the microphone and the recognition session.
    QCoro::Task<Started> start(QDateTime entry, bool measuring, StartHooks hooks);
    // Closes the microphone; what was recorded goes to the finish task.
    [[nodiscard]] StoppedRecording stop(bool isMeasurement, std::optional<QDateTime> measurementStartedAt);
    // Closes the microphone and drops what was recorded.
    void cancel();

    // The last dictation's choices; the panel shows its mode and privacy.
    [[nodiscard]] const DictationChoices& choices() const { return m_choices; }
    // What a dictation started now would choose (its mode, its spoken commands).
    [[nodiscard]] DictationChoices choicesNow() const;
    // A start holds the microphone, from just before the recorder starts
    // until the recording status (or the start's failure).
    [[nodiscard]] bool micHeldForStart() const { return m_micHeldForStart; }
    // Muting waits for the start tone to end.
    [[nodiscard]] const QDateTime& muteHoldUntil() const { return m_muteHoldUntil; }

Q_SIGNALS:
    // The live preview of the recording panel, on the main thread.
    void liveTextChanged(const QString& text);

private:
    // When each step of a start ended, for the log of a slow one.
    struct StartTimes {
        QDateTime entry;
        QDateTime taskStart;
        QDateTime modelDone = {};
        QDateTime micOpen = {};
        QDateTime sessionsStart = {};
        QDateTime sessionsReady = {};
        bool requestBeforeTone = false;
    };

    // The reads that may block, running off the main thread while the microphone opens.
    struct Reads {
        std::optional<QFuture<std::optional<ScreenContext>>> screen;
        std::optional<QFuture<std::optional<bool>>> secureField;
    };

    // Chooses, and starts the reads the choices ask for.
    [[nodiscard]] Reads beginReads(bool measuring);
    [[nodiscard]] DictationChoices choose(EngineKind engine, bool measuring) const;
    // The microphone delivers: the start tone, and muting waits for it.
    void micOpened(const QDateTime& recordingStartedAt);
    void attach(const RecognitionPlan::Sessions& sessions, TapRelay& relay);
    void logStart(const StartTimes& times, const std::optional<QDateTime>& firstBuffer) const;
    [[nodiscard]] QStringList recognitionHints() const;
    [[nodiscard]] Recogniser::PartialHandler makePartialHandler();
    [[nodiscard]] Recogniser& recogniser(EngineKind kind) const;
    // Undoes a start that failed after its microphone opened.
    void undoStart(bool recorderStarted);
    // The relay and the sessions closed, the output given back.
    void closeMicrophone();

    DictationSources m_sources;
    Dependencies m_deps;
    Services& m_services;
    RecognitionPlan& m_plan;
    const DictationText& m_text;
    DictationChoices m_choices;
    bool m_micHeldForStart = false;
    bool m_isMeasurementRecording = false;
    bool m_cloudUploadPrepared = false;
    QDateTime m_muteHoldUntil;
    std::optional<QDateTime> m_recordingStartedAt;
    std::shared_ptr<LiveRecognition> m_session;
    std::shared_ptr<LiveRecognition> m_previewSession;
    std::shared_ptr<TapRelay> m_relay;
};

} // namespace veskaro
