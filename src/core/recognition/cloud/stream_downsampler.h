// SPDX-License-Identifier: MIT
// Turns microphone buffers, one at a time as they arrive, into the realtime
// session's audio: 16 kHz mono signed 16-bit little-endian bytes without a
// header. The converter keeps its resampling state between buffers, so that
// consecutive buffers form one continuous stream; drain() flushes what it
// still holds at the end.
//
//   48 kHz mono, 4,800 frames  → about 1,600 samples (3,200 bytes)
//   two channels x and −x      → silence
// A buffer in any format other than the first one's is not converted.
#pragma once

#include <memory>
#include <optional>

#include <QByteArray>

#include "core/kit/audio_format.h"
#include "core/kit/pcm_buffer.h"

namespace veskaro {

class AudioConverter;
class AudioConverterFactory;

class StreamDownsampler {
public:
    // Nothing unless the input is 32-bit float, deinterleaved, with a rate and
    // channels, and the converter can be made.
    [[nodiscard]] static std::unique_ptr<StreamDownsampler> make(const AudioFormat& inputFormat,
                                                                 AudioConverterFactory& converters);
    ~StreamDownsampler();

    [[nodiscard]] const AudioFormat& inputFormat() const { return m_inputFormat; }
    // Nothing for a buffer in another format, an empty one, or a failed conversion.
    [[nodiscard]] std::optional<QByteArray> convert(const PcmBuffer& buffer);
    // Called once after the last convert(); nothing when the converter held nothing.
    [[nodiscard]] std::optional<QByteArray> drain();

private:
    StreamDownsampler(AudioFormat input, AudioFormat mono, std::unique_ptr<AudioConverter> converter);
    static std::optional<QByteArray> pcmData(const PcmBuffer& buffer);

    AudioFormat m_inputFormat;
    AudioFormat m_monoFormat;
    std::unique_ptr<AudioConverter> m_converter;
};

} // namespace veskaro
