// SPDX-License-Identifier: MIT
#include "app/dictation/dictation_session.h"

#include <QPointer>
#include <QUuid>

#include "core/shell/diagnostic_log.h"

namespace veskaro {

using Kind = DictationSession::Status::Kind;

namespace {

// A hold shorter than this was a slip of the finger: the recording is dropped.
constexpr double kShortHoldSeconds = 0.3;
// Counted from m_lastCanceledAt to the moment a start is asked for. A start 200 ms after a cancel
// is refused, one at exactly 350 ms goes through.
constexpr double kCancelDebounceSeconds = 0.35;

// Recording and Processing are left out, so a key press cannot start a dictation while the last
// one is still being finished. Error is included, so a failure never blocks the next try.
bool startable(Kind kind) { return kind == Kind::Idle || kind == Kind::Preparing || kind == Kind::Error; }

} // namespace

// m_recording is built from m_plan and m_text, so both must stay declared before it in the header:
// members are initialised in declaration order, whatever the order of this list. The sources are
// copied out of d, not moved, because the text side and the microphone side each need them.
DictationSession::DictationSession(Dependencies d, QObject* parent)
    : QObject(parent),
      m_settings(d.sources.settings),
      m_undo(d.undo),
      m_measurement(d.measurement),
      m_clock(d.sources.clock),
      m_plan(std::move(d.plan)),
      m_text(d.sources, std::move(d.text)),
      m_recording(d.sources, std::move(d.recording), m_plan, m_text),
      m_delivery(std::move(d.delivery)),
      m_status(d.status),
      m_cancelWindow(m_clock, [this] { Q_EMIT stateChanged(); })
{
    // The text stage has no access to the status; its signal is turned into a Processing line
    // here, so the panel can follow the formatter.
    connect(&m_text, &DictationText::formatting, this, [this](const QString& text) { setStatus(Status::processing(text)); });
}

FinishedText DictationSession::textRecognisedAgain(const QString& recognised) const
{
    return m_text.withoutFormatting(m_recording.choicesNow(), recognised);
}

void DictationSession::setStatus(const Status& status)
{
    // Stored before the signal, so a slot that calls status() sees the new value. Equal values are
    // not filtered out.
    m_status = status;
    Q_EMIT statusChanged(m_status);
}

void DictationSession::fail(const QString& reason)
{
    // The status comes first: whoever listens to failed() already finds the session in Error, from
    // which a new start is allowed.
    setStatus(Status::error(reason));
    Q_EMIT failed(reason);
}

// --- The user's keys ---

void DictationSession::toggle()
{
    // While the start runs, a press can only ask for a finish, and only when the microphone is
    // held for it and neither a hold nor a measurement owns the start. Any other press is dropped.
    // runStart carries the request out.
    if (m_isStartingRecording) {
        if (micHeldForStart() && !m_pttRecording && !m_measurement.armed())
            m_pendingAction = PendingAction::Finish;
        return;
    }
    // A measurement is stopped from its own window.
    if (m_measurement.armed())
        return;
    // In Processing neither branch applies, so the press does nothing until the finish ends or is
    // cancelled.
    if (m_status.kind == Kind::Recording)
        finishRecording();
    else if (startable(m_status.kind))
        startRecording();
}

void DictationSession::cancelFromEscape()
{
    DiagnosticLog::write(QStringLiteral("録音を取り消した（Esc）"));
    // With the hold forgotten, letting go of the key afterwards does nothing. Otherwise, during a
    // start, that release would overwrite the pending Cancel with a Finish.
    m_pttRecording = false;
    stopOrPend(PendingAction::Cancel);
}

void DictationSession::stopOrPend(PendingAction action)
{
    // Only the latest request is kept. If no start is under way to collect it, startRecording
    // clears it before the next one begins.
    if (m_status.kind != Kind::Recording) {
        m_pendingAction = action;
        return;
    }
    m_pendingAction = PendingAction::None;
    if (action == PendingAction::Finish)
        finishRecording();
    else
        cancelRecording();
}

void DictationSession::cancelFinish(const QString& finishID)
{
    DiagnosticLog::write(QStringLiteral("挿入前に取り消した（Esc・停止後の取り消し窓）"));
    // The finish task looks at this record and keeps the text out.
    m_cancelWindow.cancel(finishID);
    setStatus(Status::idle());
    Q_EMIT lastTextChanged(QStringLiteral("（Esc で取り消しました。文字は挿入していません）"));
}

void DictationSession::closeCancelWindow() { m_cancelWindow.close(); }

void DictationSession::pushToTalkPressed()
{
    if (!m_settings.pushToTalkEnabled() || m_measurement.armed())
        return;
    if (m_isStartingRecording) {
        // The running start becomes a hold-to-talk start; an earlier stop or cancel is withdrawn.
        m_pttRecording = true;
        m_pendingAction = PendingAction::None;
        return;
    }
    if (startable(m_status.kind)) {
        // Set before the call, because startRecording can refuse at once and clear the flag again.
        m_pttRecording = true;
        startRecording();
    }
}

void DictationSession::pushToTalkReleased(double heldSeconds)
{
    // The hold may be over before the key comes up, through Esc, an interruption, a finish or a
    // refused start. The release then has nothing left to stop.
    if (!m_pttRecording)
        return;
    m_pttRecording = false;
    // A hold of 0.25 s cancels; one of exactly 0.3 s is finished and its text inserted. If the
    // start is still running, the choice waits in m_pendingAction.
    const bool shortHold = heldSeconds < kShortHoldSeconds;
    if (shortHold)
        DiagnosticLog::write(QString::asprintf("録音を取り消した（長押しが %.2f 秒＝%.1f秒未満）", heldSeconds,
                                               kShortHoldSeconds));
    stopOrPend(shortHold ? PendingAction::Cancel : PendingAction::Finish);
}

void DictationSession::pushToTalkInterrupted()
{
    if (!m_pttRecording)
        return;
    m_pttRecording = false;
    DiagnosticLog::write(QStringLiteral("長押しの中断で録音を破棄（録音中=") +
                         (m_status.kind == Kind::Recording ? QStringLiteral("はい") : QStringLiteral("いいえ")) +
                         QStringLiteral("）"));
    // However long the key was held, an interrupted hold is discarded and never finished.
    stopOrPend(PendingAction::Cancel);
}

// --- The typing-speed measurement ---

bool DictationSession::startVoiceMeasurement(std::function<void(const QString&, double)> onFinish,
                                             std::function<void(const QString&)> onError)
{
    if (m_measurement.armed() || m_isStartingRecording || !startable(m_status.kind))
        return false;
    // Armed before the start, since startRecording and runStart look at the slot to report a
    // refusal and to start the recording as a measurement.
    m_measurement.arm(std::move(onFinish), std::move(onError));
    startRecording();
    // A start refused at once has told the measurement and disarmed it.
    return m_measurement.armed();
}

void DictationSession::cancelVoiceMeasurement()
{
    if (!m_measurement.armed())
        return;
    // Disarmed first, because cancelRecording would otherwise take the slot and report the cancel
    // through onError to the caller that asked for it.
    m_measurement.disarm();
    if (m_status.kind == Kind::Recording)
        cancelRecording();
    else if (m_isStartingRecording)
        m_pendingAction = PendingAction::Cancel;
}

// --- The start ---

void DictationSession::startRecording()
{
    // A second start while one is under way would open the microphone twice.
    if (m_status.kind == Kind::Recording || m_isStartingRecording) {
        m_measurement.failIfArmed(QStringLiteral("いま測定を開始できません"));
        return;
    }
    // One reading of the clock serves the debounce, the refusal check and the start itself.
    const QDateTime entry = m_clock.now();
    // Sent before the checks below, so a start that is then refused has also cleared the last
    // notice.
    Q_EMIT startAsked();
    // A key bounce right after a cancel must not start a new recording.
    if (m_lastCanceledAt && m_lastCanceledAt->msecsTo(entry) / 1000.0 < kCancelDebounceSeconds) {
        m_pttRecording = false;
        m_pendingAction = PendingAction::None;
        m_measurement.failIfArmed(QStringLiteral("少し待ってからもう一度お試しください"));
        return;
    }
    if (const auto refused = m_recording.refusal(entry)) {
        DiagnosticLog::write(QStringLiteral("録音を始めなかった: ") + refused->reason);
        if (refused->endsHold) {
            m_pttRecording = false;
            m_pendingAction = PendingAction::None;
        }
        fail(refused->reason);
        if (refused->measurementReason)
            m_measurement.failIfArmed(*refused->measurementReason);
        return;
    }
    // Drops a request left over from a time when no start was running; runStart would otherwise
    // take it for a stop of this recording.
    m_pendingAction = PendingAction::None;
    // Must be set before runStart is called: the coroutine runs at once up to its first suspension
    // and may even end, clearing the flag, before the call returns.
    m_isStartingRecording = true;
    // A new dictation ends the undo of the last insertion.
    m_undo.setAvailability(UndoAvailability::None);
    m_undo.announce();
    // The task object is dropped, but the coroutine goes on without it. Nobody waits for it, so it
    // has to check for itself that the session still exists.
    [[maybe_unused]] auto start = runStart(entry);
}

QCoro::Task<void> DictationSession::runStart(QDateTime entry)
{
    // The session can be deleted during the wait. Every co_await here is followed by a test of
    // this pointer before a member is touched.
    QPointer<DictationSession> self(this);
    // A pending Finish counts as a stop just like a Cancel. If it is noticed too late to withdraw
    // the start, the result is still Recording and the request is carried out at the end of this
    // method.
    auto starting = m_recording.start(entry, m_measurement.armed(),
                                      {.stopAsked = [this] { return m_pendingAction != PendingAction::None; },
                                       .changed = [this] { Q_EMIT stateChanged(); }});
    const DictationRecording::Started started = co_await std::move(starting);
    if (!self)
        co_return;
    using Started = DictationRecording::Started;
    if (started.kind != Started::Kind::Recording) {
        if (started.kind == Started::Kind::Gone)
            co_return;
        if (started.kind == Started::Kind::Failed) {
            fail(started.failure);
            m_measurement.failIfArmed(started.failure);
        } else { // withdrawn before the microphone opened: nothing was recorded
            m_pendingAction = PendingAction::None;
            m_pttRecording = false;
        }
        // Cleared before the signal, so its listeners see that the start is over.
        m_isStartingRecording = false;
        Q_EMIT endedWithoutFinish();
        co_return;
    }
    // Must come before the pending action: finishRecording and cancelRecording both return at once
    // unless the status is Recording.
    setStatus(Status::recording());
    if (m_measurement.armed())
        m_measurement.markStarted(m_clock.now());
    const PendingAction pending = std::exchange(m_pendingAction, PendingAction::None);
    // Cleared first: a finish may start the next dictation's checks.
    m_isStartingRecording = false;
    if (pending == PendingAction::Finish)
        finishRecording();
    else if (pending == PendingAction::Cancel)
        cancelRecording();
}

// --- The stop, the cancel and the cancel window ---

void DictationSession::finishRecording()
{
    // A stop that arrives while no recording runs (a key bounce, a late push-to-talk release) does nothing.
    if (m_status.kind != Kind::Recording)
        return;
    // The key may still be down; its later release must not be taken for a second stop.
    m_pttRecording = false;
    // Leaving Recording before the microphone is stopped turns away a second stop at the check
    // above.
    setStatus(Status::processing(QStringLiteral("認識中…")));
    StoppedRecording stopped = m_recording.stop(m_measurement.armed(), m_measurement.startedAt());
    // Finish tasks can overlap, since a cancelled one may still be running when the next dictation
    // stops. The ID ties the cancel window and its record to this recording alone.
    stopped.finishID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString finishID = stopped.finishID;
    // A measurement gets no cancel window.
    if (!stopped.isMeasurement)
        m_cancelWindow.open(finishID);
    [[maybe_unused]] auto finishing = runFinish(std::move(stopped));
}

void DictationSession::cancelRecording()
{
    // Nothing to cancel unless a recording runs; a finish has its own cancel window.
    if (m_status.kind != Kind::Recording)
        return;
    m_pttRecording = false;
    m_recording.cancel();
    // The time of the cancel lets a key bounce right after it be ignored.
    setStatus(Status::idle());
    m_lastCanceledAt = m_clock.now();
    if (const std::optional<ArmedMeasurement> taken = m_measurement.take()) {
        if (taken->onError)
            taken->onError(QStringLiteral("測定を中止しました"));
    }
    Q_EMIT endedWithoutFinish();
}

void DictationSession::finishTaskDefer(const QString& finishID)
{
    m_cancelWindow.ended(finishID);
    // Lowered before the signal, so a listener that reads runningFinishTasks() gets the count
    // without this task.
    --m_runningFinishTasks;
    Q_EMIT finishTaskEnded();
}

// --- The finish task ---

QCoro::Task<void> DictationSession::runFinish(StoppedRecording s)
{
    QPointer<DictationSession> self(this);
    // Balanced by finishTaskDefer, which is reached by every path on which the session still
    // exists, an empty outcome included.
    ++m_runningFinishTasks;
    // The recording stays in use until this finish ends, however it ends.
    std::shared_ptr<const RecordingsInUse::Hold> inUse = std::exchange(s.inUse, nullptr);
    // What the insertion must know is read now, while recognition runs.
    if (!s.isMeasurement)
        m_delivery.readAhead();
    const QString id = s.finishID;
    auto recognising = m_plan.run(
        RecognitionPlan::Recording{.engine = rawValue(s.engine),
                                   .chosen = rawValue(s.choices.engine),
                                   .session = s.session,
                                   .audioPath = s.audioPath,
                                   .recordedSeconds = s.recordedSeconds},
        RecognitionPlan::Reports{.cancelled = [this, id] { return m_cancelWindow.cancelled(id); },
                                 .progress = [this](const QString& text) { setStatus(Status::processing(text)); }});
    std::optional<RecognitionPlan::Outcome> outcome = co_await std::move(recognising);
    if (!self)
        co_return;
    if (outcome) {
        if (auto* failure = std::get_if<RecognitionPlan::Failure>(&*outcome)) {
            recognitionFailed(s, *failure);
        } else if (auto* cancelled = std::get_if<RecognitionPlan::Cancelled>(&*outcome)) {
            // The status is left alone: cancelFinish has already set it to Idle, and by now it may
            // belong to a newer dictation.
            m_delivery.discard(s.audioPath, *cancelled->engine, cancelled->cloudSent, s.choices.secureField);
        } else {
            auto finishing = finishText(s, std::get<Recognition>(std::move(*outcome)));
            co_await std::move(finishing);
            if (!self)
                co_return;
        }
    }
    // Released by hand, because the local would otherwise live on until after finishTaskEnded has
    // been sent.
    inUse.reset();
    finishTaskDefer(id);
}

void DictationSession::recognitionFailed(const StoppedRecording& s, const RecognitionPlan::Failure& failure)
{
    DiagnosticLog::write(SessionReport::recognitionFailedLine(failure.error, failure.engine->logName()));
    // A failed measurement is reported to its own window, so the session goes back to Idle and
    // shows no error.
    if (s.isMeasurement) {
        std::optional<ArmedMeasurement> taken = m_measurement.take();
        setStatus(Status::idle());
        if (taken && taken->onError)
            taken->onError(failure.error.description);
        return;
    }
    // Once Esc has kept the text out, a failure is of no interest to the user: the recording is
    // discarded like any cancelled one and no error is raised.
    if (m_cancelWindow.cancelled(s.finishID)) {
        m_delivery.discard(s.audioPath, *failure.engine, failure.cloudSent, s.choices.secureField);
        return;
    }
    m_delivery.noteFailure(s, failure);
    fail(failure.error.description);
}

QCoro::Task<void> DictationSession::finishText(StoppedRecording s, Recognition r)
{
    QPointer<DictationSession> self(this);
    const QString id = s.finishID;
    auto running = m_text.run(s, r.rawText, [this, id] { return m_cancelWindow.cancelled(id); });
    std::optional<FinishedText> text = co_await std::move(running);
    // An empty text comes back only when the text stage itself was deleted during the run.
    if (!self || !text)
        co_return;
    // Recognition and formatting may each have sent something to a cloud service; the discard and
    // the delivery below need both sets in one.
    r.cloudSent.unite(text->cloudSent);
    if (s.isMeasurement) {
        std::optional<ArmedMeasurement> taken = m_measurement.take();
        setStatus(Status::idle());
        if (taken && taken->onFinish) {
            // A start 8500 ms ago gives 8.5 seconds; without a recorded start the result is 0.0.
            const double seconds = s.measurementStartedAt ? s.measurementStartedAt->msecsTo(m_clock.now()) / 1000.0 : 0.0;
            taken->onFinish(text->finalText, seconds);
        }
        co_return;
    }
    // Esc inside the window while the stages ran.
    if (m_cancelWindow.cancelled(id)) {
        m_delivery.discard(s.audioPath, r.textEngine(), r.cloudSent, s.choices.secureField);
        co_return;
    }
    // The text is about to land: too late to cancel.
    if (m_cancelWindow.cancellable() == id)
        m_cancelWindow.close();
    // s, r and text are moved from here on and must not be read after this line.
    auto delivering = m_delivery.deliver(std::move(s), std::move(r), std::move(*text));
    co_await std::move(delivering);
    if (!self)
        co_return;
    // Processing lasts until the delivery is done, so a key press cannot start the next dictation
    // in the middle of an insertion.
    setStatus(Status::idle());
}

} // namespace veskaro
