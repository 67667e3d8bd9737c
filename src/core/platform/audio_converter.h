// SPDX-License-Identifier: MIT
// Sample-format, channel and rate conversion between two PCM formats, with
// resampling state kept from one buffer to the next so that a stream can be
// converted piece by piece without clicks at the seams.
#pragma once

#include <memory>

#include "core/kit/audio_format.h"
#include "core/kit/pcm_buffer.h"

namespace veskaro {

class AudioConverter {
public:
    virtual ~AudioConverter() = default;

    [[nodiscard]] virtual const AudioFormat& inputFormat() const = 0;
    [[nodiscard]] virtual const AudioFormat& outputFormat() const = 0;

    // Converts `input` (in inputFormat) into `output` (in outputFormat), from its
    // first frame, and sets output's frame length. Samples that do not fit, and
    // the resampler's look-ahead, stay inside for the next call. False on error.
    [[nodiscard]] virtual bool convert(const PcmBuffer& input, PcmBuffer& output) = 0;
    // End of stream: writes what the converter still holds into `output`.
    [[nodiscard]] virtual bool flush(PcmBuffer& output) = 0;
};

class AudioConverterFactory {
public:
    virtual ~AudioConverterFactory() = default;
    // Nothing when the conversion is not available.
    [[nodiscard]] virtual std::unique_ptr<AudioConverter> make(const AudioFormat& from, const AudioFormat& to) = 0;
};

} // namespace veskaro
