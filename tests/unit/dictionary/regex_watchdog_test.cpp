// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <QElapsedTimer>

#include "core/dictionary/regex_guard.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Outcome = RegexWatchdog::Outcome;

// Virtual time that other threads may read while the test moves it. Each
// step wakes the watchdog so that waiting callers look at the time again.
class SteppedClock final : public Clock {
public:
    // The calendar time is fixed and does not follow advance(). Only monotonic() moves, so budgets
    // and waits have to be measured with that.
    QDateTime now() const override { return QDateTime(QDate(2026, 1, 1), QTime(9, 0), veskaro::dates::kUtc); }
    std::chrono::nanoseconds monotonic() const override { return std::chrono::nanoseconds(m_ns.load()); }
    // Never runs the callback and returns no handle, so nothing tested with this clock may depend
    // on a scheduled call.
    std::unique_ptr<ScheduledCall> schedule(Duration, std::function<void()>) override { return nullptr; }

    // The new time has to be stored before the wake. The other way round, a waiting caller could
    // wake, read the old time and go back to waiting with nothing left to rouse it.
    void advance(std::chrono::nanoseconds by, RegexWatchdog& watchdog)
    {
        m_ns += by.count();
        watchdog.wake();
    }

private:
    std::atomic<qint64> m_ns{0};
};

