// SPDX-License-Identifier: MIT
#include <cmath>

#include <gtest/gtest.h>

#include "core/sync/dormant_policies.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

// Pins the thresholds of two small policies: when a review may be requested, and when recent
// formatting times count as slow. The slowness functions pass a window of seconds from one to the
// next by value: recording and appending return a new window, isSlow and typicalSeconds judge it,
// and notice turns the result into text.
TEST(ReviewRequestPolicyTest, ShouldAsk)
{
    using I = ReviewRequestPolicy::Input;
    const QString v = QStringLiteral("1.4");
    struct Row {
        const char* name;
        I input;
        bool ask;
    };
    // Both minimums are inclusive: 20 and 3 pass, 19 or 2 fail.
    const Row rows[] = {
        {"thresholds met, never asked", I{20, 3, v, std::nullopt, false}, true},
        {"19 dictations", I{19, 3, v, std::nullopt, false}, false},
        {"2 days", I{20, 2, v, std::nullopt, false}, false},
        {"asked for this version", I{20, 3, v, v, false}, false},
        {"asked for another version", I{20, 3, v, QStringLiteral("1.3"), false}, true},
        {"busy wins", I{500, 90, v, std::nullopt, true}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReviewRequestPolicy::shouldAsk(row.input), row.ask);
    }
}

TEST(SlowFormatWatchTest, WindowSlownessAndTypicalSeconds)
{
    using W = SlowFormatWatch::Window;
    // Four values never suffice, however slow. With five, three must reach 5.0, so 4.9 twice
    // fails.
    EXPECT_FALSE(SlowFormatWatch::isSlow(W{9, 9, 9, 9}));
    EXPECT_TRUE(SlowFormatWatch::isSlow(W{5.0, 5.0, 5.0, 1.0, 1.0}));
    EXPECT_FALSE(SlowFormatWatch::isSlow(W{4.9, 4.9, 5.0, 5.0, 1.0}));

    // Values outside 0 to 120 and NaN leave the window unchanged; 120 itself is kept.
    EXPECT_EQ(SlowFormatWatch::appending(W{1}, 121), W{1});
    EXPECT_EQ(SlowFormatWatch::appending(W{1}, -1), W{1});
    EXPECT_EQ(SlowFormatWatch::appending(W{1}, std::nan("")), W{1});
    EXPECT_EQ(SlowFormatWatch::appending(W{1, 2, 3, 4, 5}, 6), (W{2, 3, 4, 5, 6}));
    EXPECT_EQ(SlowFormatWatch::appending(W{}, 120), W{120});

    // Takes the sorted element at size / 2: index 2 of four gives 3, and 6, 7, 9, 30, 40 gives 9.
    EXPECT_EQ(SlowFormatWatch::typicalSeconds(W{1, 2, 3, 4}), 3);
    EXPECT_EQ(SlowFormatWatch::typicalSeconds(W{40, 6, 30, 7, 9}), 9);
    EXPECT_EQ(SlowFormatWatch::typicalSeconds(W{}), std::nullopt);

    FinishBreakdown::FormatSpan span;
    span.started = QDateTime(QDate(2026, 1, 1), QTime(9, 0), veskaro::dates::kUtc);
    span.ended = span.started.addMSecs(2500);
    EXPECT_EQ(SlowFormatWatch::recording(span, false, W{}), W{2.5});
    EXPECT_EQ(SlowFormatWatch::recording(span, true, W{}), W{});
    EXPECT_EQ(SlowFormatWatch::recording(std::nullopt, false, W{1}), W{1});
}

TEST(SlowFormatWatchTest, Notice)
{
    // Its middle value, 9, is the figure quoted in both texts.
    const SlowFormatWatch::Window slow{6, 7, 9, 30, 40};
    EXPECT_EQ(SlowFormatWatch::notice(slow, false, true), std::nullopt);
    EXPECT_EQ(SlowFormatWatch::notice(SlowFormatWatch::Window{1, 1, 1, 1, 1}, true, true), std::nullopt);
    EXPECT_EQ(SlowFormatWatch::notice(slow, true, true),
              QStringLiteral("直近の整形は、1回あたり約 9 秒かかっています。"
                             "「AI整形」を切るか、上級設定の「整形エンジン」を変えると短くなります。"));
    EXPECT_EQ(SlowFormatWatch::notice(slow, true, false),
              QStringLiteral("直近の整形は、1回あたり約 9 秒かかっています。「AI整形」を切ると、待ち時間はほとんどなくなります。"));
}

} // namespace
} // namespace veskaro
