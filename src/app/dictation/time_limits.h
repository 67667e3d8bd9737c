// SPDX-License-Identifier: MIT
// Bounded waits of a dictation. withTimeout() races an operation against a
// deadline on the injected clock; the deadline is hard: the caller resumes
// with RecognitionTimeout at that moment, the operation is told to stop
// through its cancellation token, and whatever it delivers later is dropped
// without anyone waiting for it. valueOrDeadline() waits for work already
// running elsewhere and gives up with no value at the deadline, leaving the
// work running. Main thread only.
//
//   auto text = co_await withTimeout(clock, 10.0, [session](CancellationToken stop) {
//       return session->finish(stop);
//   });
//   if (!text) → RecognitionTimeout
#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QFutureWatcher>
#include <QString>

#include "core/kit/cancellation.h"
#include "core/kit/clock.h"
#include "core/kit/detached.h"
#include "core/kit/expected.h"

namespace veskaro {

struct RecognitionTimeout {
    [[nodiscard]] static QString description() { return QStringLiteral("認識がタイムアウトしました（もう一度お試しください）"); }
    // The recogniser on this computer ran out of time: trying again alone
    // would only wait as long again, so the text says what to change. Fewer
    // threads are no cure: measured under load they time out more often than
    // all cores (自動) do, so the text sends the user back to 自動.
    [[nodiscard]] static QString onDeviceDescription()
    {
        return QStringLiteral("認識がタイムアウトしました。この PC がほかの処理で忙しいか、音声モデルが重すぎるようです。"
                              "小さい音声モデルにするか、GPU で認識できるならそれを選んでください"
                              "（「端末内認識のスレッド数」は「自動」がいちばん速く終わります）");
    }
    // The reason the history keeps beside the recording.
    [[nodiscard]] static QString historyReason() { return QStringLiteral("認識がタイムアウトしました"); }
    friend bool operator==(const RecognitionTimeout&, const RecognitionTimeout&) = default;
};

// The limit as the clock counts it: seconds truncated to whole milliseconds.
[[nodiscard]] Clock::Duration limitDuration(double seconds);

// Exactly one claim succeeds, whichever thread makes it.
class FirstWins {
public:
    bool claim()
    {
        std::lock_guard lock(m_lock);
        if (m_claimed)
            return false;
        m_claimed = true;
        return true;
    }

private:
    std::mutex m_lock;
    bool m_claimed = false;
};

namespace detail {

template <class T>
struct TimeLimitRace {
    FirstWins first;
    std::optional<Expected<T, RecognitionTimeout>> outcome;
    std::coroutine_handle<> waiter;
    std::unique_ptr<ScheduledCall> deadline;
    CancellationSource stop;

    void settle(Expected<T, RecognitionTimeout> value)
    {
        if (!first.claim())
            return; // the other side decided already: a late value is dropped here
        outcome.emplace(std::move(value));
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }

