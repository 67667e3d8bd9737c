// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/kit/clock.h"
#include "core/shell/coalesced_refresh.h"
#include "support/wait.h"

using namespace std::chrono_literals;

namespace veskaro {
namespace {

// Runs operations when the test says so, recording when each started.
struct ManualExecutor {
    // The operation and its completion callback are stored as a pair, so a test can advance the
    // clock or destroy the refresh object between the start of a run and its end.
    struct Pending {
        std::function<QString()> op;
        std::function<void(QString)> done;
    };
    std::vector<Pending> pending;
    CoalescedRefresh<QString>::Executor executor()
    {
        // Nothing runs here, so pending.size() counts the runs that have started and not yet
        // finished. The lambda captures this, so the ManualExecutor has to outlive its use.
        return [this](std::function<QString()> op, std::function<void(QString)> done) {
            pending.push_back({std::move(op), std::move(done)});
        };
    }
    void finishNext()
    {
        ASSERT_FALSE(pending.empty());
        // The entry is moved out and erased before it is called, because done may start another
        // run, and that push_back could invalidate a reference into the vector.
        Pending p = std::move(pending.front());
        pending.erase(pending.begin());
        p.done(p.op());
    }
};

// Time moves only through clock.advance and runs end only through exec.finishNext. Clock and exec
// are declared before refresh because its initializer uses both.
class CoalescedRefreshTest : public ::testing::Test {
protected:
    VirtualClock clock;
    ManualExecutor exec;
    QStringList applied;
    CoalescedRefresh<QString> refresh{clock, 30s, [this](QString v) { applied << v; }, exec.executor()};
    std::function<QString()> value(const char* v)
    {
        return [v] { return QString::fromUtf8(v); };
    }
};

TEST_F(CoalescedRefreshTest, FirstRequestRunsAtOnce)
{
    refresh.request(value("a"));
    ASSERT_EQ(exec.pending.size(), 1u);
    exec.finishNext();
    EXPECT_EQ(applied, QStringList{QStringLiteral("a")});
    EXPECT_FALSE(refresh.isRunning());
}

TEST_F(CoalescedRefreshTest, RequestsDuringARunCollapseIntoOneRunOfTheLastAfterTheGap)
{
    refresh.request(value("a"));
    refresh.request(value("b"));
    refresh.request(value("c"));
    refresh.request(value("d"));
    clock.advance(5s);
    exec.finishNext(); // "a" ends at t = 5 s
    EXPECT_TRUE(exec.pending.empty());
    // The gap counts from the end of a run, not its start: "a" ended at 5 s, so 34.999 s is still
    // too early and 35 s starts "d". "b" and "c" never run.
    clock.advance(29'999ms);
    EXPECT_TRUE(exec.pending.empty());
    clock.advance(1ms);
    ASSERT_EQ(exec.pending.size(), 1u);
    exec.finishNext();
    EXPECT_EQ(applied, (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
    EXPECT_FALSE(refresh.isRunning());
}

TEST_F(CoalescedRefreshTest, IdleRequestWithinTheGapWaitsForTheRest)
{
    refresh.request(value("a"));
    exec.finishNext();
    clock.advance(10s);
    refresh.request(value("b"));
    EXPECT_TRUE(exec.pending.empty());
    // 10 s + 19 s = 29 s since "a" ended, one second short of the gap.
    clock.advance(19s);
    EXPECT_TRUE(exec.pending.empty());
    clock.advance(1s);
    EXPECT_EQ(exec.pending.size(), 1u);
}

TEST_F(CoalescedRefreshTest, DestroyedThrottleDropsLateResults)
{
    bool appliedLate = false;
    auto* r = new CoalescedRefresh<QString>(clock, 30s, [&](QString) { appliedLate = true; }, exec.executor());
    r->request(value("a"));
    // The queued pair is still in exec.pending, so its callback is called after the object is
    // gone.
    delete r;
    exec.finishNext();
    EXPECT_FALSE(appliedLate);
}

TEST(CoalescedRefreshDefaultExecutorTest, RunsOffTheMainThreadAndAppliesOnIt)
{
    VirtualClock clock;
    Qt::HANDLE applyThread = nullptr, opThread = nullptr;
    bool done = false;
    // No executor is passed, so the default one is used.
    CoalescedRefresh<int> refresh(clock, 30s, [&](int) {
        applyThread = QThread::currentThreadId();
        done = true;
    });
    refresh.request([&] {
        opThread = QThread::currentThreadId();
        return 1;
    });
    ASSERT_TRUE(testing::waitFor([&] { return done; }, 5000));
    EXPECT_EQ(applyThread, QThread::currentThreadId());
    EXPECT_NE(opThread, QThread::currentThreadId());
}

} // namespace
} // namespace veskaro
