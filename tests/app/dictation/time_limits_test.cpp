// SPDX-License-Identifier: MIT
#include <type_traits>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPromise>

#include "app/dictation/time_limits.h"
#include "core/kit/clock.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;

// An operation that ends when the test says so, and reports whether it was
// told to stop.
struct ScriptedOperation {
    // Held through a shared pointer, so copies of the operation, its running coroutine and the
    // test all see the same state.
    struct State {
        std::optional<QString> value;
        std::coroutine_handle<> waiter;
        bool toldToStop = false;
        bool ended = false;
        CancellationRegistration registration;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    // If finish() came first the value is there and the coroutine does not suspend. Otherwise its
    // handle is kept for finish() to resume.
    struct Awaiter {
        State* state; // plain: g++ 12 may destroy a temporary awaiter twice
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
        QString await_resume() { return *state->value; }
    };
    // Guards the rule above: a member that owns something, such as a shared pointer, would be
    // released twice.
    static_assert(std::is_trivially_destructible_v<Awaiter>);

    // Ignores the token's request: only the test ends it.
    auto operator()(CancellationToken token) const -> QCoro::Task<Expected<QString, QString>>
    {
        // A copy in the coroutine's own frame. The operation object may be gone by the time the
        // coroutine resumes, but the state must not be.
        auto s = state;
        s->registration = token.onCancel([s] { s->toldToStop = true; });
        QString v = co_await Awaiter{s.get()};
        s->ended = true;
        // A text with this prefix ends the operation as an error, and the whole text, prefix
        // included, is the error's value.
        if (v.startsWith(QLatin1String("error:")))
            co_return unexpected(v);
        co_return v;
    }
    void finish(const QString& v) const
    {
        // The value has to be stored before the resume, because await_resume reads it at once.
        state->value = v;
        // The handle is cleared before the resume, so a second finish() cannot resume a coroutine
        // that has already moved on.
        if (auto h = std::exchange(state->waiter, {}))
            h.resume();
    }
};

template <class T>
struct Collected {
    // Empty until the awaited task has ended, which lets a test tell a caller that still waits
    // from one that has its result.
    std::optional<T> value;
};

template <class T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Collected<T>> into)
{
    // The target is shared and taken by value, so it outlives the test's own variable if the task
    // ends late.
    into->value = co_await std::move(task);
}

TEST(TimeLimitsTest, AValueBeforeTheLimitIsReturnedAndTheDeadlineDropped)
{
    VirtualClock clock;
    ScriptedOperation op;
    // Two layers of result: the outer one fails only on a time-out, the inner one carries the
    // operation's own value or error.
    auto out = std::make_shared<Collected<Expected<Expected<QString, QString>, RecognitionTimeout>>>();
    [[maybe_unused]] auto t = collect(withTimeout(clock, 10.0, op), out);
    clock.advance(3s);
    op.finish(QStringLiteral("こんにちは"));
    ASSERT_TRUE(out->value.has_value());
    ASSERT_TRUE(*out->value);
    EXPECT_EQ(out->value->value().value(), QStringLiteral("こんにちは"));
    EXPECT_EQ(clock.pendingCount(), 0); // the caller does not wait out the limit
    EXPECT_FALSE(op.state->toldToStop);
}

TEST(TimeLimitsTest, AnErrorOfTheOperationReachesTheCallerUnchanged)
{
    VirtualClock clock;
    ScriptedOperation op;
    auto out = std::make_shared<Collected<Expected<Expected<QString, QString>, RecognitionTimeout>>>();
    [[maybe_unused]] auto t = collect(withTimeout(clock, 10.0, op), out);
    // One millisecond before the limit, so the error still counts as the operation's and not as a
    // time-out.
    clock.advance(9999ms);
    op.finish(QStringLiteral("error:network"));
    ASSERT_TRUE(out->value && *out->value);
    EXPECT_EQ(out->value->value().error(), QStringLiteral("error:network"));
}

// The limit is hard: an operation that ignores the request to stop does not
// hold the caller past the deadline, and its late value goes nowhere.
TEST(TimeLimitsTest, AtTheDeadlineTheCallerResumesAndTheOperationIsToldToStop)
{
    VirtualClock clock;
    ScriptedOperation op;
    auto out = std::make_shared<Collected<Expected<Expected<QString, QString>, RecognitionTimeout>>>();
    [[maybe_unused]] auto t = collect(withTimeout(clock, 120.0, op), out);
    clock.advance(119999ms);
    EXPECT_FALSE(out->value.has_value());
    clock.advance(1ms);
    ASSERT_TRUE(out->value.has_value());
    ASSERT_FALSE(*out->value);
    EXPECT_EQ(RecognitionTimeout::description(), QStringLiteral("認識がタイムアウトしました（もう一度お試しください）"));
    EXPECT_TRUE(op.state->toldToStop);
    // Told to stop, yet still running: the caller was resumed without waiting for it.
    EXPECT_FALSE(op.state->ended);

    op.finish(QStringLiteral("late"));
    EXPECT_TRUE(op.state->ended);
    EXPECT_FALSE(*out->value); // still the time-out
}

