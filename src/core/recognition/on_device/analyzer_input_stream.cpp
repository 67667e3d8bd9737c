// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/analyzer_input_stream.h"

namespace veskaro {

// Passes audio buffers from a producer to a consumer through a bounded queue guarded by one mutex.
// yield and finish change the state under the lock, then call a copy of the callback after
// releasing it, so the callback can call next without deadlocking. Buffers still pending at finish
// can be taken until isDrained turns true.
AnalyzerInputStream::YieldResult AnalyzerInputStream::yield(PcmBuffer buffer)
{
    std::function<void()> notify;
    YieldResult result = YieldResult::Enqueued;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return YieldResult::Terminated;
        if (int(m_pending.size()) >= m_capacity) {
            m_pending.pop_front();
            result = YieldResult::DroppedOldest;
        }
        m_pending.push_back(std::move(buffer));
        notify = m_onAvailable;
    }
    if (notify)
        notify();
    return result;
}

void AnalyzerInputStream::finish()
{
    std::function<void()> notify;
    {
        std::lock_guard lock(m_mutex);
        // A repeated finish returns here, so the end is announced once.
        if (m_finished)
            return;
        m_finished = true;
        notify = m_onAvailable;
    }
    if (notify)
        notify();
}

std::optional<PcmBuffer> AnalyzerInputStream::next()
{
    std::lock_guard lock(m_mutex);
    // Empty means "nothing now", not the end; isDrained tells the two apart.
    if (m_pending.empty())
        return std::nullopt;
    PcmBuffer b = std::move(m_pending.front());
    m_pending.pop_front();
    return b;
}

bool AnalyzerInputStream::isDrained() const
{
    std::lock_guard lock(m_mutex);
    return m_finished && m_pending.empty();
}

bool AnalyzerInputStream::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void AnalyzerInputStream::setOnAvailable(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_onAvailable = std::move(callback);
}

} // namespace veskaro
