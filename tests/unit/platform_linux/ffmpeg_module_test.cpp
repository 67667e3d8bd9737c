// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/linux/ffmpeg/ffmpeg_module.h"

namespace veskaro {
namespace {

// FFmpeg is not loaded at start: the first conversion loads the module, and
// what it makes works like the converter linked into the tests.
TEST(FfmpegModuleTest, TheModuleIsLoadedOnFirstUseOnly)
{
    EXPECT_FALSE(isFfmpegModuleLoaded());
    LazySwrAudioConverterFactory converters;
    LazyFfmpegAudioFileDecoder decoder;
    EXPECT_FALSE(isFfmpegModuleLoaded());

    auto converter = converters.make(AudioFormat::floatDeinterleaved(48000, 2), AudioFormat::int16Mono(16000));
    ASSERT_NE(converter, nullptr);
    EXPECT_TRUE(isFfmpegModuleLoaded());
    auto in = PcmBuffer::make(AudioFormat::floatDeinterleaved(48000, 2), 4800);
    ASSERT_TRUE(in);
    in->setFrameLength(4800);
    auto out = PcmBuffer::make(AudioFormat::int16Mono(16000), 4800);
    ASSERT_TRUE(out);
    EXPECT_TRUE(converter->convert(*in, *out));

    EXPECT_FALSE(decoder.open(QStringLiteral("/nonexistent/recording.wav")));
}

} // namespace
} // namespace veskaro
