// SPDX-License-Identifier: MIT
// Japanese numerals in recognised text become Arabic digits.
//
//   normalize: " 三千 五百円。" → 3500   (a dictated amount becomes a bare number)
//   normalize: 二〇二六年三月   → 2026年3月
//   convertNumberSpans: 一つ目と十分 → 1つ目と10分
//
// Left alone: runs of Arabic digits (1,000 keeps its comma in
// convertNumberSpans), and a spoken decimal point (十二点五 → 12点5).
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace veskaro::NumberNormalizer {

// The numbers mode: a pure amount becomes its number, any other text has its
// numeral runs converted.
[[nodiscard]] QString normalize(const QString& text);
// Every run of numerals that holds a kanji numeral becomes decimal digits.
[[nodiscard]] QString convertNumberSpans(const QString& text);
// The value of a run of Arabic and kanji numerals read as spoken (二〇二六 is
// 2026, 一万二千三百四十五 is 12345); nothing for anything else, for more than
// 40 characters, and on overflow.
[[nodiscard]] std::optional<std::int64_t> jpNumber(const QString& text);
// Whether any character is a kanji digit or unit.
[[nodiscard]] bool hasKanjiNumber(const QString& text);
// Full-width digits, ％, ， and ． to ASCII.
[[nodiscard]] QString halfwidthDigitsAndSymbols(const QString& text);
// The bare number of a text that is a single amount (¥, 円, % and trailing
// periods dropped), or nothing.
[[nodiscard]] std::optional<QString> pureAmount(const QString& text);

// The numeral tables: kanji digits (〇 零 一 … 九), small units (十 百 千) and
// big units (万 億 兆), by character.
[[nodiscard]] std::optional<int> kanjiDigit(const QString& character);
[[nodiscard]] std::optional<std::int64_t> smallUnit(const QString& character);
[[nodiscard]] std::optional<std::int64_t> bigUnit(const QString& character);

} // namespace veskaro::NumberNormalizer
