// SPDX-License-Identifier: MIT
// The user's keys and what rides on a dictation besides it: the start/stop
// key, Esc, hold-to-talk, an insertion that did not land, the typing-speed
// measurement, undo of the last insertion, the emoji palette and the spoken
// mode switch. Input that does not fit the current state is ignored.
#include "app/app_controller.h"

#include <QPointer>

#include "app/dictation_session.h"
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

bool startable(Kind kind) { return kind == Kind::Idle || kind == Kind::Preparing || kind == Kind::Error; }

} // namespace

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
        m_dictation->cancelFromEscape();
        break;
    case EscapeAction::Kind::CancelFinish:
        DiagnosticLog::write(QStringLiteral("挿入前に取り消した（Esc・停止後の取り消し窓）"));
        m_dictation->requestFinishCancel(action.finishID);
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
    if (m_voiceMeasurement || isStartingRecording())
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
    else if (isStartingRecording())
        setPendingAction(PendingAction::Cancel);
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
    const std::optional<InsertionUndo::Result> result = m_undo.undo(m_undoAvailability, m_lastInsertedPid);
    if (!result)
        return;
    setLastText(result->menuLine);
    if (result->sent) {
        m_undoAvailability = UndoAvailability::None;
        Q_EMIT undoAvailabilityChanged();
    }
}

// --- The emoji palette ---

void AppController::openEmojiPalette(const std::optional<QString>& categoryID)
{
    if (m_emojiPalette.open(categoryID))
        syncCancelKey();
}

void AppController::insertFromEmojiPalette(const QString& emoji)
{
    const std::optional<EmojiPaletteCommands::Inserted> inserted = m_emojiPalette.insert(emoji);
    if (!inserted)
        return;
    // What a late "did not land" report and the undo refer to.
    m_lastAttemptedInsertion = emoji;
    m_lastAttemptWasFromEmojiPalette = true;
    m_lastInsertedPid = inserted->targetPid;
    m_undoAvailability = inserted->result.undo;
    Q_EMIT undoAvailabilityChanged();
    setLastText(inserted->result.menu);
    if (inserted->result.notice)
        showInsertNotice(*inserted->result.notice, /*isConfirmation=*/false);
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
