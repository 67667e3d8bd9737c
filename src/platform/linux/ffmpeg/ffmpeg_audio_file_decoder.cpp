// SPDX-License-Identifier: MIT
#include "platform/linux/ffmpeg/ffmpeg_audio_file_decoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace veskaro {

namespace {

// One sample of a decoded frame as float in −1 … 1, whatever FFmpeg's format.
float sampleOf(const AVFrame* f, AVSampleFormat fmt, int channels, int channel, int index)
{
    const bool planar = av_sample_fmt_is_planar(fmt);
    const uint8_t* base = planar ? f->extended_data[channel] : f->extended_data[0];
    // Planar formats keep one plane per channel; packed ones interleave all channels in the first
    // plane. In packed stereo, channel 1 at index 3 is element 3 * 2 + 1 = 7.
    const int at = planar ? index : index * channels + channel;
    // Folds each planar format into its packed twin, so one case serves both.
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned, with silence at 128: 0 becomes -1 and 255 becomes about 0.992.
        return (float(base[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: {
        int16_t v;
        // memcpy reads the value without relying on the alignment of the bytes.
        std::memcpy(&v, base + size_t(at) * 2, 2);
        return float(v) / 32768.0f;
    }
    case AV_SAMPLE_FMT_S32: {
        int32_t v;
        std::memcpy(&v, base + size_t(at) * 4, 4);
        // Divided as double, because a float can't hold every 32-bit integer exactly; rounding
        // happens once, at the end.
        return float(double(v) / 2147483648.0);
    }
    case AV_SAMPLE_FMT_S64: {
        int64_t v;
        std::memcpy(&v, base + size_t(at) * 8, 8);
        return float(double(v) / 9223372036854775808.0);
    }
    case AV_SAMPLE_FMT_FLT: {
        float v;
        std::memcpy(&v, base + size_t(at) * 4, 4);
        return v;
    }
    case AV_SAMPLE_FMT_DBL: {
        double v;
        std::memcpy(&v, base + size_t(at) * 8, 8);
        return float(v);
    }
    default:
        // A format without a case above reads as silence.
        return 0;
    }
}

// Delivers one audio stream as float samples per channel. open() must succeed before anything else
// is called. read() then serves from m_pending, which decodeMore() and takeFrame() refill one
// decoded frame at a time, because frame sizes rarely fit the caller's buffer.
class FfmpegReader final : public AudioFileReader {
public:
    ~FfmpegReader() override
    {
        // These calls accept null, so a reader whose open() stopped halfway is released the same
        // way.
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    // Fills everything or fails with a log-safe reason.
    QString open(const QString& path)
    {
        const QByteArray native = path.toUtf8();
        if (avformat_open_input(&m_format, native.constData(), nullptr, nullptr) < 0)
            return QStringLiteral("not a readable media file");
        if (avformat_find_stream_info(m_format, nullptr) < 0)
            return QStringLiteral("no stream information");
        const AVCodec* codec = nullptr;
        // The two -1 values leave the choice of stream to FFmpeg, which also returns the matching
        // decoder.
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec)
            return QStringLiteral("no audio stream");
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec)
            return QStringLiteral("no decoder context");
        const AVStream* stream = m_format->streams[m_stream];
        if (avcodec_parameters_to_context(m_codec, stream->codecpar) < 0 || avcodec_open2(m_codec, codec, nullptr) < 0)
            return QStringLiteral("decoder does not open");
        m_channels = m_codec->ch_layout.nb_channels;
        m_rate = m_codec->sample_rate;
        // pendingFrames() looks at channel 0 and the length is computed from the rate, so both
        // must be at least 1.
        if (m_channels < 1 || m_channels > 64 || m_rate < 1)
            return QStringLiteral("unsupported audio layout");
        // The stream's own duration comes first, then the container's, which counts microseconds.
        // At 16000 Hz, 2500 ticks of 1/1000 s or 2500000 µs both give 40000 frames. With neither,
        // the length stays 0.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            m_length = av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_rate});
        else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            m_length = av_rescale(m_format->duration, m_rate, AV_TIME_BASE);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_packet || !m_frame)
            return QStringLiteral("out of memory");
        m_pending.assign(size_t(m_channels), {});
        return {};
    }

    AudioFormat processingFormat() const override { return AudioFormat::floatDeinterleaved(m_rate, m_channels); }
    qint64 lengthInFrames() const override { return m_length; }
    qint64 framePosition() const override { return m_position; }

    bool read(PcmBuffer& output) override
    {
        // Samples are copied channel by channel without conversion, so the formats must be equal.
        if (!(output.format() == processingFormat()))
            return false;
        // With room for 4096 frames and decoded frames of 1024, an empty store takes four rounds.
        // The end of the stream stops the loop early.
        while (pendingFrames() < output.frameCapacity() && !m_finished) {
            if (!decodeMore())
                return false;
        }
        // The last buffer may be partly filled. After that n is 0, so the end shows as true with a
        // frame length of 0.
        const qint64 n = std::min(output.frameCapacity(), pendingFrames());
        for (int c = 0; c < m_channels; ++c) {
            auto& channel = m_pending[size_t(c)];
            std::memcpy(output.floatChannel(c), channel.data(), size_t(n) * sizeof(float));
            // What is left is less than one decoded frame: cheap to move to the front.
            channel.erase(channel.begin(), channel.begin() + n);
        }
        output.setFrameLength(n);
        // Counts frames handed out, not frames decoded.
        m_position += n;
        return true;
    }

private:
    // takeFrame() and read() add and remove the same number in each channel, so channel 0 speaks
    // for all.
    qint64 pendingFrames() const { return qint64(m_pending[0].size()); }

    // Decodes one more frame into the pending samples; false on an error.
    bool decodeMore()
    {
        // Asks the decoder for output first and feeds it a packet only when it wants more, since
        // one packet may give several frames or none.
        for (;;) {
            const int received = avcodec_receive_frame(m_codec, m_frame);
            if (received == 0) {
                const bool ok = takeFrame();
                av_frame_unref(m_frame);
                return ok;
            }
            if (received == AVERROR_EOF) {
                // The decoder is empty. This is a normal end, so the result is true and read()
                // leaves its loop through m_finished.
                m_finished = true;
                return true;
            }
            if (received != AVERROR(EAGAIN))
                return false;
            if (m_inputEnded)
                return false; // a drained decoder that still wants input
            const int r = av_read_frame(m_format, m_packet);
            if (r == AVERROR_EOF) {
                m_inputEnded = true;
                // A null packet starts draining: the decoder hands out the frames it still holds
                // and then reports the end.
                if (avcodec_send_packet(m_codec, nullptr) < 0)
                    return false;
                continue;
            }
            if (r < 0)
                return false;
            // Packets of other streams, such as cover art, are dropped.
            if (m_packet->stream_index == m_stream) {
                const int sent = avcodec_send_packet(m_codec, m_packet);
                // A damaged packet is skipped, as players do; anything else is fatal.
                if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                    av_packet_unref(m_packet);
                    return false;
                }
            }
            // Each packet read holds a reference that must be released before the next read.
            av_packet_unref(m_packet);
        }
    }

