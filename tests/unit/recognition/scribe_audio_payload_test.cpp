// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include "audio_fixtures.h"
#include "core/audio/wav_header.h"
#include "core/recognition/cloud/scribe_audio_payload.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_audio_file_decoder.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

using Compression = ScribeAudioPayload::Compression;
using testing::noise;
using testing::pcm16;
using testing::tone;

// Tests how a recording is turned into the body of an upload: converted to 16 kHz mono, as FLAC or
// WAV, when that makes it smaller, and otherwise streamed from disk as it is.
// ScribeAudioPayloadTest usually keeps two views of one recording under the same path, a real file
// in a temporary folder for size and bytes and an entry in the fake decoder for the samples. Its
// make() builds the payload, and bodyOf() reads what would be sent. The rules tests need neither
// and check the size estimate, the names and the WAV header directly.
class ScribeAudioPayloadTest : public testing::TempDirTest {
protected:
    // A recording as the recorder writes it: a 16-bit WAV on disk, and the
    // same audio known to the fake decoder under that path.
    QString addRecording(const QString& name, double rate, std::vector<std::vector<float>> channels)
    {
        QByteArray interleaved;
        const size_t frames = channels[0].size();
        // WAV stores samples frame by frame, left then right, whereas the decoder takes one list
        // per channel. No channel may be shorter than the first.
        std::vector<float> mixed;
        mixed.reserve(frames * channels.size());
        for (size_t i = 0; i < frames; ++i)
            for (const auto& c : channels)
                mixed.push_back(c[i]);
        const QByteArray samples = pcm16(mixed);
        writeFile(name, WavHeader::pcm16(quint64(samples.size()), quint32(rate), quint16(channels.size())) + samples);
        // The channels are moved away here, so this has to come after the header and the samples
        // have been built from them.
        decoder.addFile(path(name), {.sampleRate = rate, .channels = std::move(channels)});
        return path(name);
    }

    // On an error this marks the test as failed and returns an empty payload, because a function
    // with a result cannot use a fatal assertion.
    ScribeAudioPayload make(const QString& p, Compression c)
    {
        auto result = ScribeAudioPayload::make(p, c, decoder, converters);
        EXPECT_TRUE(result);
        return result ? *result : ScribeAudioPayload{};
    }

    static QByteArray bodyOf(const ScribeAudioPayload& payload)
    {
        auto device = payload.openBody();
        return device ? device->readAll() : QByteArray();
    }

    FakeAudioFileDecoder decoder;
    FakeAudioConverterFactory converters;
};

TEST_F(ScribeAudioPayloadTest, TenSecondsAt48kBecomeSixteenKilohertzFlacOrWav)
{
    // 10 s at 16 kHz are 160,000 samples or 320,000 bytes; with the 44-byte header the WAV is
    // 320,044 bytes, the size the FLAC has to beat.
    const QString rec = addRecording(QStringLiteral("rec.wav"), 48000, {tone(480000, 48000)});

    const ScribeAudioPayload flac = make(rec, Compression::Flac);
    EXPECT_EQ(flac.filename, QStringLiteral("audio-16k.flac"));
    EXPECT_EQ(flac.contentType, QStringLiteral("audio/flac"));
    EXPECT_TRUE(flac.wasDownsampled);
    EXPECT_TRUE(flac.isFLAC);
    EXPECT_LT(flac.byteCount, 320044);
    EXPECT_TRUE(flac.data.startsWith("fLaC"));
    EXPECT_EQ(bodyOf(flac), flac.data);

    const ScribeAudioPayload wav = make(rec, Compression::None);
    EXPECT_EQ(wav.filename, QStringLiteral("audio-16k.wav"));
    EXPECT_EQ(wav.contentType, QStringLiteral("audio/wav"));
    EXPECT_TRUE(wav.wasDownsampled);
    EXPECT_FALSE(wav.isFLAC);
    EXPECT_EQ(wav.data.size(), 320044);
    EXPECT_EQ(wav.byteCount, 320044);
    EXPECT_EQ(wav.data.left(44), WavHeader::pcm16(320000, 16000, 1));
}

