// SPDX-License-Identifier: MIT
// Small helpers shared by the text stages that work on user-perceived
// characters: a text split into grapheme clusters, compared cluster by cluster.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include "core/kit/text.h"

namespace veskaro::textstage {

// The first Unicode scalar of a character, or 0 for an empty one.
[[nodiscard]] inline char32_t firstScalar(QStringView character)
{
    if (character.isEmpty())
        return 0;
    const QChar c = character.front();
    if (c.isHighSurrogate() && character.size() > 1 && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, character.at(1));
    return c.unicode();
}

// Whether `character` is exactly the one BMP scalar `c` (a base letter with a
// combining mark after it is another character).
[[nodiscard]] inline bool isExactly(QStringView character, char16_t c)
{
    return character.size() == 1 && character.front().unicode() == c;
}

// Whether the characters of `word` stand in `text` from index `at` on.
[[nodiscard]] inline bool hasAt(const QStringList& text, qsizetype at, const QStringList& word)
{
    if (at < 0 || word.isEmpty() || at + word.size() > text.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        if (text.at(at + k) != word.at(k))
            return false;
    }
    return true;
}

// Whether the characters of `word` end in `text` right before index `end`.
[[nodiscard]] inline bool endsAt(const QStringList& text, qsizetype end, const QStringList& word)
{
    return end <= text.size() && hasAt(text, end - word.size(), word);
}

[[nodiscard]] inline QString joined(const QStringList& characters)
{
    return characters.join(QString());
}

// Runs `stage` on the canonical (NFC) form of `text`, so that table words
// match however the recogniser composed its kana. When the stage changes
// nothing, the caller's text comes back exactly as it was given.
template <class Stage>
[[nodiscard]] QString onCanonicalForm(const QString& text, Stage&& stage)
{
    const QString canonical = text::nfc(text);
    QString result = stage(canonical);
    if (result == canonical)
        return text;
    return result;
}

} // namespace veskaro::textstage
