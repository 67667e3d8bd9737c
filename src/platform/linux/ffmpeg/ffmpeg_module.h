// SPDX-License-Identifier: MIT
// FFmpeg (decoding of the files a user picks, resampling for uploads) pulls
// in more than a hundred libraries; the program loads it only when a file is
// first decoded or converted. It lives in the module "veskaro-ffmpeg.so"
// beside the program (or in ../lib/veskaro); these stand-ins load it on first
// use and pass every call on.
#pragma once

#include "core/platform/audio_converter.h"
#include "core/platform/audio_file_decoder.h"

namespace veskaro {

class LazyFfmpegAudioFileDecoder final : public AudioFileDecoder {
public:
    Expected<std::unique_ptr<AudioFileReader>, QString> open(const QString& path) override;
};

class LazySwrAudioConverterFactory final : public AudioConverterFactory {
public:
    std::unique_ptr<AudioConverter> make(const AudioFormat& from, const AudioFormat& to) override;
};

// Whether the module is loaded yet (for the start-up figures and tests).
[[nodiscard]] bool isFfmpegModuleLoaded();
// Loads the module now (blocking: call off the main thread), so that a cloud
// upload does not wait for it.
void loadFfmpegModule();

} // namespace veskaro