TEST_F(ScribeAudioPayloadTest, FileThatDoesNotShrinkGoesUpAsItsOwnBytesStreamedFromDisk)
{
    // 2 s at 16 kHz: 32,000 samples of two bytes plus the header give 64,044 bytes. data stays
    // empty and sourcePath names the file, so openBody() reads from disk.
    const QString rec = addRecording(QStringLiteral("already16k.wav"), 16000, {tone(32000, 16000)});
    const ScribeAudioPayload p = make(rec, Compression::Flac);
    EXPECT_EQ(p.filename, QStringLiteral("audio.wav"));
    EXPECT_EQ(p.contentType, QStringLiteral("audio/wav"));
    EXPECT_FALSE(p.wasDownsampled);
    EXPECT_FALSE(p.isFLAC);
    EXPECT_TRUE(p.data.isEmpty());
    EXPECT_EQ(p.sourcePath, rec);
    EXPECT_EQ(p.byteCount, 64044);
    EXPECT_EQ(bodyOf(p), readFile(QStringLiteral("already16k.wav")));
    EXPECT_EQ(decoder.opened, 1) << "the 16 kHz file was looked at, not converted";
    EXPECT_EQ(converters.made, 0);
}

TEST_F(ScribeAudioPayloadTest, StreamedBodyStopsAtTheSizeItAnnounced)
{
    const QString rec = addRecording(QStringLiteral("growing.wav"), 16000, {tone(8000, 16000)});
    const ScribeAudioPayload p = make(rec, Compression::None);
    // The file grows after its size of 16,044 bytes has been taken and before the body is opened.
    // The body must still be exactly that long, since an upload states its length up front.
    QFile f(rec);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(1000, 'x'));
    f.close();
    EXPECT_EQ(bodyOf(p).size(), p.byteCount);
}

TEST_F(ScribeAudioPayloadTest, StereoIsAveragedBeforeTheRateChanges)
{
    // The average is (0.5 − 0.25) / 2 = 0.125. Both channels are constant, so the first and the
    // last sample must have that value; 44,100 frames are 1 s and leave 16,000 samples.
    const std::vector<float> left(44100, 0.5f);
    const std::vector<float> right(44100, -0.25f);
    const QString rec = addRecording(QStringLiteral("stereo.wav"), 44100, {left, right});
    const ScribeAudioPayload p = make(rec, Compression::None);
    ASSERT_TRUE(p.wasDownsampled);
    const QByteArray samples = p.data.mid(44);
    EXPECT_EQ(samples.size(), 2 * 16000);
    EXPECT_EQ(qFromLittleEndian<qint16>(samples.constData()), 4096); // 0.125 × 32768
    EXPECT_EQ(qFromLittleEndian<qint16>(samples.constData() + samples.size() - 2), 4096);
}

TEST_F(ScribeAudioPayloadTest, FlacThatIsNotSmallerLosesToWav)
{
    // Noise hardly compresses, so the FLAC does not come out below the 64,044 bytes that 2 s take
    // as WAV, and the WAV is sent. The source has 192,044 bytes, so converting it is still
    // worthwhile.
    const QString rec = addRecording(QStringLiteral("noise.wav"), 48000, {noise(96000)});
    const ScribeAudioPayload p = make(rec, Compression::Flac);
    EXPECT_EQ(p.filename, QStringLiteral("audio-16k.wav"));
    EXPECT_FALSE(p.isFLAC);
    EXPECT_EQ(p.byteCount, 44 + 2 * 32000);
}

