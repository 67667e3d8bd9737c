// SPDX-License-Identifier: MIT
// Fixes the ways speech recognition commonly writes numbers in Japanese.
//
//   二十五円   → 25円     (a kanji quantity before a counter or unit)
//   十 五箇    → 15個     (the counter 箇 where 個 is meant)
//   三点五倍   → 3.5倍    (a decimal read aloud; applyWithYears only)
//   二〇二六年 → 2026年   (a year read digit by digit; applyWithYears only)
//
// Left alone: a lone numeral that is usually a word (三人前, 一つ), 千 in words
// such as 千本 and 千歳, question words (何十個), and 三箇所.
#pragma once

#include <QString>

namespace veskaro::CommonCorrections {

// The counter fix, then the quantities.
[[nodiscard]] QString apply(const QString& text);
// Decimals, the counter fix, quantities, then years: when the user wants
// digits throughout (the normalizeDigits setting).
[[nodiscard]] QString applyWithYears(const QString& text);

} // namespace veskaro::CommonCorrections
