// SPDX-License-Identifier: MIT
#include "core/dictionary/regex_watchdog.h"

#include <algorithm>

namespace veskaro {

// Callers run their jobs on their own threads through run(), which takes a slot, registers a
// stack-held Run in m_active and undoes both when the job returns. One monitor thread sleeps
// towards the earliest deadline among those runs and raises the cancel flag of each one past it.
// m_mutex guards the slot count, the run list and the monitor's sleep state, and both condition
// variables wait under it. m_monitor is declared last, so the thread starts only once the members
// it reads exist.
RegexWatchdog::RegexWatchdog(const Clock& clock, int slots)
    : m_clock(clock), m_freeSlots(slots), m_monitor([this] { monitor(); })
{
}

RegexWatchdog::~RegexWatchdog()
{
    {
        // Set under the mutex, so the monitor cannot see m_stopping as false and then miss the
        // notification before it sleeps.
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_monitorWake.notify_all();
    m_monitor.join();
}

bool RegexWatchdog::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                              std::chrono::nanoseconds deadline)
{
    const auto remaining = deadline - m_clock.monotonic();
    if (remaining <= std::chrono::nanoseconds(0))
        return false;
    // Returns on a notification, a timeout or a spurious wake-up, so true only means "look again";
    // callers loop on their own condition.
    cv.wait_for(lock, remaining);
    return true;
}

void RegexWatchdog::monitor()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        std::optional<std::chrono::nanoseconds> earliest;
        for (const Run* run : m_active)
            if (!run->overrun && (!earliest || run->deadline < *earliest))
                earliest = run->deadline;
        if (!earliest) {
            m_monitorIdle = true;
            m_monitorTarget.reset();
            m_monitorWake.wait(lock);
            m_monitorIdle = false;
            continue;
        }
        if (m_clock.monotonic() >= *earliest) {
            const auto now = m_clock.monotonic();
            for (Run* run : m_active) {
                if (!run->overrun && run->deadline <= now) {
                    // A marked run drops out of the search for the earliest deadline; otherwise
                    // the loop would spin on it until its job returned.
                    run->overrun = true;
                    run->cancel.store(true);
                    run->cancel.notify_all();
                }
            }
            continue;
        }
        m_monitorTarget = earliest;
        waitUntil(m_monitorWake, lock, *earliest);
    }
}

RegexWatchdog::Outcome RegexWatchdog::run(std::chrono::milliseconds budget, const std::function<void()>& onExceeded,
                                          const std::function<std::optional<RegexRunError>(const RegexLimits&)>& job)
{
    Run run;
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        // Fixed once, so repeated wake-ups do not stretch the wait.
        const auto slotDeadline = m_clock.monotonic() + std::chrono::nanoseconds(kSlotWait);
        while (m_freeSlots == 0 && waitUntil(m_slotFreed, lock, slotDeadline)) {
        }
        if (m_freeSlots == 0) {
            --m_waiting;
            return Outcome::NoSlot;
        }
        --m_freeSlots;
        // The budget starts once the slot is taken: 60 ms of waiting cost a 50 ms budget nothing.
        run.deadline = m_clock.monotonic() + std::chrono::nanoseconds(budget);
        m_active.push_back(&run);
        // The monitor needs telling only when it would otherwise sleep past
        // this deadline; one rule after another it never does.
        if (m_monitorIdle || (m_monitorTarget && run.deadline < *m_monitorTarget))
            m_monitorWake.notify_one();
    }

    // The engine's own limit is a backstop in case the monitor is late; the
    // monitor's flag, on the injected clock, normally comes first.
    const std::optional<RegexRunError> error = job(RegexLimits{budget * 2, &run.cancel});

    bool overrun = false;
    {
        std::lock_guard guard(m_mutex);
        // The Run lives on this stack frame, so its pointer must leave the list before the
        // function returns.
        m_active.erase(std::find(m_active.begin(), m_active.end(), &run));
        // A job that returned a value after being flagged still counts as an overrun.
        overrun = run.overrun || (error && *error == RegexRunError::TimedOut);
        ++m_freeSlots;
        --m_waiting;
    }
    m_slotFreed.notify_one();
    if (overrun) {
        // The mutex is released and the slot given back by now, so the callback may itself use the
        // watchdog.
        if (onExceeded)
            onExceeded();
        return Outcome::Overrun;
    }
    return error ? Outcome::Failed : Outcome::Finished;
}

void RegexWatchdog::wake()
{
    std::lock_guard guard(m_mutex);
    m_slotFreed.notify_all();
    m_monitorWake.notify_all();
}

int RegexWatchdog::freeSlots() const
{
    std::lock_guard guard(m_mutex);
    return m_freeSlots;
}

int RegexWatchdog::runningJobs() const
{
    std::lock_guard guard(m_mutex);
    return int(m_active.size());
}

int RegexWatchdog::callersWaiting() const
{
    std::lock_guard guard(m_mutex);
    return m_waiting;
}

} // namespace veskaro
