// SPDX-License-Identifier: MIT
// Reading the audio files a user may pick or the recorder wrote (WAV, FLAC,
// m4a, mp3, ogg …) as 32-bit float samples at the file's own rate and channel
// count, one block per channel.
#pragma once

#include <memory>

#include <QString>

#include "core/kit/audio_format.h"
#include "core/kit/pcm_buffer.h"
#include "core/kit/expected.h"

namespace veskaro {

class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    // floatDeinterleaved at the file's rate and channel count.
    [[nodiscard]] virtual AudioFormat processingFormat() const = 0;
    // The file's length in frames as its container states it; for compressed
    // formats this can be an estimate.
    [[nodiscard]] virtual qint64 lengthInFrames() const = 0;
    [[nodiscard]] virtual qint64 framePosition() const = 0;

    // Reads up to output's capacity frames into `output` (in processingFormat)
    // and sets its frame length; 0 frames at the end of the audio. False on a
    // read or decoding error.
    [[nodiscard]] virtual bool read(PcmBuffer& output) = 0;
};

class AudioFileDecoder {
public:
    virtual ~AudioFileDecoder() = default;
    // Fails with a log-safe reason (no path) when the file is not readable audio.
    [[nodiscard]] virtual Expected<std::unique_ptr<AudioFileReader>, QString> open(const QString& path) = 0;
};

} // namespace veskaro
