// SPDX-License-Identifier: MIT
// The FFmpeg-backed decoder and converter, and the upload payload on top of
// them, against audio files generated here.
#include <gtest/gtest.h>

#include <cmath>

#include <QFile>

#include <FLAC/stream_encoder.h>
#include <QtEndian>

#include "core/audio/wav_header.h"
#include "core/recognition/cloud/flac_encoder.h"
#include "core/recognition/cloud/scribe_audio_payload.h"
#include "platform/linux/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "platform/linux/ffmpeg/swr_audio_converter.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Interleaved 16-bit samples of a tone per channel (channel c at 220·(c+1) Hz).
QByteArray tonePcm16(qint64 frames, double rate, int channels)
{
    // Two bytes per sample, so 20000 mono frames take 40000 bytes. The buffer gets its full size
    // first because the loop writes samples at computed offsets instead of appending.
    QByteArray out(qsizetype(frames * channels * 2), '\0');
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // The peak is 0.3 · 32767, about 9830, so no sample can overflow qint16. Each channel
            // has its own pitch, which lets a test notice swapped or merged channels.
            const double v = 0.3 * std::sin(2 * M_PI * 220 * (c + 1) * double(i) / rate);
            // The byte offset counts whole frames first, then channels: frame 3 of channel 1 in
            // stereo lands at (3 · 2 + 1) · 2 = 14.
            qToLittleEndian<qint16>(qint16(std::lround(v * 32767)), out.data() + (i * channels + c) * 2);
        }
    return out;
}

// Writes recordings into the temporary folder and reads them back through the real decoder. Tests
// of the upload payload hand the same decoder and converter factory to ScribeAudioPayload::make.
class FfmpegAudioTest : public testing::TempDirTest {
protected:
    QString writeWav(const QString& name, double rate, int channels, qint64 frames)
    {
        // The samples come first because the header states their length in bytes.
        const QByteArray samples = tonePcm16(frames, rate, channels);
        writeFile(name, WavHeader::pcm16(quint64(samples.size()), quint32(rate), quint16(channels)) + samples);
        return path(name);
    }

    // Every frame of a file, channel by channel.
    std::vector<std::vector<float>> readAll(const QString& file, qint64 chunk = 1000)
    {
        // This function returns a value, so gtest's ASSERT macros cannot be used here. A file that
        // does not open is recorded as a failure and gives an empty list, which the callers' size
        // assertions then catch before indexing.
        auto reader = decoder.open(file);
        EXPECT_TRUE(reader);
        if (!reader)
            return {};
        const AudioFormat format = (*reader)->processingFormat();
        std::vector<std::vector<float>> out(size_t(format.channels));
        // The end of the file is a read that succeeds and delivers zero frames, so the last read
        // must return true as well.
        for (;;) {
            auto buffer = PcmBuffer::make(format, chunk);
            EXPECT_TRUE((*reader)->read(*buffer));
            if (buffer->frameLength() == 0)
                break;
            // The chunk is only a capacity: frameLength() says how much a read delivered, and just
            // that part is appended. A short last chunk therefore adds no stale frames.
            for (int c = 0; c < format.channels; ++c)
                out[size_t(c)].insert(out[size_t(c)].end(), buffer->floatChannel(c),
                                      buffer->floatChannel(c) + buffer->frameLength());
        }
        return out;
    }

    FfmpegAudioFileDecoder decoder;
    SwrAudioConverterFactory converters;
};

