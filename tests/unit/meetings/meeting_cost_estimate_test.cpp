// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/meetings/meeting_cost_estimate.h"

namespace veskaro {
namespace {

// Checks the price estimate for minutes and readable text by redoing its sums. One character
// counts as one token, and the prompt adds 701 even when the transcript is empty; 701 × $0.1 and
// 3000 × $0.5 per million make about $0.0016, shown as less than a cent.
TEST(MeetingCostEstimateTest, EmptyTranscriptCostsOnlyTheMinutesPrompt)
{
    const auto e = MeetingCostEstimate::estimate(QString(), {});
    EXPECT_EQ(e.readableChunks, 0);
    EXPECT_EQ(e.readableDollarsText(), QStringLiteral("$0.00"));
    EXPECT_NEAR(e.summaryDollars, 701 * 0.1e-6 + 3000 * 0.5e-6, 1e-12);
    EXPECT_EQ(e.summaryDollarsText(), QStringLiteral("$0.01未満"));
}

TEST(MeetingCostEstimateTest, TheHigherTierStartsAboveOneHundredThousandTokens)
{
    // 99,299 + 701 is exactly 100,000 and keeps the normal rates: 0.01 + 0.0015. One more
    // character moves the whole request, not just the excess, to the higher rates for input and
    // output.
    const auto normal = MeetingCostEstimate::estimate(QString(99'299, QChar(u'a')), {});
    EXPECT_NEAR(normal.summaryDollars, 0.0115, 1e-9);
    const auto higher = MeetingCostEstimate::estimate(QString(99'300, QChar(u'a')), {});
    EXPECT_NEAR(higher.summaryDollars, 100'001 * 0.5e-6 + 3000 * 2.5e-6, 1e-9);

    const auto longOne = MeetingCostEstimate::estimate(QString(150'000, QChar(u'a')), {});
    EXPECT_EQ(longOne.characters, 150'000);
    EXPECT_EQ(longOne.effectiveCharacters, 100'000);
    EXPECT_TRUE(longOne.wasTruncated);
    EXPECT_NEAR(longOne.summaryDollars, 0.0579, 1e-4);
    EXPECT_EQ(longOne.summaryDollarsText(), QStringLiteral("$0.06"));
}

TEST(MeetingCostEstimateTest, ContextWordsRaiseBothAndBlankLinesDoNotAddChunks)
{
    const QString text = QStringLiteral("話者1: 予算の話です。\n話者2: はい。");
    const auto plain = MeetingCostEstimate::estimate(text, {});
    const auto withWords = MeetingCostEstimate::estimate(text, {QStringLiteral("予算案")});
    EXPECT_GT(withWords.summaryDollars, plain.summaryDollars);
    EXPECT_GT(withWords.readableDollars, plain.readableDollars);
    // Blank lines carry no speech and must not raise the number of chunks.
    EXPECT_EQ(MeetingCostEstimate::estimate(QStringLiteral("話者1: 予算の話です。\n\n\n話者2: はい。"), {}).readableChunks,
              plain.readableChunks);
}

} // namespace
} // namespace veskaro
