// SPDX-License-Identifier: MIT
// Putting the newest dictated text back on the clipboard: the search through
// the history folder, the texts that report the result in the recording
// panel and in the history window, and the copier that the copy-latest key
// and the opening of the history window run.
#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/controller/single_flight.h"
#include "core/insertion/text_inserter.h"

namespace veskaro::CopyLatest {

struct Copied {
    QString text;
    // What pastes it into the program in front: see TextInserter::Outcome::pasteKey.
    std::optional<QString> pasteKey = std::nullopt;
    friend bool operator==(const Copied&, const Copied&) = default;
};
struct NothingToCopy {
    friend bool operator==(const NothingToCopy&, const NothingToCopy&) = default;
};
struct ClipboardWriteFailed {
    friend bool operator==(const ClipboardWriteFailed&, const ClipboardWriteFailed&) = default;
};
// The clipboard held an image or files, and a copy nobody asked for left them.
struct ClipboardKept {
    friend bool operator==(const ClipboardKept&, const ClipboardKept&) = default;
};
using CopyLatestOutcome = std::variant<Copied, NothingToCopy, ClipboardWriteFailed, ClipboardKept>;

inline constexpr int kSearchedRecordings = 50;
inline constexpr int kPreviewLimit = 12;

// The final text of the newest of the first 50 recordings that has a
// non-empty one; blocking file reads: call it off the main thread.
[[nodiscard]] std::optional<QString> latestHistoryText(const QString& historyFolder);

// The text on one line (empty lines dropped, the rest joined by a space),
// cut to `limit` characters with "…".
[[nodiscard]] QString copyLatestPreview(const QString& text, int limit);
[[nodiscard]] QString copyLatestNotice(const CopyLatestOutcome& outcome);
[[nodiscard]] QString copyLatestHistoryWindowNote(const CopyLatestOutcome& outcome);

} // namespace veskaro::CopyLatest

namespace veskaro {

class Pasteboard;

// Runs the copies on the main thread: the search goes off it, and a copy that
// ends after its owner is gone changes nothing.
class LatestTextCopier final : public QObject {
    Q_OBJECT
public:
    struct Services {
        QString historyFolder;
        Pasteboard* pasteboard = nullptr; // no clipboard: every copy fails
        // The key is ignored while a dictation records.
        std::function<bool()> isRecording;
        // The setting that makes opening the history window copy.
        std::function<bool()> copyOnHistoryOpen;
        // The recording panel's notice.
        std::function<void(const QString& text, bool isConfirmation)> showNotice;
        // The key that pastes a text just copied into the program in front
        // (TextInserter::pasteKeyInFront); none: Ctrl+V.
        std::function<std::optional<QString>(const QString& text)> pasteKeyInFront;
    };

    explicit LatestTextCopier(Services services, QObject* parent = nullptr);

    QCoro::Task<CopyLatest::CopyLatestOutcome> copy(TextInserter::ClipboardWriteIntent intent);
    // The copy-latest key: a press while a copy runs is dropped.
    QCoro::Task<void> copyAndNotify();
    // The history window opened: its note says what was copied.
    QCoro::Task<void> copyForHistoryOpenIfEnabled();
    [[nodiscard]] std::optional<QString> historyOpenNote() const { return m_historyOpenNote; }
    // A copy still running for the closed window leaves no note behind.
    void historyWindowClosed();

Q_SIGNALS:
    void historyOpenNoteChanged();

private:
    Services m_services;
    SingleFlight m_keyFlight;
    std::optional<QString> m_historyOpenNote;
    int m_historyOpenGeneration = 0;
};

} // namespace veskaro
