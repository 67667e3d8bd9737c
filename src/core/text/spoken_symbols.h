// SPDX-License-Identifier: MIT
// Spoken names of punctuation marks and brackets become the characters.
//
//   すごいびっくりマーク。            → すごい！
//   かぎかっこ、こんにちは、かっことじ → 「こんにちは」
//   50パーセント                     → 50％
//
// Left alone: a name glued to a word of its own script (ノットイコール), a
// bracket word that is an ordinary word (かっこいい, 括弧内), and a name that
// asks for an emoji (ビックリマークの絵文字), which the emoji stage handles.
#pragma once

#include <QString>

namespace veskaro::SpokenSymbols {

[[nodiscard]] QString apply(const QString& text);

} // namespace veskaro::SpokenSymbols
