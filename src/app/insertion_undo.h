// SPDX-License-Identifier: MIT
// Undoing the last insertion with Ctrl+Z. The key goes only to the
// application that received the text: sent anywhere else it would undo
// something of the user's own.
#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "app/session_report_texts.h"
#include "core/kit/clock.h"

namespace veskaro {

class PushToTalkDetector;
class TextInserter;
class Workspace;

// What the last insertion left to undo: one Ctrl+Z, several (typed
// character by character), or nothing.
enum class UndoAvailability { OneStep, Partial, None };

// What an insertion's outcome leaves to undo, for the dictation and the palette alike.
[[nodiscard]] UndoAvailability undoAvailabilityOf(SessionReport::InsertionOutcomeLines::Undo undo);

class InsertionUndo {
public:
    struct Services {
        Clock* clock = nullptr;
        TextInserter* inserter = nullptr; // nothing is undone without it
        Workspace* workspace = nullptr;   // without it the front application is not checked
        PushToTalkDetector* pushToTalk = nullptr;
    };
    struct Result {
        // The menu's line about the undo.
        QString menuLine;
        // The undo is under way: what was inserted can no longer be undone.
        bool sent = false;
    };

    explicit InsertionUndo(Services services);
    ~InsertionUndo();

    // Nothing when there is nothing to undo or no way to send it.
    [[nodiscard]] std::optional<Result> undo(UndoAvailability availability, std::optional<qint32> targetPid);

private:
    [[nodiscard]] bool targetInFront(std::optional<qint32> targetPid) const;

    Services m_services;
    std::unique_ptr<ScheduledCall> m_call;
};

} // namespace veskaro
