// SPDX-License-Identifier: MIT
// Kanji numerals written as Arabic digits, for comparing a model's output with
// the dictation when the user wants digits.
//   "三十五人" → "35人", "二〇二六年" → "2026年", "一万二千円" → "12000円"
// Runs of plain digits, and runs that do not read as one number ("十十"), stay.
#pragma once

#include <QString>

namespace veskaro::NumberNormalizer {

[[nodiscard]] QString convertNumberSpans(const QString& text);

} // namespace veskaro::NumberNormalizer
