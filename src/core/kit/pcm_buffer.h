// SPDX-License-Identifier: MIT
// A block of PCM samples with its format, a capacity in frames and the number
// of frames actually held. Interleaved formats keep one data block,
// deinterleaved ones one block per channel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>

#include "core/kit/audio_format.h"

namespace veskaro {

class PcmBuffer {
public:
    // Largest buffer we make: a minute of 8-channel audio at 384 kHz is far below.
    static constexpr qint64 kMaxFrames = qint64(1) << 28;

    // Nothing for an invalid format or a capacity outside 1 … kMaxFrames.
    [[nodiscard]] static std::optional<PcmBuffer> make(const AudioFormat& format, qint64 frameCapacity);

    [[nodiscard]] const AudioFormat& format() const { return m_format; }
    [[nodiscard]] qint64 frameCapacity() const { return m_capacity; }
    [[nodiscard]] qint64 frameLength() const { return m_length; }
    // Clamped to 0 … capacity.
    void setFrameLength(qint64 frames);

    // Data blocks: one when interleaved, one per channel otherwise; each holds
    // the whole capacity, zero-filled when made.
    [[nodiscard]] int blockCount() const { return int(m_blocks.size()); }
    [[nodiscard]] char* block(int i) { return m_blocks[size_t(i)].data(); }
    [[nodiscard]] const char* block(int i) const { return m_blocks[size_t(i)].constData(); }
    // Bytes of the frames held, per block.
    [[nodiscard]] qint64 bytesPerBlock() const;

    [[nodiscard]] float* floatChannel(int c) { return reinterpret_cast<float*>(block(c)); }
    [[nodiscard]] const float* floatChannel(int c) const { return reinterpret_cast<const float*>(block(c)); }
    [[nodiscard]] std::int16_t* int16Samples(int i = 0) { return reinterpret_cast<std::int16_t*>(block(i)); }
    [[nodiscard]] const std::int16_t* int16Samples(int i = 0) const
    {
        return reinterpret_cast<const std::int16_t*>(block(i));
    }

private:
    PcmBuffer() = default;
    AudioFormat m_format;
    qint64 m_capacity = 0;
    qint64 m_length = 0;
    std::vector<QByteArray> m_blocks;
};

} // namespace veskaro
