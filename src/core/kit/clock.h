// SPDX-License-Identifier: MIT
// The one source of time: every delay, time limit, debounce and timestamp in
// the program goes through an injected Clock, so that tests run on virtual
// time and a 120 s limit is tested in microseconds.
#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include <QDateTime>
#include "core/kit/dates.h"

namespace veskaro {

// Destroying the handle cancels the scheduled callback if it has not run yet.
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
    virtual void cancel() = 0;
};

class Clock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;

    // Wall-clock time, for timestamps and dates shown or stored.
    [[nodiscard]] virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary origin, for measuring durations.
    [[nodiscard]] virtual std::chrono::nanoseconds monotonic() const = 0;
    // Runs `callback` on the thread that owns the clock (the main thread) once
    // `delay` has passed. Destroying the returned handle cancels it.
    [[nodiscard]] virtual std::unique_ptr<ScheduledCall> schedule(Duration delay,
                                                                  std::function<void()> callback) = 0;

    double monotonicSeconds() const
    {
        return std::chrono::duration<double>(monotonic()).count();
    }

    // co_await clock.sleep(500ms) inside a QCoro task.
    struct SleepAwaiter {
        Clock* clock;
        Duration delay;
        std::unique_ptr<ScheduledCall> call;
        bool await_ready() const noexcept { return delay.count() <= 0; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            call = clock->schedule(delay, [handle] { handle.resume(); });
        }
        void await_resume() noexcept {}
    };
    [[nodiscard]] SleepAwaiter sleep(Duration delay) { return SleepAwaiter{this, delay, nullptr}; }
};

// Time as the system keeps it; callbacks through QTimer on the calling thread.
class RealClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    std::unique_ptr<ScheduledCall> schedule(Duration delay, std::function<void()> callback) override;
};

// Virtual time for tests: nothing moves until the test calls advance().
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), veskaro::dates::kUtc));
    ~VirtualClock() override;

    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    std::unique_ptr<ScheduledCall> schedule(Duration delay, std::function<void()> callback) override;

    // Moves time forward, running every callback that falls due, in order of
    // due time (ties in order of scheduling). Callbacks may schedule more.
    void advance(Duration by);
    // Runs callbacks due now without moving time.
    void runDue() { advance(Duration(0)); }
    // Moves the wall clock alone (a user changing the date, a time zone).
    void setWallClock(const QDateTime& wall);
    // Number of callbacks still waiting.
    [[nodiscard]] int pendingCount() const;

    struct State; // shared with the scheduled-call handles, which may outlive the clock
private:
    std::shared_ptr<State> m_state;
};

} // namespace veskaro
