// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/text/spoken_emoji.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::TextRow;

// Feeds whole texts to SpokenEmoji::apply and compares the complete result, so a row pins the
// inserted emoji and also what happens to the text around it. The first test holds requests that
// are converted, the second holds texts that must come back unchanged. The request is replaced in
// place: in 犬と猫の絵文字 the name is 猫 alone, which leaves 犬と🐱.
TEST(SpokenEmojiTest, ConvertsNamedEmoji)
{
    // The sentence end depends on what follows. A request that closes the text takes the 。 on both
    // sides with it, so 。笑顔の絵文字。 shrinks to 😊, while the 、 in 笑顔の絵文字、次 stays because more text
    // comes after it.
    const TextRow rows[] = {
        {.name = "with の", .input = u"笑顔の絵文字"_s, .expected = u"😊"_s},
        {.name = "without の", .input = u"笑顔絵文字"_s, .expected = u"😊"_s},
        {.name = "variation selector kept", .input = u"ピースのえもじ"_s, .expected = u"\u270C\uFE0F"_s},
        {.name = "flag of two scalars", .input = u"日本の絵文字"_s, .expected = u"\U0001F1EF\U0001F1F5"_s},
        {.name = "longest name wins", .input = u"大爆笑の絵文字"_s, .expected = u"🤣"_s},
        {.name = "hiragana before kanji name", .input = u"犬と猫の絵文字"_s, .expected = u"犬と🐱"_s},
        {.name = "two requests", .input = u"笑顔の絵文字と犬の絵文字"_s, .expected = u"😊と🐶"_s},
        {.name = "closing request eats the sentence end", .input = u"今日は楽しかった。笑顔の絵文字。"_s,
         .expected = u"今日は楽しかった😊"_s},
        {.name = "request inside keeps what follows", .input = u"笑顔の絵文字、次"_s, .expected = u"😊、次"_s},
        {.name = "text goes on", .input = u"ハートの絵文字を送る"_s, .expected = u"\u2764\uFE0Fを送る"_s},
        {.name = "latin name", .input = u"OKの絵文字"_s, .expected = u"🙆"_s},
        {.name = "symbol name left by the symbol stage", .input = u"ビックリマークの絵文字"_s, .expected = u"❗"_s},
        {.name = "emoji sequence before", .input = u"👨‍👩‍👧 犬の絵文字"_s, .expected = u"👨‍👩‍👧🐶"_s},
        {.name = "CR LF after a closing request", .input = u"犬の絵文字\r\n次"_s, .expected = u"🐶\r\n次"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpokenEmoji::apply(row.input), row.expected);
    }
}

TEST(SpokenEmojiTest, LeavesOtherTextAlone)
{
    const QString unchanged[] = {
        u""_s,
        u"絵文字"_s,             // no name
        u"絵文字を送る"_s,
        u"謎の絵文字"_s,         // unknown name
        u"超爆笑の絵文字"_s,     // the longest name is glued to 超; nothing shorter is tried
        u"子犬の絵文字"_s,
        u"笑顔のえ文字"_s,       // not a trigger word
    };
    for (const QString& text : unchanged) {
        // These texts carry no row name, so the text itself labels a failure.
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(SpokenEmoji::apply(text), text);
    }
}

} // namespace
} // namespace veskaro
