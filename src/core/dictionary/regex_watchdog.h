// SPDX-License-Identifier: MIT
// Runs regular-expression jobs under a time budget, at most a fixed number at
// once (the slots). A caller waits a short while for a free slot (and gives up
// without running the job), then runs the job on its own thread while the
// watchdog's monitor thread watches the deadline. An overrunning job is
// stopped for real: the monitor raises its cancellation flag, which the kit's
// Regex checks inside the ICU engine, the job returns at once and its slot is
// free again.
//
// The job runs on the caller's thread rather than being handed to a pool: a
// thread hop per rule costs more than the match itself (about 80 µs here),
// and since the engine can be stopped, nothing is gained by running it
// elsewhere — the caller would only wait for it.
//
// Deadlines are read from the injected Clock; a clock that moves only when a
// test says so calls wake() after each step.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/kit/clock.h"
#include "core/kit/expected.h"
#include "core/kit/regex.h"

namespace veskaro {

class RegexWatchdog {
public:
    static constexpr int kSlots = 2;
    static constexpr std::chrono::milliseconds kSlotWait{100};

    enum class Outcome {
        Finished, // the job ended within its budget with a result
        Failed,   // the job ended within its budget without a result (not an overrun)
        NoSlot,   // no slot came free in time; the job never ran
        Overrun,  // the budget ran out; the job was stopped
    };

    explicit RegexWatchdog(const Clock& clock, int slots = kSlots);
    ~RegexWatchdog();
    RegexWatchdog(const RegexWatchdog&) = delete;
    RegexWatchdog& operator=(const RegexWatchdog&) = delete;

    // The job gets limits to pass to every Regex call it makes, and returns
    // its value or a run error. `onExceeded` runs on the caller's thread after
    // an overrun, never after NoSlot.
    template <class T>
    std::optional<T> runWithinBudget(std::chrono::milliseconds budget, const std::function<void()>& onExceeded,
                                     const std::function<Expected<T, RegexRunError>(const RegexLimits&)>& job,
                                     Outcome* outcome = nullptr)
    {
        std::optional<T> box;
        const Outcome o = run(budget, onExceeded, [&box, &job](const RegexLimits& limits) -> std::optional<RegexRunError> {
            auto result = job(limits);
            if (!result)
                return result.error();
            box = std::move(result.value());
            return std::nullopt;
        });
        if (outcome)
            *outcome = o;
        return o == Outcome::Finished ? std::move(box) : std::nullopt;
    }

    // Type-erased form: the job returns nothing on success, its error otherwise.
    Outcome run(std::chrono::milliseconds budget, const std::function<void()>& onExceeded,
                const std::function<std::optional<RegexRunError>(const RegexLimits&)>& job);

    // Makes waiting callers and the monitor compare their deadlines with the clock again.
    void wake();

    // Observations for tests and diagnostics.
    [[nodiscard]] int freeSlots() const;
    [[nodiscard]] int runningJobs() const;
    [[nodiscard]] int callersWaiting() const; // callers inside run()

private:
    struct Run {
        std::chrono::nanoseconds deadline{0};
        std::atomic_bool cancel{false};
        bool overrun = false;
    };

    // Waits on `cv` until notified or `deadline`; false once the deadline has passed.
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds deadline);
    void monitor();

    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_slotFreed;
    std::condition_variable m_monitorWake;
    int m_freeSlots;
    int m_waiting = 0;
    std::vector<Run*> m_active;
    std::optional<std::chrono::nanoseconds> m_monitorTarget; // what the monitor sleeps towards
    bool m_monitorIdle = false;
    bool m_stopping = false;
    std::thread m_monitor;
};

} // namespace veskaro
