// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/text/spoken_numbers.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::TextRow;

TEST(SpokenNumbersTest, ConvertsCuedNumbers)
{
    const TextRow rows[] = {
        {.name = "circled kanji", .input = u"丸数字の三"_s, .expected = u"③"_s},
        {.name = "roman twelve", .input = u"ローマ数字の十二"_s, .expected = u"Ⅻ"_s},
        {.name = "circled zero", .input = u"丸数字のゼロ"_s, .expected = u"⓪"_s},
        {.name = "safe follower", .input = u"丸数字の一は"_s, .expected = u"①は"_s},
        {.name = "arabic after cue", .input = u"丸数字の3"_s, .expected = u"③"_s},
        {.name = "hiragana after cue", .input = u"丸数字のさん"_s, .expected = u"③"_s},
        {.name = "katakana after cue", .input = u"丸数字のサン"_s, .expected = u"③"_s},
        {.name = "longest number wins", .input = u"丸数字のじゅういち。"_s, .expected = u"⑪。"_s},
        {.name = "after 第 the ending is not checked", .input = u"第丸数字の一番"_s, .expected = u"第①番"_s},
        {.name = "spaces between cue and number", .input = u"ローマ数字　の　２"_s, .expected = u"Ⅱ"_s},
        {.name = "line feed after the number", .input = u"丸数字の五\n次"_s, .expected = u"⑤\n次"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpokenNumbers::apply(row.input), row.expected);
    }
}

TEST(SpokenNumbersTest, ConvertsRunsOfListMarkers)
{
    const TextRow rows[] = {
        {.name = "comma separated", .input = u"まるいち、まるに、まるさん"_s, .expected = u"①、②、③"_s},
        {.name = "space separated", .input = u"まるいち まるに"_s, .expected = u"① ②"_s},
        {.name = "spoken comma becomes 、", .input = u"まるいち点まるに"_s, .expected = u"①、②"_s},
        {.name = "spoken comma dropped beside a comma", .input = u"まるいち、点まるに"_s, .expected = u"①、②"_s},
        {.name = "adjacent markers ignore the guard", .input = u"丸一丸二"_s, .expected = u"①②"_s},
        {.name = "line feed between markers", .input = u"まるいち\nまるに"_s, .expected = u"①\n②"_s},
        {.name = "trailing counter drops the last", .input = u"まるいち、まるに、まるさん 点"_s,
         .expected = u"①、②、まるさん 点"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpokenNumbers::apply(row.input), row.expected);
    }
}

TEST(SpokenNumbersTest, LeavesOtherTextAlone)
{
    const QString unchanged[] = {
        u""_s,
        u"今日は晴れ"_s,                 // no trigger character
        u"ローマ数字のゼロ"_s,           // no such numeral
        u"ローマ数字の十三"_s,
        u"丸数字の二十一"_s,             // another number follows
        u"丸数字の21"_s,
        u"丸数字の一番"_s,               // unsafe ending
        u"丸一"_s,                       // a single marker
        u"丸一丸一"_s,                   // equal values never join
        u"まるイチ、まるに"_s,           // the first marker is refused, one is left
        u"丸一点丸二"_s,                 // the second 丸 follows the kanji 点
        u"まるいち、まるに 点"_s,        // the trailing counter leaves one marker
        // CR LF is one character, and unlike a lone line feed it is not a
        // run separator, so a number before it does not end safely.
        u"まるいち\r\nまるに"_s,
        u"丸数字の五\r\n次"_s,
    };
    for (const QString& text : unchanged) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(SpokenNumbers::apply(text), text);
    }
}

} // namespace
} // namespace veskaro
