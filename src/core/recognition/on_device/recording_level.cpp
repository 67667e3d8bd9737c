// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/recording_level.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veskaro::RecordingLevel {

namespace {

constexpr double kFrameSeconds = 0.03;
constexpr double kHighPassHz = 100;
constexpr size_t kFewestFrames = 10;
// Speech at a working microphone is -35 to -10 dBFS.
constexpr double kQuietestSpeechDb = -55;
// Between the loud and the quiet frames of speech lie 20 dB and more.
constexpr double kSteadySpreadDb = 6;

} // namespace

bool heardNothing(std::span<const float> samples, int sampleRate)
{
    const auto frameLength = size_t(kFrameSeconds * sampleRate);
    if (frameLength == 0 || samples.size() < kFewestFrames * frameLength)
        return false;
    // One-pole high-pass, as vad_simple's: the hum and the DC offset of a
    // cheap microphone are no voice.
    const double rc = 1.0 / (2.0 * M_PI * kHighPassHz);
    const double alpha = rc / (rc + 1.0 / sampleRate);
    double previousIn = samples[0];
    double previousOut = 0;
    std::vector<double> levels;
    levels.reserve(samples.size() / frameLength);
    double energy = 0;
    size_t inFrame = 0;
    for (const float sample : samples) {
        const double out = alpha * (previousOut + sample - previousIn);
        previousIn = sample;
        previousOut = out;
        energy += out * out;
        if (++inFrame == frameLength) {
            levels.push_back(10.0 * std::log10(energy / double(frameLength) + 1e-12));
            energy = 0;
            inFrame = 0;
        }
    }
    std::sort(levels.begin(), levels.end());
    const double loud = levels[levels.size() * 95 / 100];
    const double quiet = levels[levels.size() * 10 / 100];
    return loud < kQuietestSpeechDb || loud - quiet < kSteadySpreadDb;
}

} // namespace veskaro::RecordingLevel
