// SPDX-License-Identifier: MIT
#include "platform/linux/ffmpeg/swr_audio_converter.h"

#include <climits>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace veskaro {

namespace {

AVSampleFormat avFormatOf(const AudioFormat& f)
{
    if (f.sampleFormat == SampleFormat::Float32)
        return f.interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    return f.interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
}

bool rateFits(double rate)
{
    return rate >= 1 && rate <= double(INT_MAX) && rate == double(int(rate));
}

class SwrAudioConverter final : public AudioConverter {
public:
    SwrAudioConverter(SwrContext* ctx, AudioFormat from, AudioFormat to) : m_ctx(ctx), m_from(from), m_to(to) {}
    ~SwrAudioConverter() override { swr_free(&m_ctx); }

    const AudioFormat& inputFormat() const override { return m_from; }
    const AudioFormat& outputFormat() const override { return m_to; }

    bool convert(const PcmBuffer& input, PcmBuffer& output) override
    {
        if (!(input.format() == m_from) || !(output.format() == m_to) || input.frameLength() > INT_MAX)
            return false;
        std::vector<const uint8_t*> in(size_t(input.blockCount()));
        for (int i = 0; i < input.blockCount(); ++i)
            in[size_t(i)] = reinterpret_cast<const uint8_t*>(input.block(i));
        return run(in.data(), int(input.frameLength()), output);
    }

    bool flush(PcmBuffer& output) override
    {
        if (!(output.format() == m_to))
            return false;
        return run(nullptr, 0, output);
    }

private:
    bool run(const uint8_t** in, int inFrames, PcmBuffer& output)
    {
        std::vector<uint8_t*> out(size_t(output.blockCount()));
        for (int i = 0; i < output.blockCount(); ++i)
            out[size_t(i)] = reinterpret_cast<uint8_t*>(output.block(i));
        const int capacity = int(std::min<qint64>(output.frameCapacity(), INT_MAX));
        const int n = swr_convert(m_ctx, out.data(), capacity, in, inFrames);
        if (n < 0) {
            output.setFrameLength(0);
            return false;
        }
        output.setFrameLength(n);
        return true;
    }

    SwrContext* m_ctx;
    AudioFormat m_from;
    AudioFormat m_to;
};

} // namespace

std::unique_ptr<AudioConverter> SwrAudioConverterFactory::make(const AudioFormat& from, const AudioFormat& to)
{
    if (!from.isValid() || !to.isValid() || !rateFits(from.sampleRate) || !rateFits(to.sampleRate))
        return nullptr;
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, from.channels);
    av_channel_layout_default(&outLayout, to.channels);
    SwrContext* ctx = nullptr;
    const int err = swr_alloc_set_opts2(&ctx, &outLayout, avFormatOf(to), int(to.sampleRate), &inLayout,
                                        avFormatOf(from), int(from.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (err < 0 || !ctx)
        return nullptr;
    if (swr_init(ctx) < 0) {
        swr_free(&ctx);
        return nullptr;
    }
    return std::make_unique<SwrAudioConverter>(ctx, from, to);
}

} // namespace veskaro
