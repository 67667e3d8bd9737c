// SPDX-License-Identifier: MIT
#include "core/recognition/models/transfer_rate.h"

#include <algorithm>

#include <cmath>

namespace veskaro {

// Keeps timed running totals in a queue and takes the speed from its oldest and newest entries, so
// only bytes counted between those two matter. secondsLeft builds on bytesPerSecond and gives
// nothing whenever that does.
void TransferRate::add(std::chrono::nanoseconds at, qint64 totalBytes)
{
    m_samples.push_back({at, totalBytes});
    // Keep one sample older than the window, so the window is always covered.
    while (m_samples.size() > 2 && at - m_samples[1].at >= kWindow)
        m_samples.pop_front();
}

std::optional<double> TransferRate::bytesPerSecond() const
{
    if (m_samples.size() < 2)
        return std::nullopt;
    const auto span = m_samples.back().at - m_samples.front().at;
    if (span < kMinimumSpan)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(span).count();
    return double(m_samples.back().bytes - m_samples.front().bytes) / seconds;
}

std::optional<qint64> TransferRate::secondsLeft(qint64 remainingBytes) const
{
    const auto speed = bytesPerSecond();
    if (!speed || *speed <= 0)
        return std::nullopt;
    // 1000 bytes left at 300 bytes per second is 3.33, given as 4; a negative remainder counts as
    // 0.
    return qint64(std::ceil(double(std::max<qint64>(remainingBytes, 0)) / *speed));
}

} // namespace veskaro
