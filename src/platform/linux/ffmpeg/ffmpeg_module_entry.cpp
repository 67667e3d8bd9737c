// SPDX-License-Identifier: MIT
// The entry points of the module "veskaro-ffmpeg.so" (see ffmpeg_module.h).
#include "platform/linux/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "platform/linux/ffmpeg/swr_audio_converter.h"

extern "C" Q_DECL_EXPORT veskaro::AudioFileDecoder* veskaroMakeAudioFileDecoder()
{
    return new veskaro::FfmpegAudioFileDecoder();
}

extern "C" Q_DECL_EXPORT veskaro::AudioConverterFactory* veskaroMakeAudioConverterFactory()
{
    return new veskaro::SwrAudioConverterFactory();
}
