// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/audio/audio_level.h"
#include "core/kit/pcm_buffer.h"

namespace veskaro {
namespace {

// Checks how signal strength maps onto a meter from 0 to 1, for float and 16-bit buffers and for
// the plain number functions beneath. The inputs are square waves or constants, whose RMS equals
// their amplitude, so the expected level follows directly as (dBFS + 50) / 50, held between 0 and
// 1. Further channels are filled with a loud constant, so a level that mixed them in would miss
// the expected value.
PcmBuffer floatBuffer(const std::vector<float>& firstChannel, int channels = 1, bool interleaved = false,
                      float otherChannels = 0.9f)
{
    const AudioFormat f{SampleFormat::Float32, 48000, channels, interleaved};
    // Room for at least one frame even when there are no samples; the length set next still makes
    // the buffer empty.
    auto b = PcmBuffer::make(f, std::max<qint64>(1, qint64(firstChannel.size())));
    b->setFrameLength(qint64(firstChannel.size()));
    for (size_t i = 0; i < firstChannel.size(); ++i) {
        for (int c = 0; c < channels; ++c) {
            const float v = c == 0 ? firstChannel[i] : otherChannels;
            // Interleaved samples share one plane: with two channels, frame 3 of channel 1 is at
            // index 3 * 2 + 1 = 7.
            if (interleaved)
                b->floatChannel(0)[i * size_t(channels) + size_t(c)] = v;
            else
                b->floatChannel(c)[i] = v;
        }
    }
    return std::move(*b);
}

std::vector<float> square(float amplitude, int n = 480)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = (i / 10) % 2 ? amplitude : -amplitude;
    return v;
}

TEST(AudioLevelTest, MapsDecibelsLinearlyOntoTheMeter)
{
    struct Row {
        const char* name;
        PcmBuffer buffer;
        float expected;
    };
    // An RMS of 0.1 is -20 dBFS and gives (-20 + 50) / 50 = 0.6. The amplitude 0.00316228 is
    // 10^(-50/20), exactly where the scale begins.
    const std::vector<Row> rows{
        {"empty buffer", floatBuffer({}), 0},
        {"silence", floatBuffer(std::vector<float>(480, 0.0f)), 0},
        {"full-scale square", floatBuffer(square(1.0f)), 1},
        {"above full scale is clamped", floatBuffer(square(2.0f)), 1},
        {"RMS 0.1 is -20 dBFS", floatBuffer(square(0.1f)), 0.6f},
        {"-50 dBFS is the floor", floatBuffer(square(0.00316228f)), 0},
        {"RMS 0.01 is -40 dBFS", floatBuffer(square(0.01f)), 0.2f},
        // Only the first channel counts, laid out either way.
        {"second channel ignored, deinterleaved", floatBuffer(square(0.1f), 2, false), 0.6f},
        {"second channel ignored, interleaved", floatBuffer(square(0.1f), 2, true), 0.6f},
        {"loud second channel over a silent first", floatBuffer(std::vector<float>(480, 0.0f), 2, true), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(AudioLevel::level(row.buffer), row.expected, 1e-4);
    }
}

TEST(AudioLevelTest, SixteenBitSamplesCountAgainst32767)
{
    const AudioFormat f = AudioFormat::int16Mono(16000);
    auto b = PcmBuffer::make(f, 100);
    b->setFrameLength(100);
    std::fill(b->int16Samples(), b->int16Samples() + 100, std::int16_t(32767));
    EXPECT_FLOAT_EQ(AudioLevel::level(*b), 1.0f);
    // 3277 / 32767 is 0.10001, a trace above -20 dBFS, so the comparison needs a tolerance.
    std::fill(b->int16Samples(), b->int16Samples() + 100, std::int16_t(3277)); // ~0.1
    EXPECT_NEAR(AudioLevel::level(*b), 0.6f, 1e-3);
}

TEST(AudioLevelTest, RmsAndNormalisedAgreeWithTheBufferLevel)
{
    const auto samples = square(0.1f);
    EXPECT_NEAR(AudioLevel::rms(samples), 0.1f, 1e-6);
    EXPECT_EQ(AudioLevel::rms({}), 0.0f);
    EXPECT_NEAR(AudioLevel::normalized(0.1f), 0.6f, 1e-5);
    // Zero and negative values have no finite logarithm, and NaN would spread through the sum; the
    // meter has to show 0 for all three.
    EXPECT_EQ(AudioLevel::normalized(0), 0.0f);
    EXPECT_EQ(AudioLevel::normalized(-1), 0.0f);
    EXPECT_EQ(AudioLevel::normalized(std::nanf("")), 0.0f);
}

} // namespace
} // namespace veskaro
