// SPDX-License-Identifier: MIT
#include "core/audio/tap_relay.h"

#include <cstring>

namespace veskaro {

std::optional<PcmBuffer> TapRelay::copyBuffer(const PcmBuffer& buffer)
{
    if (buffer.frameLength() <= 0)
        return std::nullopt;
    auto copy = PcmBuffer::make(buffer.format(), buffer.frameLength());
    if (!copy)
        return std::nullopt;
    copy->setFrameLength(buffer.frameLength());
    if (copy->blockCount() != buffer.blockCount())
        return std::nullopt;
    const qint64 bytes = copy->bytesPerBlock();
    for (int i = 0; i < copy->blockCount(); ++i)
        std::memcpy(copy->block(i), buffer.block(i), size_t(bytes));
    return copy;
}

void TapRelay::feed(const PcmBuffer& buffer)
{
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return;
        if (!m_sink) {
            if (auto copy = copyBuffer(buffer)) {
                m_backlog.push_back(std::move(*copy));
                if (m_backlog.size() > size_t(kMaxBacklog))
                    m_backlog.pop_front();
            }
            return;
        }
        sink = m_sink;
    }
    (*sink)(buffer);
}

void TapRelay::attach(Sink sink)
{
    // The kept buffers go to the consumer outside the lock, so the audio
    // thread never waits on a slow consumer; what it feeds meanwhile is kept
    // and handed over in the next round, and the sink is installed only once
    // nothing is left over, so no buffer overtakes another.
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_closed)
            return;
        if (m_backlog.empty()) {
            m_sink = std::make_shared<Sink>(std::move(sink));
            return;
        }
        std::deque<PcmBuffer> round;
        round.swap(m_backlog);
        lock.unlock();
        for (const PcmBuffer& b : round)
            sink(b);
        lock.lock();
    }
}

void TapRelay::close()
{
    std::deque<PcmBuffer> dropped;
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        sink = std::move(m_sink);
        dropped.swap(m_backlog);
    }
}

} // namespace veskaro
