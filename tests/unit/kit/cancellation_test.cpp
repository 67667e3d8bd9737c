// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <thread>

#include "core/kit/cancellation.h"

namespace veskaro {
namespace {

TEST(CancellationTest, CallbacksRunOnceAndLateRegistrationsRunAtOnce)
{
    CancellationSource source;
    const CancellationToken token = source.token();
    int runs = 0;
    auto kept = token.onCancel([&] { ++runs; });
    int droppedRuns = 0;
    token.onCancel([&] { ++droppedRuns; }).reset();
    EXPECT_FALSE(token.isCancelled());

    source.cancel();
    source.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(droppedRuns, 0);

    bool late = false;
    auto lateRegistration = token.onCancel([&] { late = true; });
    EXPECT_TRUE(late);
}

TEST(CancellationTest, DefaultTokenNeverCancelsAndCancellingFromAnotherThreadIsSeen)
{
    const CancellationToken never;
    bool ran = false;
    auto r = never.onCancel([&] { ran = true; });
    EXPECT_FALSE(never.isCancelled());
    EXPECT_FALSE(ran);

    CancellationSource source;
    std::atomic<bool> seen = false;
    auto reg = source.token().onCancel([&] { seen = true; });
    std::thread t([&] { source.cancel(); });
    t.join();
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace veskaro