TEST_F(ScribeAudioPayloadTest, ConversionFailuresFallBackToTheFileItself)
{
    struct Row {
        const char* name;
        void (*setUp)(FakeAudioFileDecoder::File&, FakeAudioConverterFactory::Script&);
    };
    const Row rows[] = {
        {.name = "read fails midway", .setUp = [](auto& f, auto&) { f.failReadAt = 50000; }},
        {.name = "no converter", .setUp = [](auto&, auto& s) { s.refuseMake = true; }},
        {.name = "conversion error", .setUp = [](auto&, auto& s) { s.failConvertAtCall = 1; }},
        {.name = "length unknown", .setUp = [](auto& f, auto&) { f.statedLength = 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeAudioFileDecoder::File file{.sampleRate = 48000, .channels = {tone(96000, 48000)}};
        FakeAudioConverterFactory::Script script;
        row.setUp(file, script);
        // 100,000 bytes are more than the 64,044 that 2 s would take as WAV, so size alone would
        // favour a conversion and it is the row's own setting that prevents it.
        writeFile(QStringLiteral("Talk.M4A"), QByteArray(100000, 'm'));
        decoder.addFile(path(QStringLiteral("Talk.M4A")), file);
        converters.script = script;
        // The counter would run on from row to row, and failConvertAtCall names a call by its
        // number, so it has to start from zero here.
        converters.convertCalls = 0;
        const ScribeAudioPayload p = make(path(QStringLiteral("Talk.M4A")), Compression::Flac);
        EXPECT_EQ(p.filename, QStringLiteral("audio.m4a"));
        EXPECT_EQ(p.contentType, QStringLiteral("audio/mp4"));
        EXPECT_FALSE(p.wasDownsampled);
        EXPECT_EQ(p.byteCount, 100000);
    }
}

TEST_F(ScribeAudioPayloadTest, CompressedFileLongerThanItsStatedLengthIsConvertedWhole)
{
    // Reading goes on past the stated 60,000 frames to the real end: 96,000 frames become 32,000
    // samples, not 20,000.
    FakeAudioFileDecoder::File file{.sampleRate = 48000, .channels = {tone(96000, 48000)}, .statedLength = 60000};
    writeFile(QStringLiteral("talk.mp3"), QByteArray(200000, 'm'));
    decoder.addFile(path(QStringLiteral("talk.mp3")), file);
    const ScribeAudioPayload p = make(path(QStringLiteral("talk.mp3")), Compression::None);
    ASSERT_TRUE(p.wasDownsampled);
    EXPECT_EQ(p.byteCount, 44 + 2 * 32000);
}

TEST_F(ScribeAudioPayloadTest, FailedFlushKeepsWhatWasConverted)
{
    // The result still has the full 16,000 samples of 1 s, so an error at the last step does not
    // throw the conversion away.
    converters.script.failFlush = true;
    const QString rec = addRecording(QStringLiteral("rec.wav"), 48000, {tone(48000, 48000)});
    const ScribeAudioPayload p = make(rec, Compression::None);
    EXPECT_EQ(p.byteCount, 44 + 2 * 16000);
}

TEST_F(ScribeAudioPayloadTest, UnreadableFileFailsAndNothingElseHappens)
{
    const auto result = ScribeAudioPayload::make(path(QStringLiteral("missing.wav")), Compression::Flac, decoder,
                                                 converters);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, files::FileErrorKind::NotFound);
    EXPECT_EQ(decoder.opened, 0);
}

TEST_F(ScribeAudioPayloadTest, FileWhoseSizeCannotBeReadIsNotConverted)
{
    // Known to the decoder, absent from the file system.
    decoder.addFile(path(QStringLiteral("ghost.wav")), {.sampleRate = 48000, .channels = {tone(48000, 48000)}});
    // Called directly, because make() gives up on a missing file before it gets to a conversion.
    EXPECT_FALSE(ScribeAudioPayload::downsampledPCM16(path(QStringLiteral("ghost.wav")), decoder, converters));
}

TEST(ScribeAudioPayloadRulesTest, ConvertsOnlyWhenTheSixteenKilohertzFormIsSmallerAndAtMost64MiB)
{
    struct Row {
        const char* name;
        qint64 bytes;
        qint64 frames;
        double rate;
        bool expected;
    };
    // The estimate is 44 + 2 × 16,000 × seconds: 10 s give 320,044, which must be strictly less
    // than the file. The 4 GiB rows are far above their estimates, so the cap of 67,108,864 bytes
    // decides alone. In the last row 4 frames at 44.1 kHz are about 1.45 samples, so the estimate
    // stays under 50 bytes.
    const Row rows[] = {
        {.name = "10 s at 48 kHz", .bytes = 960044, .frames = 480000, .rate = 48000, .expected = true},
        {.name = "16 kHz is never converted", .bytes = 960044, .frames = 480000, .rate = 16000, .expected = false},
        {.name = "estimate equal to the file", .bytes = 320044, .frames = 480000, .rate = 48000, .expected = false},
        {.name = "one byte more", .bytes = 320045, .frames = 480000, .rate = 48000, .expected = true},
        {.name = "no frames", .bytes = 1000, .frames = 0, .rate = 48000, .expected = false},
        {.name = "empty file", .bytes = 0, .frames = 480000, .rate = 48000, .expected = false},
        // 2,097 s at 48 kHz: 67,104,044 bytes; 2,098 s: 67,136,044 bytes.
        {.name = "just under 64 MiB", .bytes = qint64(1) << 32, .frames = 48000LL * 2097, .rate = 48000,
         .expected = true},
        {.name = "past 64 MiB", .bytes = qint64(1) << 32, .frames = 48000LL * 2098, .rate = 48000, .expected = false},
        {.name = "fraction truncated", .bytes = 100, .frames = 4, .rate = 44100, .expected = true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScribeAudioPayload::shouldConvert(row.bytes, row.frames, row.rate), row.expected);
    }
}

TEST(ScribeAudioPayloadRulesTest, FileNamesAndContentTypesFollowTheExtension)
{
    struct Row {
        const char* name;
        QString extension;
        QString fileName;
        QString contentType;
    };
    // The two functions treat the extension differently. The file name keeps its ASCII letters and
    // digits in lower case; the content type is looked up from the extension as a whole, ignoring
    // case. So mp3 followed by a quote and a line break gives audio.mp3 but falls back to
    // application/octet-stream.
    const Row rows[] = {
        {.name = "upper case", .extension = QStringLiteral("M4A"), .fileName = QStringLiteral("audio.m4a"),
         .contentType = QStringLiteral("audio/mp4")},
        {.name = "none", .extension = QString(), .fileName = QStringLiteral("audio"),
         .contentType = QStringLiteral("application/octet-stream")},
        {.name = "accented letter dropped", .extension = QStringLiteral("w\u00E1v"),
         .fileName = QStringLiteral("audio.wv"), .contentType = QStringLiteral("application/octet-stream")},
        {.name = "symbols dropped", .extension = QStringLiteral("mp3\"\r\n"), .fileName = QStringLiteral("audio.mp3"),
         .contentType = QStringLiteral("application/octet-stream")},
        {.name = "wave", .extension = QStringLiteral("wave"), .fileName = QStringLiteral("audio.wave"),
         .contentType = QStringLiteral("audio/wav")},
        {.name = "aac", .extension = QStringLiteral("aac"), .fileName = QStringLiteral("audio.aac"),
         .contentType = QStringLiteral("audio/mp4")},
        {.name = "mp3", .extension = QStringLiteral("mp3"), .fileName = QStringLiteral("audio.mp3"),
         .contentType = QStringLiteral("audio/mpeg")},
        {.name = "aiff", .extension = QStringLiteral("AIF"), .fileName = QStringLiteral("audio.aif"),
         .contentType = QStringLiteral("audio/aiff")},
        {.name = "flac", .extension = QStringLiteral("flac"), .fileName = QStringLiteral("audio.flac"),
         .contentType = QStringLiteral("audio/flac")},
        {.name = "oga", .extension = QStringLiteral("oga"), .fileName = QStringLiteral("audio.oga"),
         .contentType = QStringLiteral("audio/ogg")},
        {.name = "webm", .extension = QStringLiteral("webm"), .fileName = QStringLiteral("audio.webm"),
         .contentType = QStringLiteral("audio/webm")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScribeAudioPayload::sendableFileName(row.extension), row.fileName);
        EXPECT_EQ(ScribeAudioPayload::contentTypeForExtension(row.extension), row.contentType);
    }
}

TEST(ScribeAudioPayloadRulesTest, WavHeaderIsTheFortyFourBytesOfIntegerPcm)
{
    const QByteArray wav = ScribeAudioPayload::wavContainer(QByteArray(6, '\x01'), 16000, 1);
    // The RIFF size is 42, which is 36 plus the 6 data bytes; 0x3E80 is 16,000 Hz and 0x7D00 is
    // 32,000 bytes per second. The literal is split before data because the hex escape would
    // otherwise take the letters d and a as further digits, and the length of 50 is given because
    // the array holds zero bytes.
    const QByteArray expected("RIFF\x2A\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                              "\x80\x3E\x00\x00\x00\x7D\x00\x00\x02\x00\x10\x00"
                              "data\x06\x00\x00\x00\x01\x01\x01\x01\x01\x01",
                              50);
    EXPECT_EQ(wav, expected);
}

} // namespace
} // namespace veskaro
