// SPDX-License-Identifier: MIT
// The shape of PCM samples: what a microphone delivers, what a file decodes
// to, what a recogniser wants. Two buffers can be handed on unchanged only
// when their formats are equal.
#pragma once

#include <QtGlobal>

namespace veskaro {

enum class SampleFormat { Float32, Int16 };

struct AudioFormat {
    SampleFormat sampleFormat = SampleFormat::Float32;
    double sampleRate = 0;
    int channels = 0;
    // Interleaved: one block with the channels' samples alternating.
    // Deinterleaved: one block per channel.
    bool interleaved = false;

    [[nodiscard]] int bytesPerSample() const { return sampleFormat == SampleFormat::Int16 ? 2 : 4; }
    [[nodiscard]] bool isValid() const { return sampleRate > 0 && channels >= 1 && channels <= 64; }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;

    // The format recognisers and the cloud payload use: 16-bit mono, interleaved.
    [[nodiscard]] static AudioFormat int16Mono(double rate) { return {SampleFormat::Int16, rate, 1, true}; }
    // The format files decode to: 32-bit float, one block per channel.
    [[nodiscard]] static AudioFormat floatDeinterleaved(double rate, int channels)
    {
        return {SampleFormat::Float32, rate, channels, false};
    }
};

} // namespace veskaro
