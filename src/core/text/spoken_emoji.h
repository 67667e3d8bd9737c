// SPDX-License-Identifier: MIT
// An emoji name followed by the word for emoji becomes the emoji.
//
//   笑顔の絵文字                       → 😊
//   ハートの絵文字を送る               → ❤️を送る   (U+2764 U+FE0F: the variation selector is kept)
//   今日は楽しかった。笑顔の絵文字。   → 今日は楽しかった😊
//
// Left alone: a name glued to a longer word of its script (超爆笑の絵文字), and
// the emoji word with no known name before it.
#pragma once

#include <QString>

namespace veskaro::SpokenEmoji {

[[nodiscard]] QString apply(const QString& text);

} // namespace veskaro::SpokenEmoji
