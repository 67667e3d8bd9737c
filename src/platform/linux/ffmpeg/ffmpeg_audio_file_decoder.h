// SPDX-License-Identifier: MIT
// Audio files through FFmpeg (libavformat, libavcodec): any container and
// codec FFmpeg reads, delivered as 32-bit float, one block per channel.
#pragma once

#include "core/platform/audio_file_decoder.h"

namespace veskaro {

class FfmpegAudioFileDecoder final : public AudioFileDecoder {
public:
    Expected<std::unique_ptr<AudioFileReader>, QString> open(const QString& path) override;
};

} // namespace veskaro
