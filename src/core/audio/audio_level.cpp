// SPDX-License-Identifier: MIT
#include "core/audio/audio_level.h"

#include <cmath>

#include "core/kit/pcm_buffer.h"

namespace veskaro::AudioLevel {

namespace {
// Maps sound energy to the meter's 0…1 range. level() sums squares straight from a buffer and
// normalized() squares an RMS, so both end in this one decibel formula. A mean square of 0.25 has
// the root 0.5, about −6 dB, and gives roughly 0.88.
float fromMeanSquare(float meanSquare)
{
    // Written as a negation so that NaN also gives 0, and log10 never sees zero.
    if (!(meanSquare > 0))
        return 0;
    const float v = (20.0f * std::log10(std::sqrt(meanSquare)) + 50.0f) / 50.0f;
    if (v < 0)
        return 0;
    return v >= 1 ? 1 : v;
}
} // namespace

float rms(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    float sum = 0;
    for (const float s : samples)
        sum += s * s;
    return std::sqrt(sum / float(samples.size()));
}

float normalized(float rms)
{
    if (!(rms > 0))
        return 0;
    return fromMeanSquare(rms * rms);
}

float level(const PcmBuffer& buffer)
{
    const qint64 n = buffer.frameLength();
    if (n <= 0)
        return 0;
    const AudioFormat& f = buffer.format();
    // Interleaved buffers step over the other channels' samples.
    const qint64 stride = f.interleaved ? f.channels : 1;
    float sum = 0;
    if (f.sampleFormat == SampleFormat::Float32) {
        const float* s = buffer.floatChannel(0);
        for (qint64 i = 0; i < n; ++i) {
            const float v = s[i * stride];
            sum += v * v;
        }
    } else {
        const std::int16_t* s = buffer.int16Samples(0);
        for (qint64 i = 0; i < n; ++i) {
            // The lowest sample, −32768, lands just beyond −1; the clamp in fromMeanSquare keeps
            // the level at 1.
            const float v = float(s[i * stride]) / 32767.0f;
            sum += v * v;
        }
    }
    return fromMeanSquare(sum / float(n));
}

} // namespace veskaro::AudioLevel
