// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QCoroTask>

#include "core/kit/clock.h"

using namespace std::chrono_literals;

namespace veskaro {
namespace {

TEST(VirtualClockTest, RunsDueCallbacksInOrderOfDueTimeThenScheduling)
{
    VirtualClock clock;
    QStringList order;
    auto a = clock.schedule(200ms, [&] { order << QStringLiteral("a"); });
    auto b = clock.schedule(100ms, [&] { order << QStringLiteral("b"); });
    auto c = clock.schedule(100ms, [&] { order << QStringLiteral("c"); });
    clock.advance(99ms);
    EXPECT_TRUE(order.isEmpty());
    clock.advance(101ms);
    EXPECT_EQ(order, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
}

TEST(VirtualClockTest, DestroyingTheHandleCancels)
{
    VirtualClock clock;
    bool ran = false;
    {
        auto h = clock.schedule(10ms, [&] { ran = true; });
    }
    clock.advance(1s);
    EXPECT_FALSE(ran);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(VirtualClockTest, CallbackSeesItsOwnDueTimeAndMayScheduleMore)
{
    VirtualClock clock;
    const auto start = clock.now();
    std::unique_ptr<ScheduledCall> second;
    qint64 firstAt = -1, secondAt = -1;
    auto first = clock.schedule(100ms, [&] {
        firstAt = start.msecsTo(clock.now());
        second = clock.schedule(50ms, [&] { secondAt = start.msecsTo(clock.now()); });
    });
    clock.advance(1s);
    EXPECT_EQ(firstAt, 100);
    EXPECT_EQ(secondAt, 150);
    EXPECT_EQ(start.msecsTo(clock.now()), 1000);
    EXPECT_DOUBLE_EQ(clock.monotonicSeconds(), 1.0);
}

QCoro::Task<int> sleeper(Clock& clock, int* stage)
{
    *stage = 1;
    co_await clock.sleep(120s);
    *stage = 2;
    co_return 7;
}

TEST(VirtualClockTest, CoroutineSleepResumesOnlyWhenTimeAdvances)
{
    VirtualClock clock;
    int stage = 0;
    auto task = sleeper(clock, &stage);
    EXPECT_EQ(stage, 1);
    clock.advance(119s);
    EXPECT_EQ(stage, 1);
    clock.advance(1s);
    EXPECT_EQ(stage, 2);
    EXPECT_TRUE(task.isReady());
}

} // namespace
} // namespace veskaro