TEST_F(FfmpegAudioTest, DecodesWavAndFlacSampleForSample)
{
    const QByteArray samples = tonePcm16(20000, 16000, 1);
    writeFile(QStringLiteral("a.wav"), WavHeader::pcm16(quint64(samples.size()), 16000, 1) + samples);
    writeFile(QStringLiteral("a.flac"), *FlacEncoder::encode(samples, 16000));

    for (const QString& name : {QStringLiteral("a.wav"), QStringLiteral("a.flac")}) {
        SCOPED_TRACE(name.toStdString());
        // This reader serves only the format and length checks; readAll opens the file again and
        // reads it from the start.
        auto reader = decoder.open(path(name));
        ASSERT_TRUE(reader);
        EXPECT_EQ((*reader)->processingFormat(), AudioFormat::floatDeinterleaved(16000, 1));
        EXPECT_EQ((*reader)->lengthInFrames(), 20000);
        const auto channels = readAll(path(name), 4096);
        ASSERT_EQ(channels.size(), 1u);
        ASSERT_EQ(channels[0].size(), 20000u);
        // A step of 997 spot-checks 21 positions, from 0 to 19940. Exact comparison works because
        // a 16-bit integer divided by 32768, a power of two, has an exact float value.
        for (size_t i = 0; i < channels[0].size(); i += 997)
            EXPECT_EQ(channels[0][i], float(qFromLittleEndian<qint16>(samples.constData() + i * 2)) / 32768.0f);
    }
}

// A WAV of another sample format (format tag 1 = integer, 3 = float).
QByteArray wavOf(quint16 formatTag, quint16 bits, const QByteArray& samples, quint32 rate)
{
    // Builds the 44-byte mono header by hand, because the samples here are not the 16-bit ones
    // that WavHeader::pcm16 describes. Numbers are stored little-endian whatever the host's byte
    // order.
    QByteArray h;
    auto put32 = [&h](quint32 v) { char b[4]; qToLittleEndian(v, b); h.append(b, 4); };
    auto put16 = [&h](quint16 v) { char b[2]; qToLittleEndian(v, b); h.append(b, 2); };
    h.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 − 8 = 36 bytes of header remain, plus the
    // samples. Nine bytes of 24-bit samples give 45.
    put32(quint32(samples.size() + 36));
    h.append("WAVEfmt ", 8);
    put32(16);
    put16(formatTag);
    put16(1);
    put32(rate);
    // Bytes per second for one channel: 8000 Hz at 24 bits gives 8000 · 24 / 8 = 24000. The next
    // field is the size of one frame, 3 bytes in that case.
    put32(rate * bits / 8);
    put16(bits / 8);
    put16(bits);
    h.append("data", 4);
    put32(quint32(samples.size()));
    return h + samples;
}

