// SPDX-License-Identifier: MIT
// The 0…1 meter level of a buffer of samples, linear in decibels: −50 dBFS
// and below give 0, full scale gives 1. An RMS of 0.1 (−20 dBFS) gives 0.6.
// Only the first channel counts. Runs on the audio thread for every buffer:
// no allocation.
#pragma once

#include <span>

namespace veskaro {

class PcmBuffer;

namespace AudioLevel {

// Root mean square; 0 for no samples.
[[nodiscard]] float rms(std::span<const float> samples);
// 0 for a value that is not above 0, else (20·log10(v) + 50) / 50 clamped to 0…1.
[[nodiscard]] float normalized(float rms);
// The level of the buffer's first channel; 16-bit samples count as v / 32767.
[[nodiscard]] float level(const PcmBuffer& buffer);

} // namespace AudioLevel
} // namespace veskaro