    bool takeFrame()
    {
        if (m_frame->ch_layout.nb_channels != m_channels || m_frame->sample_rate != m_rate)
            return false; // a stream that changes shape midway is not one recording
        const auto fmt = AVSampleFormat(m_frame->format);
        const int n = m_frame->nb_samples;
        for (int c = 0; c < m_channels; ++c) {
            auto& channel = m_pending[size_t(c)];
            const size_t at = channel.size();
            channel.resize(at + size_t(n));
            // Already one float plane per channel, the layout of m_pending, so a plain copy does.
            if (fmt == AV_SAMPLE_FMT_FLTP) {
                std::memcpy(channel.data() + at, m_frame->extended_data[c], size_t(n) * sizeof(float));
            } else if (fmt == AV_SAMPLE_FMT_S16) {
                // What our recorder writes: the common case, kept fast.
                const auto* in = reinterpret_cast<const int16_t*>(m_frame->extended_data[0]);
                for (int i = 0; i < n; ++i)
                    channel[at + size_t(i)] = float(in[size_t(i) * size_t(m_channels) + size_t(c)]) / 32768.0f;
            } else {
                for (int i = 0; i < n; ++i)
                    channel[at + size_t(i)] = sampleOf(m_frame, fmt, m_channels, c, i);
            }
        }
        return true;
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    int m_channels = 0;
    int m_rate = 0;
    qint64 m_length = 0;
    qint64 m_position = 0;
    // Set when the file has no more packets. m_finished follows later, once the decoder has given
    // out its last frame.
    bool m_inputEnded = false;
    bool m_finished = false;
    // Decoded samples not yet read, per channel.
    std::vector<std::vector<float>> m_pending;
};

} // namespace

Expected<std::unique_ptr<AudioFileReader>, QString> FfmpegAudioFileDecoder::open(const QString& path)
{
    // FFmpeg's own messages would name the user's files on standard error.
    static std::once_flag quiet;
    // The level applies to the whole process, so setting it once covers all readers.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    auto reader = std::make_unique<FfmpegReader>();
    // On failure the reader is destroyed on return, which closes whatever it had opened.
    if (const QString reason = reader->open(path); !reason.isEmpty())
        return unexpected(reason);
    return std::unique_ptr<AudioFileReader>(std::move(reader));
}

} // namespace veskaro
