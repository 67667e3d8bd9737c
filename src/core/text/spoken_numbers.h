// SPDX-License-Identifier: MIT
// Spoken requests for enclosed numbers become the characters: a cue word
// before a number gives one circled number or Roman numeral, and a run of two
// or more spoken list markers gives circled numbers.
//
//   丸数字の三              → ③
//   ローマ数字の十二        → Ⅻ
//   まるいち、まるに、まるさん → ①、②、③
//
// Left alone: a single marker (丸一), a number that runs on into another
// (丸数字の二十一), and a number glued to the next word (丸数字の一番).
#pragma once

#include <QString>

namespace veskaro::SpokenNumbers {

[[nodiscard]] QString apply(const QString& text);

} // namespace veskaro::SpokenNumbers