TEST_F(FfmpegAudioTest, ReadsEverySampleFormatAsTheSameFloats)
{
    // Three samples: 0, +0.5, −0.5 in each format.
    struct Row {
        const char* name;
        quint16 tag;
        quint16 bits;
        QByteArray samples;
    };
    // The explicit lengths are needed because the samples contain zero bytes, at which a
    // QByteArray made from a bare literal would stop.
    const Row rows[] = {
        {.name = "8-bit unsigned", .tag = 1, .bits = 8, .samples = QByteArray("\x80\xC0\x40", 3)},
        {.name = "24-bit", .tag = 1, .bits = 24, .samples = QByteArray("\0\0\0" "\0\0\x40" "\0\0\xC0", 9)},
        {.name = "32-bit float", .tag = 3, .bits = 32,
         .samples = QByteArray("\0\0\0\0" "\0\0\0\x3F" "\0\0\0\xBF", 12)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(QStringLiteral("f.wav"), wavOf(row.tag, row.bits, row.samples, 8000));
        const auto channels = readAll(path(QStringLiteral("f.wav")));
        ASSERT_EQ(channels.size(), 1u);
        // Exact equality is possible since 0.5 is a power of two. In the 8-bit row, silence is
        // 128, so 192 becomes (192 − 128) / 128 = 0.5.
        EXPECT_EQ(channels[0], (std::vector<float>{0.0f, 0.5f, -0.5f}));
    }
}

TEST_F(FfmpegAudioTest, ReadsOggFlac)
{
    if (!FLAC_API_SUPPORTS_OGG_FLAC)
        GTEST_SKIP() << "libFLAC was built without Ogg";
    const QByteArray samples = tonePcm16(30000, 22050, 2);
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    ASSERT_TRUE(encoder);
    // libFLAC takes these settings only before the encoder is initialised, so all three come ahead
    // of the init call.
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, 22050);
    // Held in a variable so that the pointer passed to the init call stays valid while libFLAC
    // opens the file.
    const QByteArray file = path(QStringLiteral("talk.oga")).toUtf8();
    ASSERT_EQ(FLAC__stream_encoder_init_ogg_file(encoder, file.constData(), nullptr, nullptr),
              FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    // libFLAC takes each sample as a 32-bit integer, whatever its bit depth. The 30000 stereo
    // frames become 60000 values.
    std::vector<FLAC__int32> interleaved(samples.size() / 2);
    for (size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = qFromLittleEndian<qint16>(samples.constData() + i * 2);
    // The last argument counts frames, not values: 30000 here, although the array holds 60000.
    ASSERT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), 30000));
    // Finishing writes out the samples still held in the encoder and closes the file, so it must
    // happen before the file is decoded.
    ASSERT_TRUE(FLAC__stream_encoder_finish(encoder));
    FLAC__stream_encoder_delete(encoder);

    const auto channels = readAll(path(QStringLiteral("talk.oga")));
    ASSERT_EQ(channels.size(), 2u);
    ASSERT_EQ(channels[1].size(), 30000u);
    // Channel 1 of frame 1234 sits at 1234 · 2 + 1 = 2469 in the interleaved array. Checking the
    // second channel also shows that the decoder separates the two.
    EXPECT_EQ(channels[1][1234], float(interleaved[1234 * 2 + 1]) / 32768.0f);
}

TEST_F(FfmpegAudioTest, StereoKeepsItsChannelsApart)
{
    const QString file = writeWav(QStringLiteral("stereo.wav"), 44100, 2, 44100);
    const auto channels = readAll(file);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].size(), 44100u);
    // Frame 10 is used because both tones start at zero and would be equal at frame 0. By frame 10
    // the 440 Hz channel is well above the 220 Hz one.
    EXPECT_NE(channels[0][10], channels[1][10]);
}

TEST_F(FfmpegAudioTest, RefusesWhatIsNotAudio)
{
    // The name ends in .wav, so the refusal has to come from the content. The second case is a
    // file that was never written.
    writeFile(QStringLiteral("notes.wav"), QByteArray("this is not a recording"));
    EXPECT_FALSE(decoder.open(path(QStringLiteral("notes.wav"))));
    EXPECT_FALSE(decoder.open(path(QStringLiteral("missing.wav"))));
}

