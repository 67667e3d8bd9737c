// SPDX-License-Identifier: MIT
// The user's keys and what rides on a dictation besides it: the start/stop
// key, Esc, hold-to-talk, an insertion that did not land, the typing-speed
// measurement, undo of the last insertion, the emoji palette and the spoken
// mode switch. Input that does not fit the current state is ignored.
#include "app/app_controller.h"

#include <QPointer>

#include "app/app_controller_finish.h"
#include "app/session_report_texts.h"
#include "core/audio/mic_session_bridge.h"
#include "core/formatting/mode_routing.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/built_in_format_mode.h"
#include "platform/workspace.h"

namespace veskaro {

using Kind = AppController::Status::Kind;
using namespace std::chrono_literals;

namespace {

// A hold shorter than this was a slip of the finger: the recording is dropped.
constexpr double kShortHoldSeconds = 0.3;

bool startable(Kind kind) { return kind == Kind::Idle || kind == Kind::Preparing || kind == Kind::Error; }

} // namespace

void AppController::toggle()
{
    if (m_isStartingRecording) {
        if (m_micHeldForStart && !m_pttRecording && !m_voiceMeasurement)
            m_pendingAction = PendingAction::Finish;
        return;
    }
    // A measurement is stopped from its own window.
    if (m_voiceMeasurement)
        return;
    if (m_status.kind == Kind::Recording)
        finishRecording();
    else if (startable(m_status.kind))
        startRecording();
}

AppController::EscapeAction AppController::escapeAction() const
{
    if (m_status.kind == Kind::Recording || m_micHeldForStart)
        return {EscapeAction::Kind::CancelRecording, {}};
    if (!m_cancellableFinishID) {
        if (m_services.emojiPalette && m_services.emojiPalette->isOpen())
            return {EscapeAction::Kind::CloseEmojiPalette, {}};
        return {};
    }
    if (m_services.micBridge && m_clock.now() < m_services.micBridge->peerMicHoldUntil())
        return {EscapeAction::Kind::YieldToPeer, {}};
    return {EscapeAction::Kind::CancelFinish, *m_cancellableFinishID};
}

void AppController::escapePressed()
{
    const EscapeAction action = escapeAction();
    switch (action.kind) {
    case EscapeAction::Kind::CancelRecording:
        DiagnosticLog::write(QStringLiteral("録音を取り消した（Esc）"));
        m_pttRecording = false;
        if (m_status.kind == Kind::Recording) {
            m_pendingAction = PendingAction::None;
            cancelRecording();
        } else {
            m_pendingAction = PendingAction::Cancel;
        }
        break;
    case EscapeAction::Kind::CancelFinish:
        DiagnosticLog::write(QStringLiteral("挿入前に取り消した（Esc・停止後の取り消し窓）"));
        m_requestedFinishCancelIDs.insert(action.finishID);
        m_cancellableFinishID.reset();
        syncCancelKey();
        setStatus(Status::idle());
        setLastText(QStringLiteral("（Esc で取り消しました。文字は挿入していません）"));
        break;
    case EscapeAction::Kind::YieldToPeer:
        DiagnosticLog::write(QStringLiteral("Esc を Quorlin へ譲った（取り消し窓は閉じる）"));
        m_cancellableFinishID.reset();
        syncCancelKey();
        break;
    case EscapeAction::Kind::CloseEmojiPalette:
        DiagnosticLog::write(QStringLiteral("絵文字一覧を閉じた（Esc）"));
        m_services.emojiPalette->close();
        syncCancelKey();
        break;
    case EscapeAction::Kind::None:
        break;
    }
}

void AppController::pushToTalkPressed()
{
    if (!m_settings.pushToTalkEnabled() || m_voiceMeasurement)
        return;
    if (m_isStartingRecording) {
        // The running start becomes a hold-to-talk start; an earlier stop or cancel is withdrawn.
        m_pttRecording = true;
        m_pendingAction = PendingAction::None;
        return;
    }
    if (startable(m_status.kind)) {
        m_pttRecording = true;
        startRecording();
    }
}

void AppController::pushToTalkReleased(double heldSeconds)
{
    if (!m_pttRecording)
        return;
    m_pttRecording = false;
    const bool shortHold = heldSeconds < kShortHoldSeconds;
    if (shortHold)
        DiagnosticLog::write(QString::asprintf("録音を取り消した（長押しが %.2f 秒＝%.1f秒未満）", heldSeconds,
                                               kShortHoldSeconds));
    if (m_status.kind != Kind::Recording) {
        m_pendingAction = shortHold ? PendingAction::Cancel : PendingAction::Finish;
        return;
    }
    if (shortHold)
        cancelRecording();
    else
        finishRecording();
}

void AppController::pushToTalkInterrupted()
{
    if (!m_pttRecording)
        return;
    m_pttRecording = false;
    const bool recording = m_status.kind == Kind::Recording;
    DiagnosticLog::write(QStringLiteral("長押しの中断で録音を破棄（録音中=") +
                         (recording ? QStringLiteral("はい") : QStringLiteral("いいえ")) + QStringLiteral("）"));
    if (recording)
        cancelRecording();
    else
        m_pendingAction = PendingAction::Cancel;
}

void AppController::insertionDidNotLand(const TextInserter::InsertionFailure& failure)
{
    m_undoAvailability = UndoAvailability::None;
    Q_EMIT undoAvailabilityChanged();
    const SessionReport::NotLandedLines lines = SessionReport::insertionDidNotLandLines(
        failure, m_lastAttemptedInsertion.value_or(QString()), m_lastAttemptWasFromEmojiPalette);
    setLastText(lines.menu);
    showInsertNotice(lines.notice, /*isConfirmation=*/false);
    DiagnosticLog::write(QStringLiteral("貼り付けが着かなかった（発話がクリップボードにある=") +
                         (failure.speechIsOnClipboard ? QStringLiteral("はい") : QStringLiteral("いいえ")) +
                         QStringLiteral("）"));
}

// --- The typing-speed measurement ---

void AppController::setVoiceMeasurementArmed(bool armed)
{
    if (armed && !m_voiceMeasurement)
        m_voiceMeasurement = VoiceMeasurement{};
    else if (!armed)
        m_voiceMeasurement.reset();
}

bool AppController::startVoiceMeasurement(std::function<void(const QString&, double)> onFinish,
                                          std::function<void(const QString&)> onError)
{
    if (m_voiceMeasurement || m_isStartingRecording)
        return false;
    if (!startable(m_status.kind))
        return false;
    m_voiceMeasurement = VoiceMeasurement{std::nullopt, std::move(onFinish), std::move(onError)};
    startRecording();
    return m_voiceMeasurement.has_value();
}

void AppController::cancelVoiceMeasurement()
{
    if (!m_voiceMeasurement)
        return;
    m_voiceMeasurement.reset();
    if (m_status.kind == Kind::Recording)
        cancelRecording();
    else if (m_isStartingRecording)
        m_pendingAction = PendingAction::Cancel;
}

void AppController::failVoiceMeasurementIfNeeded(const QString& message)
{
    if (!m_voiceMeasurement)
        return;
    const VoiceMeasurement taken = std::move(*m_voiceMeasurement);
    m_voiceMeasurement.reset();
    if (taken.onError)
        taken.onError(message);
}

// --- Undo of the last insertion ---

void AppController::undoLastInsertion()
{
    if (m_undoAvailability == UndoAvailability::None || !m_services.inserter)
        return;
    if (!m_services.inserter->ensureAccessibilityPermission(/*prompt=*/true)) {
        setLastText(QStringLiteral("（アクセシビリティ未許可のため取り消せません。デスクトップのアクセシビリティ設定で許可してください）"));
        return;
    }
    // Ctrl+Z goes only to the application that received the text: another
    // one in front would undo something of the user's own.
    if (m_lastInsertedPid && m_services.workspace) {
        const auto front = m_services.workspace->frontmostApplication();
        if (!front || front->pid != *m_lastInsertedPid) {
            DiagnosticLog::write(QStringLiteral("取り消しを送らなかった（入力したアプリが前面にない）"));
            setLastText(QStringLiteral("（入力したアプリが前面にないため取り消していません。そのアプリに戻ってからもう一度お試しください）"));
            return;
        }
    }
    if (m_services.pushToTalk)
        m_services.pushToTalk->suppress(0.5);
    QPointer<AppController> self(this);
    const std::optional<qint32> target = m_lastInsertedPid;
    m_undoCall = m_clock.schedule(120ms, [self, target] {
        if (!self || !self->m_services.inserter)
            return;
        // The user may have switched applications in the 0.12 s.
        if (target && self->m_services.workspace) {
            const auto front = self->m_services.workspace->frontmostApplication();
            if (!front || front->pid != *target)
                return;
        }
        self->m_services.inserter->sendUndo();
    });
    setLastText(m_undoAvailability == UndoAvailability::OneStep
                    ? QStringLiteral("（直近の入力を取り消しました）")
                    : QStringLiteral("（取り消しを送りました。直接入力のためCtrl+Zを数回押す場合があります）"));
    m_undoAvailability = UndoAvailability::None;
    Q_EMIT undoAvailabilityChanged();
}

// --- The emoji palette ---

void AppController::openEmojiPalette(const std::optional<QString>& categoryID)
{
    if (!m_services.emojiPalette)
        return;
    m_services.emojiPalette->show(categoryID);
    syncCancelKey();
}

void AppController::insertFromEmojiPalette(const QString& emoji)
{
    if (!m_services.inserter)
        return;
    if (m_services.pushToTalk)
        m_services.pushToTalk->suppress(0.5);
    m_lastAttemptedInsertion = emoji;
    m_lastAttemptWasFromEmojiPalette = true;
    if (m_services.workspace) {
        const auto front = m_services.workspace->frontmostApplication();
        m_lastInsertedPid = front ? std::optional<qint32>(front->pid) : std::nullopt;
    }
    const EmojiInsertResult result = emojiPaletteInsertResult(emoji, m_services.inserter->insert(emoji));
    m_undoAvailability = result.undo;
    Q_EMIT undoAvailabilityChanged();
    setLastText(result.menu);
    if (result.notice)
        showInsertNotice(*result.notice, /*isConfirmation=*/false);
}

AppController::EmojiInsertResult AppController::emojiPaletteInsertResult(const QString& emoji,
                                                                         const TextInserter::Outcome& outcome)
{
    const SessionReport::InsertionOutcomeLines lines =
        SessionReport::insertionOutcomeLines(outcome, /*fromEmojiPalette=*/true);
    return {undoOf(lines.undo), lines.noteReplacesText ? lines.note : lines.note + emoji, lines.notice};
}

// --- Formatting modes ---

void AppController::switchFormatMode(FormatMode mode)
{
    const QString raw = FormatModes::rawValue(mode);
    if (m_settings.selectedModeID() == raw)
        return;
    m_settings.setSelectedModeID(raw);
    showInsertNotice(QStringLiteral("整形モードを「") + FormatModes::displayName(mode) + QStringLiteral("」にしました"),
                     /*isConfirmation=*/true);
}

ResolvedFormatMode AppController::resolveAutoMode()
{
    std::optional<FrontmostApplication> front =
        m_services.workspace ? m_services.workspace->frontmostApplication() : std::nullopt;
    std::optional<QString> appId = front ? front->appId : std::nullopt;
    std::optional<QString> name =
        front && !front->displayName.isEmpty() ? std::optional<QString>(front->displayName) : std::nullopt;
    std::optional<QString> title = front ? front->windowTitle : std::nullopt;
    const std::optional<FormatMode> mode = ModeRouter::autoMode(appId, name, title);
    return mode ? FormatModes::resolved(*mode) : ResolvedFormatMode::standard();
}

} // namespace veskaro
