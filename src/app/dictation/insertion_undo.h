// SPDX-License-Identifier: MIT
// The last insertion (of a dictation or the emoji palette) and undoing it
// with Ctrl+Z. The key goes only to the application that received the text:
// sent anywhere else it would undo something of the user's own.
#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "app/dictation/session_report_texts.h"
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

class InsertionUndo final : public QObject {
    Q_OBJECT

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

    explicit InsertionUndo(Services services, QObject* parent = nullptr);
    ~InsertionUndo() override;

    [[nodiscard]] UndoAvailability availability() const { return m_availability; }
    // The text of the last dictation typed, until its outcome says it did not stay.
    [[nodiscard]] std::optional<QString> lastInserted() const { return m_lastInserted; }
    // What a late "did not land" report refers to; none after a password
    // field's dictation.
    [[nodiscard]] std::optional<QString> lastAttemptedInsertion() const { return m_lastAttempted; }
    [[nodiscard]] bool lastAttemptWasFromEmojiPalette() const { return m_attemptFromPalette; }

    // A dictation's text is about to be typed.
    void noteDictationAttempt(const QString& text);
    // The application that received it: an undo goes only there.
    void setTargetPid(std::optional<qint32> pid) { m_targetPid = pid; }
    // A password field's dictation: its text is kept here neither for the
    // undo nor for a late report, whatever was noted before.
    void notePasswordDictation();
    // Sets without announcing; announce() tells the menu.
    void setAvailability(UndoAvailability availability) { m_availability = availability; }
    void announce() { Q_EMIT availabilityChanged(); }
    // The palette typed `emoji` into the application `pid`.
    void notePaletteInsertion(const QString& emoji, std::optional<qint32> pid, UndoAvailability availability);
    // Nothing is left to undo (the text did not land, or its undo was sent).
    void clear();

    // Undoes the last insertion; nothing when there is nothing to undo or no
    // way to send it. The availability stays until clear().
    [[nodiscard]] std::optional<Result> undoLast();

Q_SIGNALS:
    void availabilityChanged();

private:
    [[nodiscard]] std::optional<Result> undo(UndoAvailability availability, std::optional<qint32> targetPid);
    [[nodiscard]] bool targetInFront(std::optional<qint32> targetPid) const;

    Services m_services;
    std::unique_ptr<ScheduledCall> m_call;
    UndoAvailability m_availability = UndoAvailability::None;
    std::optional<QString> m_lastInserted;
    std::optional<QString> m_lastAttempted;
    bool m_attemptFromPalette = false;
    std::optional<qint32> m_targetPid;
};

} // namespace veskaro
