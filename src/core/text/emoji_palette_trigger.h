// SPDX-License-Identifier: MIT
// A dictation that ends with a spoken request for the emoji list: the request
// is cut off, and the palette category it names, if any, is reported.
//
//   動物の絵文字一覧を見せて                  → "" and category animals
//   了解です。ハートの絵文字一覧をお願いします！ → 了解です and category hearts
//   メモ、絵文字一覧                          → メモ and no category
//
// Left alone (no request): 猫の絵文字 (no list word), 絵文字一覧はどこ (the
// request must end the text).
#pragma once

#include <optional>

#include <QString>

#include "core/text/emoji_palette.h"

namespace veskaro::EmojiPaletteTrigger {

struct Split {
    QString text; // the dictation without the request; may be empty
    EmojiPalette::Request request;

    friend bool operator==(const Split&, const Split&) = default;
};

[[nodiscard]] std::optional<Split> split(const QString& text);

// "〔絵文字一覧〕" or "〔絵文字一覧: 動物〕": shown after the live preview.
[[nodiscard]] QString previewSuffix(const EmojiPalette::Request& request);
// "絵文字一覧" or "絵文字一覧（動物）": written into the history record.
[[nodiscard]] QString historyLabel(const EmojiPalette::Request& request);

} // namespace veskaro::EmojiPaletteTrigger
