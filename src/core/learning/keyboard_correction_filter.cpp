// SPDX-License-Identifier: MIT
#include "core/learning/keyboard_correction_filter.h"

#include <unicode/uchar.h>

#include "core/kit/text.h"
#include "core/learning/learning_text.h"

namespace veskaro::KeyboardCorrectionFilter {

namespace {

// Runs the changed span found by the learner's local diff through a chain of tests, each of which
// can only reject it; what passes them all is returned. Several tests look not at the whole pair
// but at its differing core, what differingCore() leaves after the common ends are cut off. No
// state is carried between calls, so the result depends only on the two texts and the options.
char32_t firstScalar(const QString& character)
{
    // A scalar takes at most two UTF-16 units, so two are enough to decode the first one.
    const std::u32string scalars = text::scalars(character.left(2));
    return scalars.empty() ? 0 : scalars.front();
}

bool hasCharacter(const QString& s, bool (*test)(char32_t))
{
    for (const QString& character : text::characters(s))
        if (test(firstScalar(character)))
            return true;
    return false;
}

bool isNumberNotLetter(char32_t c)
{
    return text::isNumber(c) && !text::isLetter(c);
}

bool isNumberAndLetter(char32_t c)
{
    return text::isNumber(c) && text::isLetter(c);
}

// Marks whose addition makes an edit punctuation, not a word fix.
bool containsAddedMark(const QString& s)
{
    static const QString marks = QStringLiteral("\u3001\u3002\uFF0C\uFF0E\u30FB\uFF01\uFF1F!?,. \u3000\n\t");
    for (QChar c : s)
        if (marks.contains(c))
            return true;
    return false;
}

} // namespace

// "10時" and "11時" share one character at each end, which leaves "0" and "1". When one text only
// adds to the other, one core is empty: "了解" and "了解。" give "" and "。".
std::pair<QString, QString> differingCore(const QString& a, const QString& b)
{
    const QStringList x = text::characters(a);
    const QStringList y = text::characters(b);
    const auto [p, s] = learning::commonEnds(x, y);
    const qsizetype n = x.size();
    const qsizetype m = y.size();
    return {x.mid(p, n - s - p).join(QString()), y.mid(p, m - s - p).join(QString())};
}

// A plain number in either core is enough to reject. Characters that count as both number and
// letter must appear in both cores, so a word fix that merely gains or loses one is still kept.
bool involvesNumberChange(const CorrectionLearner::Pair& pair)
{
    const auto [cw, cr] = differingCore(pair.wrong, pair.right);
    if (hasCharacter(cw, isNumberNotLetter) || hasCharacter(cr, isNumberNotLetter))
        return true;
    if (cw.isEmpty() || cr.isEmpty())
        return false;
    return hasCharacter(cw, isNumberAndLetter) && hasCharacter(cr, isNumberAndLetter);
}

bool isHiraganaOnly(const QString& s)
{
    if (s.isEmpty())
        return false;
    // Hiragana letters, the voiced sound marks and the long vowel mark U+30FC, which katakana
    // shares. One scalar outside these ranges settles it.
    for (char32_t c : text::scalars(s))
        if (!((c >= 0x3041 && c <= 0x3096) || (c >= 0x3099 && c <= 0x309C) || c == 0x30FC))
            return false;
    return true;
}

bool addsEmoji(const CorrectionLearner::Pair& pair)
{
    // Only the right core is searched, so an emoji in the common ends does not count. U+FE0F
    // catches symbols that become emoji only through that selector.
    const QString right = differingCore(pair.wrong, pair.right).second;
    for (char32_t c : text::scalars(right))
        if (c == 0xFE0F || u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION))
            return true;
    return false;
}

QList<CorrectionLearner::Pair> pairs(const QString& original, const QString& corrected, const Options& options)
{
    QList<CorrectionLearner::Pair> kept;
    const qsizetype originalLength = text::characterCount(original);
    for (const CorrectionLearner::Pair& pair : CorrectionLearner::extractPairsLocally(original, corrected)) {
        if (!SuggestionEngine::isPlausibleRewrite(pair.wrong, pair.right, options.shared))
            continue;
        const qsizetype lw = text::characterCount(pair.wrong);
        // The zero test protects the division below.
        if (lw < options.minPairLength || text::characterCount(pair.right) < options.minPairLength
            || originalLength == 0)
            continue;
        // With the default 0.5, a 4-character form in an 8-character text is exactly at the limit
        // and passes; 3 of 5 characters (0.6) is dropped as a rewrite.
        if (double(lw) / double(originalLength) > options.maxChangeRatio)
            continue;
        if (involvesNumberChange(pair) || (isHiraganaOnly(pair.wrong) && isHiraganaOnly(pair.right)))
            continue;
        const auto [cw, cr] = differingCore(pair.wrong, pair.right);
        // Only a newly gained mark rejects the pair; one present in both cores does not.
        if (containsAddedMark(cr) && !containsAddedMark(cw))
            continue;
        if (addsEmoji(pair))
            continue;
        kept.append(pair);
    }
    return kept;
}

} // namespace veskaro::KeyboardCorrectionFilter