TEST(TimeLimitsTest, AnOperationThatEndsAtOnceNeedsNoDeadline)
{
    VirtualClock clock;
    auto out = std::make_shared<Collected<Expected<int, RecognitionTimeout>>>();
    [[maybe_unused]] auto t =
        collect(withTimeout(clock, 1.0, [](CancellationToken) -> QCoro::Task<int> { co_return 7; }), out);
    ASSERT_TRUE(out->value && *out->value);
    EXPECT_EQ(out->value->value(), 7);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(TimeLimitsTest, ValueOrDeadlineGivesUpWithoutStoppingTheWork)
{
    VirtualClock clock;
    auto none = std::make_shared<Collected<std::optional<bool>>>();
    // Without a future there is nothing to wait for, and the answer is there before the clock has
    // moved.
    [[maybe_unused]] auto t0 = collect(valueOrDeadline<bool>(clock, std::nullopt, 2.0), none);
    ASSERT_TRUE(none->value.has_value());
    EXPECT_EQ(*none->value, std::nullopt);

    QPromise<bool> promise;
    promise.start();
    auto late = std::make_shared<Collected<std::optional<bool>>>();
    [[maybe_unused]] auto t1 = collect(valueOrDeadline<bool>(clock, promise.future(), 2.0), late);
    clock.advance(2s);
    ASSERT_TRUE(late->value.has_value());
    EXPECT_EQ(*late->value, std::nullopt);
    // Giving up leaves the future alone, so the work behind it can still deliver its result to
    // others.
    EXPECT_FALSE(promise.future().isCanceled());
    promise.addResult(true);
    promise.finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(*late->value, std::nullopt);

    QPromise<bool> quick;
    quick.start();
    auto inTime = std::make_shared<Collected<std::optional<bool>>>();
    [[maybe_unused]] auto t2 = collect(valueOrDeadline<bool>(clock, quick.future(), 2.0), inTime);
    quick.addResult(true);
    quick.finish();
    // The future's end reaches the waiting coroutine through the event loop, which has to run
    // before the value can be seen.
    QCoreApplication::processEvents();
    ASSERT_TRUE(inTime->value.has_value());
    EXPECT_EQ(*inTime->value, true);
    clock.advance(2s); // the deadline after the value does nothing
    EXPECT_EQ(*inTime->value, true);
}

TEST(TimeLimitsTest, ThePasswordFieldWaitShrinksToAQuarterSecond)
{
    struct Row {
        double sinceMic;
        double expected;
    };
    // The wait is two seconds less the time since the microphone opened, kept between 0.25 and
    // 2.0. So 0.5 leaves 1.5, 1.9 would leave 0.1 and is raised to 0.25, and -1.0 would give 3.0
    // and is cut to 2.0.
    for (const Row& row : std::vector<Row>{{0.0, 2.0}, {0.5, 1.5}, {1.9, 0.25}, {5.0, 0.25}, {-1.0, 2.0}}) {
        SCOPED_TRACE(row.sinceMic);
        EXPECT_DOUBLE_EQ(secureFieldWaitSeconds(row.sinceMic), row.expected);
    }
}

TEST(TimeLimitsTest, TheFirstBufferClockKeepsTheFirstMark)
{
    VirtualClock clock;
    FirstBufferClock first(clock);
    EXPECT_EQ(first.state(), std::nullopt);
    first.mark();
    const QDateTime at = clock.now();
    clock.advance(100ms);
    // This mark comes 100 ms later and must change nothing; the state stays at the first moment.
    first.mark();
    EXPECT_EQ(first.state(), at);
}

TEST(TimeLimitsTest, FirstWinsLetsExactlyOneClaimThrough)
{
    FirstWins first;
    EXPECT_TRUE(first.claim());
    // A claim is never handed back, so every later one fails, not just the second.
    EXPECT_FALSE(first.claim());
    EXPECT_FALSE(first.claim());
}

} // namespace
} // namespace veskaro