// Spins (never sleeps) until `done` holds; gives up after a real-time limit.
template <class Predicate>
bool spinUntil(Predicate done)
{
    // Measures real time, because the virtual clock stands still while the test spins and could
    // never end the loop.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A job that runs until the watchdog raises its flag, like a runaway match.
std::function<Expected<int, RegexRunError>(const RegexLimits&)> runaway(std::atomic_int* started)
{
    return [started](const RegexLimits& limits) -> Expected<int, RegexRunError> {
        // Counted before blocking, so a test that sees the counter rise knows the job is running
        // and may move the clock.
        ++*started;
        // Blocks for as long as the flag is false and returns at once if it has already been
        // raised, so an early cancel is not missed.
        limits.cancel->wait(false);
        return unexpected(RegexRunError::Cancelled);
    };
}

// The order of the members matters: the guard is built from the clock, and `watchdog` refers to an
// object owned by the guard.
class RegexWatchdogTest : public ::testing::Test {
protected:
    SteppedClock clock;
    RegexGuard guard{clock};
    RegexWatchdog& watchdog = guard.watchdog();
};

TEST_F(RegexWatchdogTest, ReturnsTheJobsResultWithinBudget)
{
    Outcome outcome{};
    const auto result = watchdog.runWithinBudget<int>(
        1000ms, nullptr, [](const RegexLimits&) -> Expected<int, RegexRunError> { return 42; }, &outcome);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(outcome, Outcome::Finished);
    // Both slots are free again; two is the full number.
    EXPECT_EQ(watchdog.freeSlots(), 2);
}

TEST_F(RegexWatchdogTest, OverrunStopsTheJobAndFreesItsSlotAtOnce)
{
    std::atomic_int started = 0;
    std::atomic_int exceeded = 0;
    // runWithinBudget() blocks its caller until the budget is spent, so it needs a thread of its
    // own while the test moves the time.
    auto caller = std::async(std::launch::async, [&] {
        Outcome outcome{};
        auto r = watchdog.runWithinBudget<int>(1000ms, [&] { ++exceeded; }, runaway(&started), &outcome);
        return std::make_pair(r, outcome);
    });
    // If time moved before the job had started, the budget might begin at the later reading and
    // the two steps below would not use it up.
    ASSERT_TRUE(spinUntil([&] { return started == 1; }));
    // One millisecond short of the budget the job still holds its slot. The next step reaches
    // exactly 1000 ms, which already counts as an overrun.
    clock.advance(999ms, watchdog);
    EXPECT_EQ(watchdog.freeSlots(), 1);
    clock.advance(1ms, watchdog);
    const auto [result, outcome] = caller.get();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(outcome, Outcome::Overrun);
    EXPECT_EQ(exceeded, 1);
    EXPECT_EQ(watchdog.freeSlots(), 2);
    // The job itself saw its flag and left.
    EXPECT_TRUE(spinUntil([&] { return watchdog.runningJobs() == 0; }));
}

TEST_F(RegexWatchdogTest, ThirdCallerGivesUpAfterTheSlotWaitWithoutAStrike)
{
    std::atomic_int started = 0;
    // These two fill both slots. Their budgets are long enough to survive the 100 ms step below.
    auto first = std::async(std::launch::async, [&] { return watchdog.runWithinBudget<int>(10'000ms, nullptr, runaway(&started)); });
    auto second = std::async(std::launch::async, [&] { return watchdog.runWithinBudget<int>(10'000ms, nullptr, runaway(&started)); });
    ASSERT_TRUE(spinUntil([&] { return started == 2; }));

    std::atomic_int exceeded = 0;
    auto third = std::async(std::launch::async, [&] {
        Outcome outcome{};
        (void)watchdog.runWithinBudget<int>(1000ms, [&] { ++exceeded; },
                                           [](const RegexLimits&) -> Expected<int, RegexRunError> { return 1; },
                                           &outcome);
        return outcome;
    });
    // The count includes the two callers whose jobs are running, so three means that the last one
    // has joined them.
    ASSERT_TRUE(spinUntil([&] { return watchdog.callersWaiting() == 3; }));
    // The wait for a slot ends after 100 ms, long before the third caller's own budget of 1000 ms.
    // Its job never ran, so the overrun callback must stay silent.
    clock.advance(100ms, watchdog);
    EXPECT_EQ(third.get(), Outcome::NoSlot);
    EXPECT_EQ(exceeded, 0);

    // Brings the first two past their budgets; without this step their get() calls would block.
    clock.advance(10'000ms, watchdog);
    EXPECT_EQ(first.get(), std::nullopt);
    EXPECT_EQ(second.get(), std::nullopt);
}

TEST_F(RegexWatchdogTest, TwoOverrunsInARowPoisonAPatternAndASuccessResetsTheCount)
{
    const QString flaky = QStringLiteral("(\\d+)円");
    // The strikes run 1, 0, 1, 2. Without the reset in between, the second timeout would already
    // have poisoned the pattern.
    guard.recordTimeout(flaky);
    EXPECT_FALSE(guard.isPoisoned(flaky));
    guard.clearStrikes(flaky); // a successful run in between
    guard.recordTimeout(flaky);
    EXPECT_FALSE(guard.isPoisoned(flaky));
    guard.recordTimeout(flaky);
    EXPECT_TRUE(guard.isPoisoned(flaky));
}

TEST_F(RegexWatchdogTest, ApplySkipsAPoisonedPatternEvenOnShortTexts)
{
    const QList<UserDictionary::Rule> rules{{QStringLiteral("(\\d+)円"), QStringLiteral("$1 yen"), true, {}, {}, {}, {}}};
    EXPECT_EQ(UserDictionary::apply(rules, QStringLiteral("100円"), guard), QStringLiteral("100 yen"));
    // One strike does not stop the rule, and the successful run that follows sets the count back
    // to 0. It therefore takes the two further timeouts below to poison it.
    guard.recordTimeout(rules[0].pattern);
    EXPECT_EQ(UserDictionary::apply(rules, QStringLiteral("100円"), guard), QStringLiteral("100 yen"));
    EXPECT_EQ(guard.strikes(rules[0].pattern), 0);
    guard.recordTimeout(rules[0].pattern);
    guard.recordTimeout(rules[0].pattern);
    // A poisoned rule is passed over: the text comes back unchanged and no match is counted.
    EXPECT_EQ(UserDictionary::apply(rules, QStringLiteral("100円"), guard), QStringLiteral("100円"));
    EXPECT_EQ(UserDictionary::matchCount(rules, QStringLiteral("100円"), guard), 0);
}

// Only a real run shows that the engine itself is stopped: a catastrophic
// match on the real clock, far longer than its budget if left alone.
TEST(RegexWatchdogRealTimeTest, CatastrophicMatchIsStoppedNotAbandoned)
{
    RealClock clock;
    RegexGuard guard(clock);
    const auto regex = Regex::compile(QStringLiteral("(a+)+$"));
    ASSERT_TRUE(regex);
    // The exclamation mark keeps `$` from matching after the a's, so the engine goes on to try
    // other splits. A run of 40 letters can be divided in 2^39 ways.
    const QString subject = QStringLiteral("a").repeated(40) + QLatin1Char('!');
    std::atomic_int exceeded = 0;
    QElapsedTimer timer;
    timer.start();
    // The job owns copies of the regex and the subject, because it can still be running when the
    // call has returned to its caller.
    const auto result = guard.watchdog().runWithinBudget<QString>(
        50ms, [&] { ++exceeded; },
        [regex = *regex, subject](const RegexLimits& limits) { return regex.replaceAll(subject, QStringLiteral("x"), limits); });
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(exceeded, 1);
    EXPECT_EQ(guard.watchdog().freeSlots(), 2);
    EXPECT_TRUE(spinUntil([&] { return guard.watchdog().runningJobs() == 0; }));
    // Includes the wait for the job to leave, so it bounds the engine's own stop and not just the
    // caller's return.
    EXPECT_LT(timer.elapsed(), 2000);
}

} // namespace
} // namespace veskaro
