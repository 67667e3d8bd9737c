// SPDX-License-Identifier: MIT
// One dictation from key to text, as a state machine on the main thread:
// idle → starting → recording → finishing, a stop or cancel asked for while
// the start runs carried out when it ends, and the window after the stop in
// which Esc still keeps the text out. Each stage is its own part: the
// microphone (dictation_recording.h), the recognition (recognition_plan.h),
// the text (dictation_text.h), the delivery (dictation_delivery.h). The
// session publishes its state; the controller derives the panel, Esc, muting
// and the menu from it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>

#include "app/dictation/dictation_delivery.h"
#include "app/dictation/dictation_recording.h"
#include "app/dictation/dictation_status.h"
#include "app/dictation/dictation_text.h"
#include "app/dictation/finish_cancel_window.h"
#include "app/dictation/measurement_slot.h"
#include "app/dictation/recognition_plan.h"

namespace veskaro {

class DictationSession final : public QObject {
    Q_OBJECT

public:
    using Status = DictationStatus;
    // A stop or cancel asked for while the start runs.
    enum class PendingAction { None, Finish, Cancel };
    // After the stop, Esc still cancels the insertion for this long.
    static constexpr std::chrono::seconds kCancelWindow = FinishCancelWindow::kLength;

    struct Dependencies {
        DictationSources sources; // read by the microphone side and the text side alike
        InsertionUndo& undo;
        MeasurementSlot& measurement;
        RecognitionPlan::Dependencies plan;
        DictationText::Dependencies text;
        DictationRecording::Dependencies recording;
        DictationDelivery::Dependencies delivery;
        Status status = Status::idle(); // the program's start may begin in another
    };

    explicit DictationSession(Dependencies dependencies, QObject* parent = nullptr);
    ~DictationSession() override = default;

    // The user's keys: the start/stop key, hold-to-talk, Esc.
    void toggle();
    void pushToTalkPressed();
    void pushToTalkReleased(double heldSeconds);
    void pushToTalkInterrupted();
    // Esc while recording or while the start runs.
    void cancelFromEscape();
    // Esc inside the cancel window after the stop: the text stays out.
    void cancelFinish(const QString& finishID);
    // Esc goes elsewhere from now on.
    void closeCancelWindow();

    void startRecording();
    void finishRecording();
    void cancelRecording();

    // A typing-speed measurement: armed, then a recording started for it;
    // false when one is armed already or a dictation is under way.
    bool startVoiceMeasurement(std::function<void(const QString&, double)> onFinish,
                               std::function<void(const QString&)> onError);
    void cancelVoiceMeasurement();

    // --- The published state ---
    [[nodiscard]] const Status& status() const { return m_status; }
    // Also set outside a dictation, by the recogniser's preparation at start.
    void setStatus(const Status& status);
    [[nodiscard]] bool micHeldForStart() const { return m_recording.micHeldForStart(); }
    [[nodiscard]] const std::optional<QString>& cancellableFinishID() const { return m_cancelWindow.cancellable(); }
    // The last dictation's choices; the panel shows its mode and privacy.
    [[nodiscard]] const DictationChoices& choices() const { return m_recording.choices(); }
    [[nodiscard]] bool isStartingRecording() const { return m_isStartingRecording; }
    [[nodiscard]] PendingAction pendingAction() const { return m_pendingAction; }
    [[nodiscard]] bool pttRecording() const { return m_pttRecording; }
    [[nodiscard]] int runningFinishTasks() const { return m_runningFinishTasks; }

    // A kept recording's text recognised again, through the stages a
    // dictation started now would run, without a formatter.
    [[nodiscard]] FinishedText textRecognisedAgain(const QString& recognised) const;

    // The stages, observed by the controller: the live text, the notices, the history.
    [[nodiscard]] const DictationRecording& recording() const { return m_recording; }
    [[nodiscard]] const DictationText& text() const { return m_text; }
    [[nodiscard]] DictationText& text() { return m_text; }
    [[nodiscard]] const DictationDelivery& delivery() const { return m_delivery; }

Q_SIGNALS:
    // Every status set, also of an equal value.
    void statusChanged(const DictationStatus& status);
    // The dictation ended in this failure (the status says it too).
    void failed(const QString& reason);
    // The microphone held for a start, the cancel window or the choices changed.
    void stateChanged();
    // A start was asked for: the last dictation's notice goes.
    void startAsked();
    // Esc kept the text out.
    void lastTextChanged(const QString& text);
    // A finish task ended (inserted, failed, or cancelled).
    void finishTaskEnded();
    // A start or a recording ended with no finish task to follow: cancelled
    // (Esc, a short hold, the measurement's own window), or a start that
    // failed or was withdrawn. What it loaded for itself can go back.
    void endedWithoutFinish();

private:
    using Recognition = RecognitionPlan::Recognition;

    void fail(const QString& reason);
    QCoro::Task<void> runStart(QDateTime entry);
    QCoro::Task<void> runFinish(StoppedRecording recording);
    QCoro::Task<void> finishText(StoppedRecording recording, Recognition recognition);
    void recognitionFailed(const StoppedRecording& recording, const RecognitionPlan::Failure& failure);
    // At once while recording; otherwise when the start ends.
    void stopOrPend(PendingAction action);
    void finishTaskDefer(const QString& finishID);

    AppSettings& m_settings;
    InsertionUndo& m_undo;
    MeasurementSlot& m_measurement;
    Clock& m_clock;
    RecognitionPlan m_plan;
    DictationText m_text;
    DictationRecording m_recording;
    DictationDelivery m_delivery;

    Status m_status;
    PendingAction m_pendingAction = PendingAction::None;
    bool m_isStartingRecording = false;
    bool m_pttRecording = false;
    FinishCancelWindow m_cancelWindow;
    int m_runningFinishTasks = 0;
    std::optional<QDateTime> m_lastCanceledAt;
};

} // namespace veskaro
