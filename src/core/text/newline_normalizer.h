// SPDX-License-Identifier: MIT
// Removes blank lines that a language-model formatter put into a text whose
// speaker never made one.
//
//   formatted "一行目\n\n二行目", original without a blank line → "一行目\n二行目"
//   formatted "a\r\n\r\nb"                                      → "a\nb"
//
// Left alone: every blank line when the original had one (the speaker meant
// paragraphs), and a single line break with indentation after it.
#pragma once

#include <QString>

namespace veskaro::NewlineNormalizer {

[[nodiscard]] QString collapseSpuriousBlankLines(const QString& formatted, const QString& original);

} // namespace veskaro::NewlineNormalizer
