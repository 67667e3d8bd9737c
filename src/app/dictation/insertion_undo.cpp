// SPDX-License-Identifier: MIT
#include "app/dictation/insertion_undo.h"

#include "core/insertion/text_inserter.h"
#include "core/platform/workspace.h"
#include "core/shell/diagnostic_log.h"
#include "core/triggers/push_to_talk_detector.h"

namespace veskaro {

using namespace std::chrono_literals;

// Remembers the last text typed and takes it back with an undo key, as long as the application
// that received it is in front. The note methods and setters record text, target and availability;
// undoLast() hands the last two to undo(), which checks the target once before scheduling the key
// and again when the timer fires. Sending leaves the availability as it was until the caller runs
// clear().
InsertionUndo::InsertionUndo(Services services, QObject* parent) : QObject(parent), m_services(services) {}

InsertionUndo::~InsertionUndo() = default;

// Target and availability keep their earlier values here; they change through setTargetPid() and
// setAvailability().
void InsertionUndo::noteDictationAttempt(const QString& text)
{
    m_lastInserted = text;
    m_lastAttempted = text;
    m_attemptFromPalette = false;
}

void InsertionUndo::notePasswordDictation()
{
    m_lastInserted.reset();
    m_lastAttempted.reset();
    m_attemptFromPalette = false;
}

// m_lastInserted is left alone: after a dictation and then an emoji it still holds the dictation,
// while m_lastAttempted holds the emoji.
void InsertionUndo::notePaletteInsertion(const QString& emoji, std::optional<qint32> pid,
                                         UndoAvailability availability)
{
    m_lastAttempted = emoji;
    m_attemptFromPalette = true;
    m_targetPid = pid;
    m_availability = availability;
    Q_EMIT availabilityChanged();
}

void InsertionUndo::clear()
{
    m_availability = UndoAvailability::None;
    Q_EMIT availabilityChanged();
}

std::optional<InsertionUndo::Result> InsertionUndo::undoLast()
{
    return undo(m_availability, m_targetPid);
}

bool InsertionUndo::targetInFront(std::optional<qint32> targetPid) const
{
    // An unknown target or no workspace counts as in front, so the key then goes out unchecked.
    if (!targetPid || !m_services.workspace)
        return true;
    const auto front = m_services.workspace->frontmostApplication();
    return front && front->pid == *targetPid;
}

std::optional<InsertionUndo::Result> InsertionUndo::undo(UndoAvailability availability, std::optional<qint32> targetPid)
{
    if (availability == UndoAvailability::None || !m_services.inserter)
        return std::nullopt;
    if (!m_services.inserter->ensureAccessibilityPermission(/*prompt=*/true))
        return Result{QStringLiteral("（アクセシビリティ未許可のため取り消せません。デスクトップのアクセシビリティ設定で許可してください）"),
                      false};
    if (!targetInFront(targetPid)) {
        DiagnosticLog::write(QStringLiteral("取り消しを送らなかった（入力したアプリが前面にない）"));
        return Result{QStringLiteral("（入力したアプリが前面にないため取り消していません。そのアプリに戻ってからもう一度お試しください）"),
                      false};
    }
    // The shortcut's own modifiers must not start a hold-to-talk recording.
    if (m_services.pushToTalk)
        m_services.pushToTalk->suppress(0.5);
    // The call is owned here: destroying this type cancels a pending undo.
    m_call = m_services.clock->schedule(120ms, [this, targetPid] {
        // The user may have switched applications in the 0.12 s.
        if (targetInFront(targetPid))
            m_services.inserter->sendUndo();
    });
    // Returned before the 120 ms are over: sent means scheduled, and the key is still dropped if
    // the target has left the front by then.
    return Result{availability == UndoAvailability::OneStep
                      ? QStringLiteral("（直近の入力を取り消しました）")
                      : QStringLiteral("（取り消しを送りました。直接入力のためCtrl+Zを数回押す場合があります）"),
                  true};
}

UndoAvailability undoAvailabilityOf(SessionReport::InsertionOutcomeLines::Undo undo)
{
    switch (undo) {
    case SessionReport::InsertionOutcomeLines::Undo::OneStep: return UndoAvailability::OneStep;
    case SessionReport::InsertionOutcomeLines::Undo::Partial: return UndoAvailability::Partial;
    case SessionReport::InsertionOutcomeLines::Undo::None: return UndoAvailability::None;
    }
    return UndoAvailability::None;
}

} // namespace veskaro
