// SPDX-License-Identifier: MIT
// The script of one user-perceived character, and the separator classes that
// the spoken-word stages decide with. A spoken word glued to a neighbouring
// character of the same script is part of a longer word and is not converted:
// "ノットイコール" keeps its "イコール", "五十パーセント" loses its "パーセント".
#pragma once

#include <QStringView>

namespace veskaro::JapaneseScript {

enum class Kind { Hiragana, Katakana, Kanji, Latin, Digit, Other };

// Decided by the first scalar of the character; an empty one is Other.
[[nodiscard]] Kind kind(QStringView character);

// Both of one script, and that script is not Other.
[[nodiscard]] bool shareScript(QStringView a, QStringView b);

// "、" "，" "," space, ideographic space, tab.
[[nodiscard]] bool isSoftSeparator(QStringView character);
// "。" "．" ".".
[[nodiscard]] bool isPeriod(QStringView character);
// "、" "，" ",".
[[nodiscard]] bool isCommaLike(QStringView character);
// ASCII or full-width decimal digit.
[[nodiscard]] bool isDigit(QStringView character);
// A character whose first scalar is a line break (CR LF counts as one).
[[nodiscard]] bool isLineBreak(QStringView character);

} // namespace veskaro::JapaneseScript
