// SPDX-License-Identifier: MIT
// The clipboard side of an insertion: which clipboard contents can be saved
// and given back, the marker types of our own temporary copies, why a
// clipboard could not be borrowed and the log line for it, and the timed
// check that decides whether a paste or typing arrived.
//
// A clipboard is borrowable when everything on it is text (every type is a
// text type or a provenance marker): then all its types are kept byte for
// byte and given back. An image, files or anything else is never borrowed,
// so it is never at risk.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/platform/pasteboard.h"

namespace veskaro {

namespace ClipboardBorrowing {

// Marker types (MIME types on the clipboard).
inline const QString kConcealedType = QStringLiteral("org.nspasteboard.ConcealedType");
inline const QString kTransientType = QStringLiteral("org.nspasteboard.TransientType");
// What the desktop's clipboard managers honour as "do not record".
inline const QString kPasswordManagerHintType = QStringLiteral("x-kde-passwordManagerHint");

// What the user's clipboard held before a borrow. Absent (an empty optional)
// means it cannot be borrowed.
struct ClipboardSnapshot {
    enum class Kind { PlainText, Empty };
    Kind kind = Kind::Empty;
    QString text;                           // PlainText: the text read
    QList<Pasteboard::Format> formats;      // PlainText: every type with its data

    static ClipboardSnapshot empty() { return {}; }
    static ClipboardSnapshot plainText(QString text, QList<Pasteboard::Format> formats = {})
    {
        return {Kind::PlainText, std::move(text), std::move(formats)};
    }
    friend bool operator==(const ClipboardSnapshot& a, const ClipboardSnapshot& b)
    {
        return a.kind == b.kind && a.text == b.text;
    }
};

// Why the clipboard could not be borrowed.
struct BorrowBlock {
    enum class Kind { Types, Unreadable, MultipleItems, PlainTextUnavailable };
    Kind kind = Kind::Unreadable;
    QStringList types; // Types: the blocking types, shape-checked, sorted

    static BorrowBlock unreadable() { return {Kind::Unreadable, {}}; }
    static BorrowBlock multipleItems() { return {Kind::MultipleItems, {}}; }
    static BorrowBlock plainTextUnavailable() { return {Kind::PlainTextUnavailable, {}}; }
    friend bool operator==(const BorrowBlock&, const BorrowBlock&) = default;
};

// The focused element's text position, compared for equality only.
struct InsertionMark {
    std::optional<int> characters;
    std::optional<int> caret;
    std::optional<int> selection;
    friend bool operator==(const InsertionMark&, const InsertionMark&) = default;
};

enum class PasteVerdict { Changed, Unknown, Unchanged };

enum class ClipboardWriteIntent { UserAskedToCopy, FallbackFromAnotherAction };
enum class ClipboardWriteResult { Wrote, RefusedToProtect, Failed };

[[nodiscard]] bool isRestorableType(const QString& type);
[[nodiscard]] bool isProvenanceType(const QString& type);
// True when the types cannot be read, or one of them is neither text nor a
// provenance marker; false for an empty clipboard.
[[nodiscard]] bool holdsUnrestorableContent(const std::optional<QStringList>& types);
[[nodiscard]] std::optional<ClipboardSnapshot> snapshotClipboard(Pasteboard& pasteboard);
// An image, files, a movie, sound or a PDF.
[[nodiscard]] bool clipboardHoldsVisibleContent(Pasteboard& pasteboard);
[[nodiscard]] std::optional<BorrowBlock> borrowBlock(const std::optional<QStringList>& types);
[[nodiscard]] std::optional<BorrowBlock> borrowBlockToReport(const std::optional<BorrowBlock>& block,
                                                             const std::optional<BorrowBlock>& lastReported);
[[nodiscard]] QString borrowBlockLine(const BorrowBlock& block);
// A type name from another program as it may appear in the log: ASCII
// letters, digits and ._+-/;= only, at most 100 characters; anything else
// is replaced by a placeholder.
[[nodiscard]] QString loggableTypeName(const QString& type);

// The markers of our temporary copy of dictated text, on the clipboard and
// on the primary selection alike: concealed and transient.
[[nodiscard]] QList<Pasteboard::Marker> transportMarkers();
// The markers of a copy of a password field's text: concealed.
[[nodiscard]] QList<Pasteboard::Marker> concealedMarkers();
// Our temporary copy of dictated text. False when the clipboard did not take
// it: a paste then would insert whatever the clipboard held before.
[[nodiscard]] bool writeTransport(Pasteboard& pasteboard, const QString& text);
// A copy for a password field. False as above.
[[nodiscard]] bool writeConcealed(Pasteboard& pasteboard, const QString& text);
// Gives the snapshot back, unless the clipboard changed since `count`.
void restoreClipboard(Pasteboard& pasteboard, const ClipboardSnapshot& snapshot, qint64 count);
// The primary selection as borrowed for a terminal's paste: its text types,
// byte for byte. A selection is what the user marked, which a middle click
// pastes as text: anything offered beside the text is not kept. Nothing when
// there is no primary selection or it cannot be read.
[[nodiscard]] std::optional<QList<Pasteboard::Format>> snapshotSelection(Pasteboard& pasteboard);
// Gives the selection back, unless it changed since `count`.
void restoreSelection(Pasteboard& pasteboard, const QList<Pasteboard::Format>& formats, qint64 count);
// The text as a copy that stays, with the markers given (none: an ordinary
// copy); with FallbackFromAnotherAction nothing is written over content that
// could not be given back.
[[nodiscard]] ClipboardWriteResult writeToClipboard(const QString& text, ClipboardWriteIntent intent,
                                                    Pasteboard& pasteboard,
                                                    const QList<Pasteboard::Marker>& markers = {});

[[nodiscard]] PasteVerdict pasteVerdict(const std::optional<InsertionMark>& before,
                                        const std::optional<InsertionMark>& after);

// The timed check after a paste or typing, over callbacks so that it runs the
// same with real and substitute ones: up to three checks, `restore` as soon
// as the field changed or the user acted, `unseen` (when given; otherwise
// `restore`) as soon as the field could not be read; `giveUp` after three
// unchanged checks.
struct PasteCheck {
    std::chrono::milliseconds firstDelay{800};
    std::chrono::milliseconds lateDelay{1200};
    std::chrono::milliseconds finalDelay{4000};
    std::optional<InsertionMark> before;
    std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
    std::function<std::optional<InsertionMark>()> readMark;
    std::function<bool()> userActed;
    std::function<void()> restore;
    std::function<void()> unseen;
    std::function<void()> giveUp;
};
void runPasteCheck(PasteCheck check);

} // namespace ClipboardBorrowing

} // namespace veskaro
