// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/text/number_normalizer.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::TextRow;

// Tests number conversion at three levels. jpNumber turns one numeral into a 64-bit value or
// nullopt, convertNumberSpans rewrites the numerals inside a text, and normalize also deals with
// full-width digits, commas, currency signs and units. Where a numeral is too long or too large,
// the text keeps it as dictated instead of showing a wrong number.
TEST(NumberNormalizerTest, Normalize)
{
    // Units and signs go only when the whole text is an amount: 三千 五百円。 becomes 3500, but １，２３４円です
    // goes on after the unit and so keeps 円 as 1234円です.
    const TextRow rows[] = {
        {.name = "full width, comma removed, not an amount", .input = u"１，２３４円です"_s,
         .expected = u"1234円です"_s},
        {.name = "spaces and unit dropped", .input = u" 三千 五百円。"_s, .expected = u"3500"_s},
        {.name = "spans in a date", .input = u"二〇二六年三月"_s, .expected = u"2026年3月"_s},
        {.name = "full-width decimal amount", .input = u"¥１２．５"_s, .expected = u"12.5"_s},
        {.name = "spoken decimal point not read", .input = u"十二点五"_s, .expected = u"12点5"_s},
        {.name = "currency, commas and period", .input = u"¥1,500円。"_s, .expected = u"1500"_s},
        {.name = "percent word", .input = u"12.5パーセント"_s, .expected = u"12.5"_s},
        {.name = "percent sign", .input = u"50%"_s, .expected = u"50"_s},
        // Nothing to normalise: the recogniser's own code points come back.
        {.name = "decomposed kana without numerals", .input = u"カ\u3099です"_s, .expected = u"カ\u3099です"_s},
        // A name written with a compatibility ideograph (U+FA19) keeps it when
        // the rest of the text changes.
        {.name = "compatibility ideograph kept", .input = u"\uFA19田は十二"_s, .expected = u"\uFA19田は12"_s},
        {.name = "too long a numeral stays", .input = QString(41, u'一') + u"円"_s,
         .expected = QString(41, u'一') + u"円"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NumberNormalizer::normalize(row.input), row.expected);
    }
}

TEST(NumberNormalizerTest, ConvertNumberSpans)
{
    // Unlike normalize, this function leaves the comma in 1,000. Eighteen digits still fit in 64
    // bits (about 3.3 × 10^17); 99999999兆 is about 10^20 and does not.
    const TextRow rows[] = {
        {.name = "counters", .input = u"一つ目と十分"_s, .expected = u"1つ目と10分"_s},
        {.name = "arabic untouched", .input = u"1,000"_s, .expected = u"1,000"_s},
        {.name = "41 numerals stay", .input = QString(41, u'三'), .expected = QString(41, u'三')},
        {.name = "18 numerals convert", .input = QString(18, u'三'), .expected = QString(18, u'3')},
        {.name = "overflow stays", .input = u"99999999兆"_s, .expected = u"99999999兆"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NumberNormalizer::convertNumberSpans(row.input), row.expected);
    }
}

TEST(NumberNormalizerTest, JpNumberReadsAsSpoken)
{
    // 一万二千三百四十五 adds up as 1 × 10000 + 2 × 1000 + 3 × 100 + 4 × 10 + 5. A bare 千 counts as 1000,
    // but a bare 万 multiplies the nothing before it and gives 0. Numerals without place values,
    // such as 二〇二六, are read digit by digit. The last two rows are the largest 64-bit value and
    // the one after it, which must give nullopt and not wrap round.
    const struct {
        QString input;
        std::optional<std::int64_t> expected;
    } rows[] = {
        {u"一万二千三百四十五"_s, 12345},
        {u"1万5千"_s, 15000},
        {u"二十万"_s, 200000},
        {u"一億二千万"_s, 120000000},
        {u"百十"_s, 110},
        {u"千"_s, 1000},
        {u"二〇二六"_s, 2026},
        {u"十五"_s, 15},
        {u"万"_s, 0},
        {u"〇五"_s, 5},
        {u"九百二十二京"_s, std::nullopt},            // not a numeral
        {u"３"_s, std::nullopt},                      // full width is not read here
        {u"九百万兆"_s, 9000000},                     // 兆 with nothing before it adds 0
        {u"99999999兆"_s, std::nullopt},              // 99999999 × 1e12 overflows
        {u"9223372036854775807"_s, 9223372036854775807},
        {u"9223372036854775808"_s, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input.toStdString());
        EXPECT_EQ(NumberNormalizer::jpNumber(row.input), row.expected);
    }
}

} // namespace
} // namespace veskaro
