// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>


#include "core/audio/wav_duration.h"
#include "core/text/dropped_number_rescue.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// Covers the repair of a transcript that lost the number in front of a counter such as 番目.
// hasDroppedNumber spots the gap, shouldCheckOnDevice decides whether a second reading is
// worthwhile, and fill takes the number from that reading when the two texts line up. The log
// lines report the outcome.
TEST(DroppedNumberRescueTest, FindsCountersWithoutNumbers)
{
    // The text in front of the counter decides. A numeral or 何 there means nothing was lost, while
    // the start of the text, punctuation, hiragana or a line break leaves a gap.
    const struct {
        QString text;
        bool expected;
    } rows[] = {
        {u"番目の議題"_s, true},     // text start
        {u"次は、番目"_s, true},     // punctuation
        {u"次は番目"_s, true},       // hiragana
        {u"一行\n回目"_s, true},     // line break
        {u"一行\r\n回目"_s, true},   // CR LF is one line break
        {u"三番目"_s, false},
        {u"3番目"_s, false},
        {u"３ 番目"_s, false},       // spaces before the counter are skipped
        {u"何番目"_s, false},
        {u"カ番目"_s, false},        // a katakana lead does not count
        {u"番目標"_s, false},        // the counter runs on into a longer word
        {u"個ずつ"_s, true},
        {u""_s, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(DroppedNumberRescue::hasDroppedNumber(row.text), row.expected);
    }
}

TEST(DroppedNumberRescueTest, FillsOnlyWhereBothReadingsAgree)
{
    using Fill = DroppedNumberRescue::Fill;
    // Counters are compared pair by pair. For 二番目と番目 against 2番目と三番目 the first pair agrees on 2,
    // the second lacks its number in the cloud text, so 三 is inserted and the count is 1; the
    // cloud's own 二 is kept. One disagreement cancels everything: 二番目と番目 against 三番目と四番目 fills
    // nothing, although 四 would fit the gap.
    const struct {
        const char* name;
        QString cloud;
        QString onDevice;
        std::optional<Fill> expected;
    } rows[] = {
        {"one place", u"まず番目の件"_s, u"まず三番目の件"_s, Fill{u"まず三番目の件"_s, 1}},
        {"two counters", u"番目と回目"_s, u"2番目と3回目"_s, Fill{u"2番目と3回目"_s, 2}},
        {"number inserted as written", u"個ずつ配る"_s, u"十個ずつ配る"_s, Fill{u"十個ずつ配る"_s, 1}},
        {"full-width digits as written", u"番目"_s, u"３番目"_s, Fill{u"３番目"_s, 1}},
        {"agreeing numbers elsewhere", u"二番目と番目"_s, u"2番目と三番目"_s, Fill{u"二番目と三番目"_s, 1}},
        {"emoji before the gap", u"👍🏽番目"_s, u"👍🏽五番目"_s, std::nullopt},  // emoji is no lead
        {"different next character", u"番目の件"_s, u"三番目で"_s, std::nullopt},
        {"different counts", u"番目と番目"_s, u"一番目"_s, std::nullopt},
        {"numbers disagree", u"二番目と番目"_s, u"三番目と四番目"_s, std::nullopt},
        {"question on one side only", u"何番目と番目"_s, u"三番目と四番目"_s, std::nullopt},
        {"both missing", u"番目"_s, u"番目"_s, std::nullopt},
        {"nothing missing", u"三番目"_s, u"まったく別の文"_s, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DroppedNumberRescue::fill(row.cloud, row.onDevice), row.expected);
    }
}

TEST(DroppedNumberRescueTest, LogLinesNeverQuoteTheDictation)
{
    // The argument is the number of filled places, the same count that Fill carries. Neither
    // function is given the dictated text, so it cannot end up in the log.
    EXPECT_EQ(DroppedNumberRescue::filledLogLine(2), u"数の抜けを端末内の認識から補った（2か所）"_s);
    EXPECT_EQ(DroppedNumberRescue::notFilledLogLine(),
              u"数の抜けを見つけたが、端末内の認識と突き合わせが合わず補わなかった"_s);
}

// Stands in for measuring a recording: it ignores the path, so a.wav need not exist.
class FixedDuration final : public AudioDuration {
public:
    explicit FixedDuration(double seconds) : m_seconds(seconds) {}
    double audioSeconds(const std::optional<QString>&) const override { return m_seconds; }

private:
    double m_seconds;
};

TEST(DroppedNumberRescueTest, ChecksOnDeviceOnlyForAGapInARecordingWithSound)
{
    const QString gap = u"番目の議題"_s;
    // This call is the baseline that passes. Each call below changes one argument, the flag, the
    // duration or the text, so a failure points at the condition that broke.
    EXPECT_TRUE(DroppedNumberRescue::shouldCheckOnDevice(gap, u"a.wav"_s, false, FixedDuration(1.5)));
    EXPECT_FALSE(DroppedNumberRescue::shouldCheckOnDevice(gap, u"a.wav"_s, true, FixedDuration(1.5)));
    EXPECT_FALSE(DroppedNumberRescue::shouldCheckOnDevice(gap, u"a.wav"_s, false, FixedDuration(0)));
    EXPECT_FALSE(DroppedNumberRescue::shouldCheckOnDevice(u"三番目"_s, u"a.wav"_s, false, FixedDuration(1.5)));
}

} // namespace
} // namespace veskaro
