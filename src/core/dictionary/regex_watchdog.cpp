// SPDX-License-Identifier: MIT
#include "core/dictionary/regex_watchdog.h"

namespace veskaro {

struct RegexWatchdog::Run {
    std::atomic_bool cancel{false};
    bool done = false;
    bool slotReleased = false;
    std::optional<RegexRunError> error;
};

RegexWatchdog::RegexWatchdog(const Clock& clock, int slots) : m_clock(clock), m_freeSlots(slots)
{
    // More threads than slots: a job that was just stopped may need a moment
    // to leave the engine, and must not delay the job that took its slot.
    m_pool.setMaxThreadCount(slots * 2);
    m_pool.setExpiryTimeout(30'000);
}

RegexWatchdog::~RegexWatchdog()
{
    m_pool.waitForDone();
}

bool RegexWatchdog::waitUntil(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds deadline)
{
    const auto remaining = deadline - m_clock.monotonic();
    if (remaining <= std::chrono::nanoseconds(0))
        return false;
    m_changed.wait_for(lock, remaining);
    return true;
}

void RegexWatchdog::releaseSlot(Run& run)
{
    if (run.slotReleased)
        return;
    run.slotReleased = true;
    ++m_freeSlots;
    m_changed.notify_all();
}

RegexWatchdog::Outcome RegexWatchdog::run(std::chrono::milliseconds budget, const std::function<void()>& onExceeded,
                                          std::function<std::optional<RegexRunError>(const RegexLimits&)> job)
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    const auto slotDeadline = m_clock.monotonic() + std::chrono::nanoseconds(kSlotWait);
    while (m_freeSlots == 0 && waitUntil(lock, slotDeadline)) {
    }
    if (m_freeSlots == 0) {
        --m_waiting;
        m_changed.notify_all();
        return Outcome::NoSlot;
    }
    --m_freeSlots;
    ++m_running;
    // The deadline is taken before the hand-over, so a job that has started
    // always has its caller's deadline fixed.
    const auto deadline = m_clock.monotonic() + std::chrono::nanoseconds(budget);
    auto run = std::make_shared<Run>();
    lock.unlock();

    m_pool.start([this, run, budget, job = std::move(job)] {
        // The engine's own limit is a backstop in case no caller is left to
        // raise the flag; the caller's deadline normally comes first.
        const RegexLimits limits{budget * 2, &run->cancel};
        const std::optional<RegexRunError> error = job(limits);
        std::lock_guard guard(m_mutex);
        run->done = true;
        run->error = error;
        releaseSlot(*run);
        --m_running;
        m_changed.notify_all();
    });

    lock.lock();
    while (!run->done && waitUntil(lock, deadline)) {
    }
    --m_waiting;
    if (run->done) {
        const auto error = run->error;
        lock.unlock();
        if (!error)
            return Outcome::Finished;
        if (*error == RegexRunError::TimedOut) {
            if (onExceeded)
                onExceeded();
            return Outcome::Overrun;
        }
        return Outcome::Failed;
    }
    run->cancel.store(true);
    run->cancel.notify_all();
    releaseSlot(*run);
    lock.unlock();
    if (onExceeded)
        onExceeded();
    return Outcome::Overrun;
}

void RegexWatchdog::wake()
{
    std::lock_guard guard(m_mutex);
    m_changed.notify_all();
}

int RegexWatchdog::freeSlots() const
{
    std::lock_guard guard(m_mutex);
    return m_freeSlots;
}

int RegexWatchdog::runningJobs() const
{
    std::lock_guard guard(m_mutex);
    return m_running;
}

int RegexWatchdog::callersWaiting() const
{
    std::lock_guard guard(m_mutex);
    return m_waiting;
}

} // namespace veskaro
