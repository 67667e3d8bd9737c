// SPDX-License-Identifier: MIT
#include "core/text/japanese_script.h"

#include "core/text/character_text.h"

namespace veskaro::JapaneseScript {

using textstage::firstScalar;
using textstage::isExactly;

// Classifies a character by fixed code point ranges and compares others with small separator sets,
// without any state. Script is judged by the first scalar alone, and shareScript builds on that,
// so two characters of kind Other never share one. The mark ー lies in the Katakana range, while 々
// and half-width katakana come out as Other.
Kind kind(QStringView character)
{
    const char32_t c = firstScalar(character);
    if (c >= 0x3041 && c <= 0x309F)
        return Kind::Hiragana;
    if (c >= 0x30A0 && c <= 0x30FF)
        return Kind::Katakana;
    if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF))
        return Kind::Kanji;
    if ((c >= 0xFF41 && c <= 0xFF5A) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= U'A' && c <= U'Z')
        || (c >= U'a' && c <= U'z'))
        return Kind::Latin;
    if ((c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19))
        return Kind::Digit;
    return Kind::Other;
}

bool shareScript(QStringView a, QStringView b)
{
    const Kind ka = kind(a);
    return ka != Kind::Other && ka == kind(b);
}

bool isSoftSeparator(QStringView ch)
{
    return isExactly(ch, u'、') || isExactly(ch, u'，') || isExactly(ch, u',') || isExactly(ch, u' ')
        || isExactly(ch, u'\u3000') || isExactly(ch, u'\t');
}

bool isPeriod(QStringView ch)
{
    return isExactly(ch, u'。') || isExactly(ch, u'．') || isExactly(ch, u'.');
}

bool isCommaLike(QStringView ch)
{
    return isExactly(ch, u'、') || isExactly(ch, u'，') || isExactly(ch, u',');
}

bool isDigit(QStringView ch)
{
    // These digits take a single UTF-16 unit, so a digit with a combining mark is refused here
    // although kind calls it Digit.
    if (ch.size() != 1)
        return false;
    const char16_t c = ch.front().unicode();
    return (c >= u'0' && c <= u'9') || (c >= 0xFF10 && c <= 0xFF19);
}

bool isLineBreak(QStringView ch)
{
    return text::isNewline(firstScalar(ch));
}

} // namespace veskaro::JapaneseScript
