// SPDX-License-Identifier: MIT
// Japanese word boundaries from ICU's dictionary-based word break iterator
// (kanji, kana and Latin runs split into words, as a Japanese reader would).
#pragma once

#include <QList>
#include <QString>

#include <unicode/brkiter.h>

namespace veskaro::wordbreaks {

// The calling thread's iterator for the locale "ja" (building one loads ICU's
// dictionaries, so each thread keeps its own); null when ICU cannot build it.
[[nodiscard]] icu::BreakIterator* japaneseWordIterator();

// Every word boundary as a UTF-16 offset, 0 and s.size() included.
[[nodiscard]] QList<qsizetype> japaneseWordBoundaries(const QString& s);

} // namespace veskaro::wordbreaks