    // Holds a plain pointer: g++ 12 may destroy a temporary awaiter twice,
    // which must not touch a reference count. The caller keeps the race alive.
    struct Awaiter {
        TimeLimitRace* race;
        bool await_ready() const noexcept { return race->outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
        Expected<T, RecognitionTimeout> await_resume() { return std::move(*race->outcome); }
    };
    static_assert(std::is_trivially_destructible_v<Awaiter>);
};


template <class T, class Operation>
Detached runRaced(std::shared_ptr<TimeLimitRace<T>> raceArgument, Operation operationArgument)
{
    std::shared_ptr<TimeLimitRace<T>> race = std::move(raceArgument);
    Operation operation = std::move(operationArgument);
    const CancellationToken token = race->stop.token();
    T value = co_await operation(token);
    if (!race->outcome)
        race->deadline.reset(); // won: the deadline has nothing left to do
    race->settle(std::move(value));
}

} // namespace detail

// `operation(CancellationToken)` returns a QCoro::Task<T>; an operation's own
// failures travel inside T (an Expected) and reach the caller unchanged.
template <class Operation>
auto withTimeout(Clock& clock, double seconds, Operation operation)
    -> QCoro::Task<Expected<typename std::invoke_result_t<Operation, CancellationToken>::value_type, RecognitionTimeout>>
{
    using T = typename std::invoke_result_t<Operation, CancellationToken>::value_type;
    auto race = std::make_shared<detail::TimeLimitRace<T>>();
    // Runs on until the operation ends, even when the caller has moved on;
    // only the race's shared state is kept alive for it.
    detail::runRaced<T>(race, std::move(operation));
    if (!race->outcome) {
        std::weak_ptr<detail::TimeLimitRace<T>> weak = race;
        race->deadline = clock.schedule(limitDuration(seconds), [weak] {
            if (auto r = weak.lock()) {
                r->settle(unexpected(RecognitionTimeout{}));
                r->stop.cancel(); // after the caller resumed: whatever comes of it is dropped
            }
        });
    }
    auto outcome = co_await typename detail::TimeLimitRace<T>::Awaiter{race.get()};
    co_return outcome;
}

// The value of an operation raced by withTimeout(): nothing when the limit
// came first or the operation failed, for passes whose failure only means
// "no text from here".
template <class T, class E>
[[nodiscard]] std::optional<T> valueInTime(const Expected<Expected<T, E>, RecognitionTimeout>& raced)
{
    if (!raced || !*raced)
        return std::nullopt;
    return **raced;
}

namespace detail {

template <class T>
struct DeadlineRace {
    FirstWins first;
    std::optional<std::optional<T>> outcome;
    std::coroutine_handle<> waiter;
    std::unique_ptr<ScheduledCall> deadline;
    std::unique_ptr<QFutureWatcher<T>> watcher;

    void settle(std::optional<T> value)
    {
        if (!first.claim())
            return;
        outcome.emplace(std::move(value));
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }

    struct Awaiter {
        DeadlineRace* race; // a plain pointer, as above
        bool await_ready() const noexcept { return race->outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
        std::optional<T> await_resume() { return std::move(*race->outcome); }
    };
    static_assert(std::is_trivially_destructible_v<Awaiter>);
};

} // namespace detail

// The value of work running elsewhere (a background read), or nothing when
// there is no such work or the deadline comes first. The work is never
// cancelled; a value after the deadline is dropped.
template <class T>
QCoro::Task<std::optional<T>> valueOrDeadline(Clock& clock, std::optional<QFuture<T>> work, double seconds)
{
    if (!work)
        co_return std::nullopt;
    auto race = std::make_shared<detail::DeadlineRace<T>>();
    std::weak_ptr<detail::DeadlineRace<T>> weak = race;
    if (work->isFinished()) {
        race->settle(work->result());
    } else {
        race->watcher = std::make_unique<QFutureWatcher<T>>();
        QObject::connect(race->watcher.get(), &QFutureWatcher<T>::finished, race->watcher.get(), [weak] {
            if (auto r = weak.lock())
                r->settle(r->watcher->future().result());
        });
        race->watcher->setFuture(*work);
        race->deadline = clock.schedule(limitDuration(seconds), [weak] {
            if (auto r = weak.lock())
                r->settle(std::nullopt);
        });
    }
    auto result = co_await typename detail::DeadlineRace<T>::Awaiter{race.get()};
    co_return result;
}

// The password-field wait: 2 s less the time since the microphone opened,
// at least 0.25 s; 2 s when that time is negative.
[[nodiscard]] double secureFieldWaitSeconds(double sinceMicOpened);

// The date of a recording's first audio buffer: marked from the audio thread
// for every buffer, kept from the first.
class FirstBufferClock {
public:
    explicit FirstBufferClock(const Clock& clock) : m_clock(clock) {}
    void mark();
    [[nodiscard]] std::optional<QDateTime> state() const;

private:
    const Clock& m_clock;
    mutable std::mutex m_lock;
    std::optional<QDateTime> m_state;
};

} // namespace veskaro
