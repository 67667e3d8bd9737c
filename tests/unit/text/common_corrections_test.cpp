// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/text/common_corrections.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::TextRow;

// Fixes which Japanese numerals are rewritten as ASCII digits and which stay as dictated. Each
// table feeds whole strings through CommonCorrections and compares the full result, so the text
// around a number is checked as well. The first table covers counters and quantities through
// apply; the second covers decimals and years spelled digit by digit, which applyWithYears
// converts. The last test is the counterweight: its strings must come back unchanged from both
// functions, so a rule widened for one table can fail there.
TEST(CommonCorrectionsTest, Apply)
{
    // What follows decides whether a lone numeral converts: 一個 becomes 1個 and 千円 becomes 1000円,
    // while 三人前 and 千本 must stay as they are in the last test.
    const TextRow rows[] = {
        // The counter 個.
        {.name = "kanji count", .input = u"三個"_s, .expected = u"3個"_s},
        {.name = "single numeral is fine for 個", .input = u"一個"_s, .expected = u"1個"_s},
        {.name = "箇 with a space inside", .input = u"十 五箇"_s, .expected = u"15個"_s},
        {.name = "full-width digit", .input = u"３個"_s, .expected = u"3個"_s},
        // Quantities before units.
        {.name = "yen", .input = u"二十五円"_s, .expected = u"25円"_s},
        {.name = "ten thousand yen", .input = u"一万円"_s, .expected = u"10000円"_s},
        {.name = "thousand yen", .input = u"千円"_s, .expected = u"1000円"_s},
        {.name = "space before the unit", .input = u"二十 キロ"_s, .expected = u"20キロ"_s},
        {.name = "ten is not a lone numeral", .input = u"十人前"_s, .expected = u"10人前"_s},
        {.name = "two thousand books", .input = u"二千本"_s, .expected = u"2000本"_s},
        {.name = "points", .input = u"十点満点"_s, .expected = u"10点満点"_s},
        {.name = "in a sentence", .input = u"りんごを三個と二十五円"_s, .expected = u"りんごを3個と25円"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CommonCorrections::apply(row.input), row.expected);
    }
}

TEST(CommonCorrectionsTest, ApplyWithYears)
{
    // 点 is a decimal point only between numerals: 三点五倍 gives 3.5倍, but in 十点満点 it means points, so
    // the result is 10点満点, the same as from apply.
    const TextRow rows[] = {
        {.name = "decimal times", .input = u"三点五倍"_s, .expected = u"3.5倍"_s},
        {.name = "decimal kilos", .input = u"二点五キロ"_s, .expected = u"2.5キロ"_s},
        {.name = "zero point five seconds", .input = u"零点五秒"_s, .expected = u"0.5秒"_s},
        {.name = "year digit by digit", .input = u"二〇二六年"_s, .expected = u"2026年"_s},
        {.name = "points", .input = u"十点満点"_s, .expected = u"10点満点"_s},
        {.name = "decimal and year together", .input = u"二〇二五年は一点五倍"_s, .expected = u"2025年は1.5倍"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CommonCorrections::applyWithYears(row.input), row.expected);
    }
}

TEST(CommonCorrectionsTest, LeavesWordsAlone)
{
    // The last group sits just beside rows that do convert: 三点五倍 changes but 三点五人 does not, and
    // 二〇二六年 changes but 二千二十六年, written with place values, does not.
    const QString unchanged[] = {
        u"三箇所"_s, u"一箇条"_s, u"何十個"_s, u"数十個"_s,         // counters that are words
        u"三人前"_s, u"五パーセント"_s, u"万円"_s,                 // lone numerals
        u"千本"_s, u"千歳"_s, u"千枚"_s,                           // 千 in words
        u"〇〇円"_s, u"25円"_s, u"２５円"_s,                       // zero, no kanji numeral
        u"三点五人"_s, u"二千二十六年"_s, u"〇〇〇年"_s,           // not decimals or spelled years
    };
    for (const QString& text : unchanged) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(CommonCorrections::apply(text), text);
        EXPECT_EQ(CommonCorrections::applyWithYears(text), text);
    }
    // apply never touches decimals or years.
    EXPECT_EQ(CommonCorrections::apply(u"三点五倍"_s), u"三点五倍"_s);
    EXPECT_EQ(CommonCorrections::apply(u"二〇二六年"_s), u"二〇二六年"_s);
}

} // namespace
} // namespace veskaro
