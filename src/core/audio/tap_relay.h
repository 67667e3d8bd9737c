// SPDX-License-Identifier: MIT
// Bridges the gap between the microphone starting and the recogniser that
// will consume it being ready. Buffers fed before a consumer is attached are
// kept as independent copies (the capture reuses its memory), at most 256,
// oldest dropped first; attach() hands them over oldest first, and from then
// on every buffer goes straight through without a copy. After close()
// everything is dropped. One relay serves one recording start.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "core/kit/pcm_buffer.h"

namespace veskaro {

class TapRelay {
public:
    using Sink = std::function<void(const PcmBuffer&)>;
    static constexpr int kMaxBacklog = 256;

    // Audio thread. With a sink attached, the sink is called outside the lock.
    void feed(const PcmBuffer& buffer);
    // Main thread. Hands the kept buffers over oldest first, then installs the
    // sink (replacing an earlier one); nothing fed meanwhile overtakes them.
    void attach(Sink sink);
    void close();

    // An independent copy holding exactly the frames of `buffer`; none for an
    // empty buffer.
    [[nodiscard]] static std::optional<PcmBuffer> copyBuffer(const PcmBuffer& buffer);

private:
    std::mutex m_lock;
    std::shared_ptr<Sink> m_sink;
    std::deque<PcmBuffer> m_backlog;
    bool m_closed = false;
};

} // namespace veskaro