TEST_F(FfmpegAudioTest, ConverterKeepsItsStateAcrossBuffersAndFlushesTheRest)
{
    struct Row {
        const char* name;
        AudioFormat from;
        qint64 inputFrames;
        qint64 expectedFrames;
    };
    // The expected counts keep the duration: 441000 frames at 44.1 kHz are 10 seconds, which makes
    // 160000 frames at 16 kHz. Only counts are compared, so the input buffers are never filled
    // with a signal.
    const Row rows[] = {
        {.name = "48 kHz float mono", .from = AudioFormat::floatDeinterleaved(48000, 1), .inputFrames = 480000,
         .expectedFrames = 160000},
        {.name = "44.1 kHz float stereo", .from = AudioFormat::floatDeinterleaved(44100, 2), .inputFrames = 441000,
         .expectedFrames = 160000},
        {.name = "48 kHz 16-bit interleaved stereo", .from = {SampleFormat::Int16, 48000, 2, true},
         .inputFrames = 96000, .expectedFrames = 32000},
    };
    const AudioFormat target = AudioFormat::int16Mono(16000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto converter = converters.make(row.from, target);
        ASSERT_TRUE(converter);
        qint64 produced = 0;
        for (qint64 done = 0; done < row.inputFrames; done += 4800) {
            auto in = PcmBuffer::make(row.from, 4800);
            // The last block may be short: 441000 frames make 91 blocks of 4800 and one of 4200.
            // The other two rows divide evenly.
            in->setFrameLength(std::min<qint64>(4800, row.inputFrames - done));
            // At 48 kHz a block yields about 1600 frames and fits. At 44.1 kHz it yields about
            // 1741, more than the 1664 there is room for, so the converter has to hold the surplus
            // and carry it over to later calls.
            auto out = PcmBuffer::make(target, 1664);
            ASSERT_TRUE(converter->convert(*in, *out));
            produced += out->frameLength();
        }
        // Room for everything held back. In the 44.1 kHz row the 92 blocks can give at most 92 ·
        // 1664 = 153088 frames, so at least 6912 of the 160000 must come from this flush.
        auto out = PcmBuffer::make(target, 20096);
        ASSERT_TRUE(converter->flush(*out));
        produced += out->frameLength();
        EXPECT_EQ(produced, row.expectedFrames);
    }
    // A sample rate that is not a whole number gets no converter at all, rather than one with a
    // rounded rate.
    EXPECT_FALSE(converters.make(AudioFormat::floatDeinterleaved(44100.5, 1), target));
}

TEST_F(FfmpegAudioTest, TenSecondRecordingAt48kBecomesThe320044ByteWav)
{
    const QString rec = writeWav(QStringLiteral("rec.wav"), 48000, 1, 480000);
    const auto wav = ScribeAudioPayload::make(rec, ScribeAudioPayload::Compression::None, decoder, converters);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->filename, QStringLiteral("audio-16k.wav"));
    // 480000 frames at 48 kHz become 160000 at 16 kHz; at 2 bytes each, plus the 44-byte header,
    // that is 320044.
    EXPECT_EQ(wav->byteCount, 320044);

    const auto flac = ScribeAudioPayload::make(rec, ScribeAudioPayload::Compression::Flac, decoder, converters);
    ASSERT_TRUE(flac);
    EXPECT_EQ(flac->filename, QStringLiteral("audio-16k.flac"));
    EXPECT_LT(flac->byteCount, 320044);
    // A FLAC stream opens with a 4-byte marker and a 4-byte block header, so the 34 bytes of
    // stream information start at offset 8.
    const auto info = FlacEncoder::StreamInfo::fromBytes(flac->data.mid(8, 34));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->totalSamples, 160000);
}

TEST_F(FfmpegAudioTest, StereoFileIsMixedAndAShortRecordingAtSixteenKilohertzIsLeftAlone)
{
    const QString stereo = writeWav(QStringLiteral("stereo.wav"), 44100, 2, 44100 * 3);
    const auto mixed = ScribeAudioPayload::make(stereo, ScribeAudioPayload::Compression::None, decoder, converters);
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(mixed->wasDownsampled);
    // Three seconds at 16 kHz are 48000 frames. With one channel left after mixing, that is 96000
    // bytes and the header; two channels would double it.
    EXPECT_EQ(mixed->byteCount, 44 + 2 * 48000);

    const QString plain = writeWav(QStringLiteral("plain.wav"), 16000, 1, 16000);
    const auto same = ScribeAudioPayload::make(plain, ScribeAudioPayload::Compression::Flac, decoder, converters);
    ASSERT_TRUE(same);
    // FLAC was asked for, yet the recording stays a WAV under the plain name. Its 32044 bytes are
    // the size of the source file: 16000 frames of 2 bytes plus 44.
    EXPECT_FALSE(same->wasDownsampled);
    EXPECT_EQ(same->filename, QStringLiteral("audio.wav"));
    EXPECT_EQ(same->byteCount, 32044);
}

} // namespace
} // namespace veskaro
