// SPDX-License-Identifier: MIT
#include "app/emoji_palette/emoji_palette_commands.h"

#include "app/dictation/session_report_texts.h"
#include "app/emoji_palette/emoji_palette_panel.h"
#include "core/platform/workspace.h"
#include "core/triggers/push_to_talk_detector.h"

namespace veskaro {

bool EmojiPaletteCommands::open(const std::optional<QString>& categoryID)
{
    if (!m_services.palette)
        return false;
    m_services.palette->show(categoryID);
    return true;
}

std::optional<EmojiPaletteCommands::Inserted> EmojiPaletteCommands::insert(const QString& emoji)
{
    if (!m_services.inserter)
        return std::nullopt;
    // The paste's Ctrl must not start a hold-to-talk recording.
    if (m_services.pushToTalk)
        m_services.pushToTalk->suppress(0.5);
    // The front application is looked up before the emoji is typed, so the pid is that of the
    // window in front at that moment. Without a workspace or a front application the target stays
    // empty and the emoji is typed all the same.
    std::optional<qint32> target;
    if (m_services.workspace) {
        if (const auto front = m_services.workspace->frontmostApplication())
            target = front->pid;
    }
    return Inserted{insertResult(emoji, m_services.inserter->insert(emoji)), target};
}

EmojiInsertResult EmojiPaletteCommands::insertResult(const QString& emoji, const TextInserter::Outcome& outcome)
{
    const SessionReport::InsertionOutcomeLines lines =
        SessionReport::insertionOutcomeLines(outcome, /*fromEmojiPalette=*/true);
    // A note that does not replace the text serves as a prefix: a note "Typed " with 😀 gives the
    // menu line "Typed 😀". A replacing note stands alone, without the emoji.
    return {undoAvailabilityOf(lines.undo), lines.noteReplacesText ? lines.note : lines.note + emoji, lines.notice};
}

} // namespace veskaro
