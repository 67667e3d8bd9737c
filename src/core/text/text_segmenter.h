// SPDX-License-Identifier: MIT
// Cuts a text into its lines and the runs of line breaks between them, and
// joins them back, so that a multi-line dictation can be formatted line by
// line and keep the breaks it had.
//
//   "一行目\n\n二行目" → lines 一行目, 二行目; separators "\n\n"
//   "a\r\nb"           → lines a, b; separators "\r\n" (CR LF is one break)
//
// rejoin(split(t)) gives t back exactly.
#pragma once

#include <QString>
#include <QStringList>

namespace veskaro::TextSegmenter {

struct Segments {
    QStringList lines;      // one more than separators; a line may be empty
    QStringList separators; // separators[i] stood between lines[i] and lines[i + 1]

    friend bool operator==(const Segments&, const Segments&) = default;
};

[[nodiscard]] Segments split(const QString& text);
// Missing separators are skipped, surplus ones ignored.
[[nodiscard]] QString rejoin(const QStringList& lines, const QStringList& separators);

} // namespace veskaro::TextSegmenter
