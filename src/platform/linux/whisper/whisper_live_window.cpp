// SPDX-License-Identifier: MIT
#include "platform/linux/whisper/whisper_live_window.h"

#include <algorithm>
#include <limits>

namespace veskaro {

namespace {

// 20 ms at 16 kHz: short enough to find the gap between two words.
constexpr size_t kFrame = 320;

// The start of the quietest frame in [from, to).
size_t quietest(std::span<const float> audio, size_t from, size_t to)
{
    size_t best = from;
    double bestEnergy = std::numeric_limits<double>::max();
    for (size_t at = from; at + kFrame <= to; at += kFrame) {
        double energy = 0;
        for (size_t i = at; i < at + kFrame; ++i)
            energy += double(audio[i]) * double(audio[i]);
        // Later frames win ties, so that as much as possible is kept.
        if (energy <= bestEnergy) {
            bestEnergy = energy;
            best = at;
        }
    }
    return best;
}

} // namespace

WhisperLiveWindow::WhisperLiveWindow(size_t windowSamples) : m_window(std::max(windowSamples, 4 * kFrame)) {}

WhisperLiveWindow::Look WhisperLiveWindow::plan(std::span<const float> audio) const
{
    const size_t end = audio.size();
    Look look{.keep = std::nullopt, .tail = {m_boundary, end}};
    if (end - m_boundary <= m_window)
        return look;
    // The new boundary lies in the tail's later half, leaving at least a
    // quarter window after it, so the next tail starts with some context
    // and the next move is a while away.
    const size_t from = m_boundary + m_window / 2;
    const size_t to = end - m_window / 4;
    const size_t boundary = quietest(audio, from, std::max(to, from + kFrame));
    look.keep = Span{m_boundary, boundary};
    look.tail = Span{boundary, end};
    return look;
}

void WhisperLiveWindow::keep(const Span& span, const QString& text)
{
    if (span.from != m_boundary || span.to <= span.from)
        return;
    m_kept += text;
    m_boundary = span.to;
}

} // namespace veskaro
