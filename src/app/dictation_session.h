// SPDX-License-Identifier: MIT
// One dictation from key to text, on the main thread: the start (the checks
// that refuse it, the choices frozen for the whole dictation, the microphone
// and the recognition session), the stop that hands the recording to its
// finish task and opens the 3 s window in which Esc still keeps the text out,
// the cancel that leaves nothing behind, and the finish task itself: what
// the recognition plan's outcome means (a failure, a cancel, or text), the
// text chain around the formatting step, and the delivery into the front
// application and the history. Which recogniser hears the recording and how
// its text is reached is the plan's (recognition_plan.h).
//
// The status, the panel, muting and the notices are the controller's: the
// session tells it through Host. The state they are derived from (the
// microphone held for a start, the cancel window, the mode and privacy of
// the dictation) is the session's, and so is what Esc does now.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSet>

#include "app/app_settings.h"
#include "app/controller_services.h"
#include "app/dictation_choices.h"
#include "app/dictation_engines.h"
#include "app/dictation_policy.h"
#include "app/dictation_status.h"
#include "app/insertion_undo.h"
#include "app/session_report_texts.h"
#include "app/status_presenter.h"
#include "app/measurement_slot.h"
#include "app/recognition_plan.h"
#include "app/waveform_panel_controller.h"
#include "core/audio/audio_recorder.h"
#include "core/dictionary/compiled_dictionary_keeper.h"
#include "core/dictionary/compiled_snippets_keeper.h"
#include "core/dictionary/user_dictionary.h"
#include "core/formatting/format_mode.h"
#include "core/formatting/privacy_status.h"
#include "core/formatting/screen_context.h"
#include "core/insertion/text_inserter.h"
#include "core/kit/clock.h"
#include "core/triggers/push_to_talk_detector.h"

namespace veskaro {

class TapRelay;

class DictationSession final : public QObject {
    Q_OBJECT

public:
    using Status = DictationStatus;
    // A stop or cancel asked for while the start runs.
    enum class PendingAction { None, Finish, Cancel };
    // After the stop, Esc still cancels the insertion for this long.
    static constexpr std::chrono::seconds kCancelWindow{3};
    // Formatting on this computer longer than this inserts the text unformatted.
    static constexpr double kOnDeviceFormatLimit = 20;
    // What Esc does now.
    struct EscapeAction {
        enum class Kind { CancelFinish, CancelRecording, CloseEmojiPalette, YieldToPeer, None };
        Kind kind = Kind::None;
        QString finishID; // CancelFinish
        friend bool operator==(const EscapeAction&, const EscapeAction&) = default;
    };

    // What the session needs of the controller around it.
    class Host {
    public:
        virtual ~Host() = default;

        // The published status; setting it re-derives the panel, Esc, muting
        // and the sibling notice.
        [[nodiscard]] virtual const Status& status() const = 0;
        virtual void setStatus(const Status& status) = 0;
        virtual void failDictation(const QString& reason) = 0;
        virtual void setMuteHoldUntil(const QDateTime& until) = 0;
        virtual void syncWaveformPanel() = 0;
        virtual void syncCancelKey() = 0;
        virtual void syncAudioMute() = 0;

        // The menu's line and the panel's notice.
        virtual void clearInsertNotice() = 0;
        virtual void showInsertNotice(const QString& text, bool isConfirmation) = 0;
        [[nodiscard]] virtual QString lastText() const = 0;
        virtual void setLastText(const QString& text) = 0;
        virtual void refreshStatsTeaser() = 0;

        // The on-device recogniser is still being prepared at start.
        [[nodiscard]] virtual bool isEnginePreparing() const = 0;
        [[nodiscard]] virtual DictationEngines& engines() = 0;
        virtual void openEmojiPalette(const std::optional<QString>& categoryID) = 0;
    };

    struct Dependencies {
        Host& host;
        const ControllerServices& services;
        AppSettings& settings;
        const DictationPolicy& policy;
        InsertionUndo& undo;
        MeasurementSlot& measurement;
        Clock& clock;
        QString historyFolder;
        CompiledDictionaryKeeper* dictionary = nullptr;
        CompiledSnippetsKeeper* snippets = nullptr;
        UserDictionary* userDictionary = nullptr; // the vocabulary for hints and formatters
    };

    explicit DictationSession(Dependencies dependencies, QObject* parent = nullptr);
    ~DictationSession() override;

    // The user's keys: the start/stop key, hold-to-talk, Esc.
    void toggle();
    void pushToTalkPressed();
    void pushToTalkReleased(double heldSeconds);
    void pushToTalkInterrupted();
    [[nodiscard]] EscapeAction escapeAction() const;
    void escapePressed();

    void startRecording();
    void finishRecording();
    void cancelRecording();

