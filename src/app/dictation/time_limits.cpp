// SPDX-License-Identifier: MIT
#include "app/dictation/time_limits.h"

#include <algorithm>
#include <cmath>


namespace veskaro {

// Converts limits in seconds into clock durations and remaining waits, and keeps the time of a
// first event under a lock.
Clock::Duration limitDuration(double seconds)
{
    // Written as a negation so that NaN, like zero and negative values, gives a zero duration.
    if (!(seconds > 0))
        return Clock::Duration(0);
    return Clock::Duration(static_cast<qint64>(std::floor(seconds * 1000.0)));
}

double secureFieldWaitSeconds(double sinceMicOpened)
{
    if (sinceMicOpened < 0)
        return 2.0;
    return std::max(2.0 - sinceMicOpened, 0.25);
}

void FirstBufferClock::mark()
{
    std::lock_guard lock(m_lock);
    if (!m_state)
        m_state = m_clock.now();
}

std::optional<QDateTime> FirstBufferClock::state() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

} // namespace veskaro
