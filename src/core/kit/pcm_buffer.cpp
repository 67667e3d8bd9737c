// SPDX-License-Identifier: MIT
#include "core/kit/pcm_buffer.h"

#include <algorithm>

namespace veskaro {

std::optional<PcmBuffer> PcmBuffer::make(const AudioFormat& format, qint64 frameCapacity)
{
    if (!format.isValid() || frameCapacity < 1 || frameCapacity > kMaxFrames)
        return std::nullopt;
    PcmBuffer b;
    b.m_format = format;
    b.m_capacity = frameCapacity;
    const int blocks = format.interleaved ? 1 : format.channels;
    const qint64 perBlock = frameCapacity * format.bytesPerSample() * (format.interleaved ? format.channels : 1);
    b.m_blocks.reserve(size_t(blocks));
    for (int i = 0; i < blocks; ++i)
        b.m_blocks.emplace_back(qsizetype(perBlock), '\0');
    return b;
}

void PcmBuffer::setFrameLength(qint64 frames)
{
    m_length = std::clamp<qint64>(frames, 0, m_capacity);
}

qint64 PcmBuffer::bytesPerBlock() const
{
    return m_length * m_format.bytesPerSample() * (m_format.interleaved ? m_format.channels : 1);
}

} // namespace veskaro