    // A typing-speed measurement: armed, then a recording started for it;
    // false when one is armed already or a dictation is under way.
    bool startVoiceMeasurement(std::function<void(const QString&, double)> onFinish,
                               std::function<void(const QString&)> onError);
    void cancelVoiceMeasurement();
    [[nodiscard]] MeasurementSlot& measurement() { return m_measurement; }
    [[nodiscard]] const MeasurementSlot& measurement() const { return m_measurement; }

    // The state the status's side effects are derived from; the setters derive nothing.
    [[nodiscard]] bool micHeldForStart() const { return m_micHeldForStart; }
    void setMicHeldForStart(bool held) { m_micHeldForStart = held; }
    [[nodiscard]] std::optional<QString> cancellableFinishID() const { return m_cancellableFinishID; }
    void setCancellableFinishID(std::optional<QString> id) { m_cancellableFinishID = std::move(id); }
    // The last dictation's choices; the panel shows its mode and privacy.
    [[nodiscard]] const DictationChoices& choices() const { return m_choices; }

    [[nodiscard]] PendingAction pendingAction() const { return m_pendingAction; }
    [[nodiscard]] bool isStartingRecording() const { return m_isStartingRecording; }
    [[nodiscard]] bool pttRecording() const { return m_pttRecording; }
    [[nodiscard]] int runningFinishTasks() const { return m_runningFinishTasks; }
    [[nodiscard]] std::optional<QDateTime> lastCanceledAt() const { return m_lastCanceledAt; }

Q_SIGNALS:
    // A finish task ended (inserted, failed, or cancelled).
    void finishTaskEnded();

private:
    using Recognition = RecognitionPlan::Recognition;
    struct Staged;

    QCoro::Task<void> runStart(QDateTime entry, QDateTime taskCreated, bool measuring, std::optional<QFuture<std::optional<ScreenContext>>> screenWork,
                               std::optional<QFuture<bool>> secureWork, EngineKind engine);
    // Esc while recording or while the start runs.
    void cancelFromEscape();
    // A spoken "mode switch": the formatting mode of the next dictations.
    void switchFormatMode(FormatMode mode);
    void failStart(const QString& description, bool recorderStarted, const std::optional<QString>& startedFile,
                   const std::shared_ptr<TapRelay>& relay);
    [[nodiscard]] DictationChoices choose(EngineKind engine, bool measuring) const;
    [[nodiscard]] FormattingContext formattingContext(const DictationChoices& choices) const;
    DictationEngines::PartialHandler makePartialHandler();
    void scheduleFinishCancelWindowTimeout(const QString& finishID);
    void finishCanceledCleanup(const std::optional<QString>& audioPath, EngineKind engine, const QSet<QString>& cloudSent,
                               bool secureField);
    [[nodiscard]] bool finishCancelled(const QString& finishID) const;
    QCoro::Task<void> runFinish(std::shared_ptr<StoppedRecording> snapshot);
    QCoro::Task<void> processText(std::shared_ptr<StoppedRecording> snapshot, Recognition recognition);
    QCoro::Task<void> deliver(std::shared_ptr<StoppedRecording> snapshot, Recognition recognition, Staged staged);
    void recognitionFailed(const StoppedRecording& snapshot, const RecognitionPlan::Failure& failure);
    void finishTaskDefer(const QString& finishID);

    Host& m_host;
    const ControllerServices& m_services;
    AppSettings& m_settings;
    const DictationPolicy& m_policy;
    InsertionUndo& m_undo;
    MeasurementSlot& m_measurement;
    Clock& m_clock;
    QString m_historyFolder;
    CompiledDictionaryKeeper* m_dictionary;
    CompiledSnippetsKeeper* m_snippets;
    UserDictionary* m_userDictionary;

    PendingAction m_pendingAction = PendingAction::None;
    bool m_micHeldForStart = false;
    std::optional<QString> m_cancellableFinishID;
    DictationChoices m_choices;
    QSet<QString> m_requestedFinishCancelIDs;
    bool m_isStartingRecording = false;
    bool m_pttRecording = false;
    bool m_isMeasurementRecording = false;
    std::optional<QDateTime> m_recordingStartedAt;
    std::optional<QDateTime> m_lastCanceledAt;
    std::shared_ptr<DictationEngines::LiveSession> m_session;
    std::shared_ptr<DictationEngines::LiveSession> m_previewSession;
    std::shared_ptr<TapRelay> m_relay;
    std::map<QString, std::unique_ptr<ScheduledCall>> m_cancelWindowTimers;
    int m_runningFinishTasks = 0;
    bool m_cloudUploadPrepared = false;
    // Why the chosen formatter was last found unusable, once told.
    std::optional<QString> m_formatSkipToldFor;
    RecognitionPlan m_plan;
};

// Deletes a recording; one that will not go is emptied first, so that no
// audio of a password field stays readable. One that survives both is logged.
void removeSecureRecording(const QString& path);

// Writes the history text beside a recording. The dictation has been
// delivered by then, so a failure cannot be shown: it goes to the log (the
// file error only, never the text). Safe on any thread.
void writeHistoryText(const QString& recordingPath, const QString& content);

} // namespace veskaro
