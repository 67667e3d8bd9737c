// SPDX-License-Identifier: MIT
// The audio a live recogniser reads: buffers yielded by the microphone's
// thread and taken by the analyzer. It keeps only the newest `capacity`
// pending buffers, so an analyzer that falls behind loses the oldest audio
// instead of holding the recording thread. Once finished, further buffers
// are discarded.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "core/kit/pcm_buffer.h"

namespace veskaro {

class AnalyzerInputStream {
public:
    enum class YieldResult { Enqueued, DroppedOldest, Terminated };

    explicit AnalyzerInputStream(int capacity = 256) : m_capacity(capacity) {}

    // Producer side, any thread.
    YieldResult yield(PcmBuffer buffer);
    void finish();

    // Consumer side. Nothing when no buffer is pending.
    [[nodiscard]] std::optional<PcmBuffer> next();
    // Finished and every buffer taken.
    [[nodiscard]] bool isDrained() const;
    [[nodiscard]] bool isFinished() const;
    // Called on the producer's thread after each accepted buffer and at finish.
    void setOnAvailable(std::function<void()> callback);

private:
    const int m_capacity;
    mutable std::mutex m_mutex;
    std::deque<PcmBuffer> m_pending;
    bool m_finished = false;
    std::function<void()> m_onAvailable;
};

} // namespace veskaro
