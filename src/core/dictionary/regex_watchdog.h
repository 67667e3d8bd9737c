// SPDX-License-Identifier: MIT
// Runs one regular-expression job under a time budget on a small pool with a
// fixed number of slots. A caller waits a short while for a free slot (and
// gives up without running the job), then waits for the job until its budget
// runs out. An overrunning job is stopped for real: its cancellation flag,
// which the kit's Regex checks inside the ICU engine, is raised, and its slot
// is given back at once.
//
// Deadlines are read from the injected Clock; a clock that moves by itself
// only in tests calls wake() after each step so that waiting callers look at
// the time again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QThreadPool>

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
        Overrun,  // the budget ran out (or the engine's own limit hit); the job was stopped
    };

    explicit RegexWatchdog(const Clock& clock, int slots = kSlots);
    ~RegexWatchdog();
    RegexWatchdog(const RegexWatchdog&) = delete;
    RegexWatchdog& operator=(const RegexWatchdog&) = delete;

    // The job gets limits to pass to every Regex call it makes. It returns its
    // value, or a run error. `onExceeded` runs on the caller's thread after an
    // overrun, never after NoSlot.
    template <class T>
    std::optional<T> runWithinBudget(std::chrono::milliseconds budget, const std::function<void()>& onExceeded,
                                     std::function<Expected<T, RegexRunError>(const RegexLimits&)> job,
                                     Outcome* outcome = nullptr)
    {
        auto box = std::make_shared<std::optional<T>>();
        const Outcome o = run(budget, onExceeded, [box, job = std::move(job)](const RegexLimits& limits) -> std::optional<RegexRunError> {
            auto result = job(limits);
            if (!result)
                return std::optional<RegexRunError>(result.error());
            *box = std::move(result.value());
            return std::optional<RegexRunError>();
        });
        if (outcome)
            *outcome = o;
        return o == Outcome::Finished ? std::move(*box) : std::nullopt;
    }

    // Type-erased form: the job returns nothing on success, its error otherwise.
    Outcome run(std::chrono::milliseconds budget, const std::function<void()>& onExceeded,
                std::function<std::optional<RegexRunError>(const RegexLimits&)> job);

    // Wakes waiting callers so they compare their deadlines with the clock again.
    void wake();

    // Observations for tests and diagnostics.
    [[nodiscard]] int freeSlots() const;
    [[nodiscard]] int runningJobs() const;      // jobs whose code is still executing
    [[nodiscard]] int callersWaiting() const;   // callers inside run()

private:
    struct Run;
    // Waits until notified or `deadline`; false once the deadline has passed.
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds deadline);
    void releaseSlot(Run& run);

    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_freeSlots;
    int m_running = 0;
    int m_waiting = 0;
    QThreadPool m_pool;
};

} // namespace veskaro
