// SPDX-License-Identifier: MIT
// Putting the newest dictated text back on the clipboard: the search through
// the history folder and the texts that report the result in the recording
// panel and in the history window.
#pragma once

#include <optional>
#include <variant>

#include <QString>

namespace veskaro::CopyLatest {

struct Copied {
    QString text;
    friend bool operator==(const Copied&, const Copied&) = default;
};
struct NothingToCopy {
    friend bool operator==(const NothingToCopy&, const NothingToCopy&) = default;
};
struct ClipboardWriteFailed {
    friend bool operator==(const ClipboardWriteFailed&, const ClipboardWriteFailed&) = default;
};
using CopyLatestOutcome = std::variant<Copied, NothingToCopy, ClipboardWriteFailed>;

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
