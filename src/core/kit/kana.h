// SPDX-License-Identifier: MIT
// Hiragana ⇄ katakana by code point, the way the platform transforms do it:
// every kana that has a counterpart in the other script is swapped, anything
// else (ー, ・, kanji, Latin, the katakana-only ヷ…ヺ and small ㇰ…) stays.
//
//   "まいあどれす" → "マイアドレス"      "キョウ" → "きょう"
#pragma once

#include <QString>

namespace veskaro::kana {

[[nodiscard]] QString hiraganaToKatakana(const QString& s);
[[nodiscard]] QString katakanaToHiragana(const QString& s);

} // namespace veskaro::kana
