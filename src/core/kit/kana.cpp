// SPDX-License-Identifier: MIT
#include "core/kit/kana.h"

namespace veskaro::kana {

namespace {

// ぁ…ゖ ⇄ ァ…ヶ and the iteration marks ゝゞ ⇄ ヽヾ lie 0x60 apart.
constexpr char16_t kOffset = 0x60;

bool isSwappableHiragana(char16_t c)
{
    return (c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E;
}

bool isSwappableKatakana(char16_t c)
{
    return (c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE;
}

} // namespace

QString hiraganaToKatakana(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (isSwappableHiragana(c.unicode()))
            c = QChar(char16_t(c.unicode() + kOffset));
    return out;
}

QString katakanaToHiragana(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (isSwappableKatakana(c.unicode()))
            c = QChar(char16_t(c.unicode() - kOffset));
    return out;
}

} // namespace veskaro::kana
