// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "audio_fixtures.h"
#include "core/recognition/cloud/flac_encoder.h"

namespace veskaro {
namespace {

using testing::pcm16;
using testing::tone;

// Turns 16-bit mono samples into FLAC and checks the result from both ends: the reference tool
// decodes whole streams, and the header bytes are read directly. encodedParts yields the packets,
// their count, the frames fed and a cookie, and container accepts these only if they agree with
// the requested length and rate. encode gives the finished stream in one call. The two helpers
// here build a cookie by hand, so that a test can alter one value in it and expect a refusal.
QByteArray cookieWith(QByteArray streamInfo)
{
    // The length 16 is passed because the bytes contain zeros, at which a plain string would end.
    // The literal is split after \x32 because a hex escape takes in every hex digit that follows,
    // and "df" would be read as part of it. The first four bytes are the box size, 0x32 = 50 = 16
    // + 34. The last four are the block header: 0x80 marks the last block of type 0, and 0x22 is
    // its length, 34.
    QByteArray c("\x00\x00\x00\x32" "dfLa" "\x00\x00\x00\x00" "\x80\x00\x00\x22", 16);
    return c + streamInfo;
}

// A STREAMINFO block with the given values (frame sizes and MD5 zero).
QByteArray streamInfoBytes(quint64 rate, quint64 channels, quint64 bits, quint64 total)
{
    QByteArray b(34, '\0');
    // Smallest and largest block size, two bytes each with the high byte first: 0x1200 is 4608.
    b[0] = char(0x12);
    b[1] = char(0x00); // 4608
    b[2] = char(0x12);
    b[3] = char(0x00);
    // Four fields fill 64 bits: 20 for the rate, 3 for the channels, 5 for the sample size and 36
    // for the total. Channels and bits are stored less one, so mono is 0 and 16 bits is 15. A
    // value too large for its field would spill into the one above it.
    const quint64 v = rate << 44 | (channels - 1) << 41 | (bits - 1) << 36 | total;
    // The high byte goes first: i = 0 shifts by 56 into b[10], and i = 7 shifts by 0 into b[17].
    // The 16 bytes after that remain zero.
    for (int i = 0; i < 8; ++i)
        b[10 + i] = char(quint8(v >> (56 - 8 * i)));
    return b;
}

TEST(FlacEncoderTest, ReferenceDecoderGetsEverySampleBack)
{
    const QString flac = QStandardPaths::findExecutable(QStringLiteral("flac"));
    if (flac.isEmpty())
        GTEST_SKIP() << "the reference flac tool is not installed";

    struct Row {
        const char* name;
        qint64 frames;
        int rate;
    };
    // With packets of 4608 frames, 161234 frames make 34 full packets and a last one of 4562. The
    // 30000 frames of the third row also end in a short packet, of 2352.
    const Row rows[] = {
        {.name = "one whole packet", .frames = 4608, .rate = 16000},
        {.name = "short last packet", .frames = 160000 + 1234, .rate = 16000},
        {.name = "other rate", .frames = 30000, .rate = 44100},
    };
    QTemporaryDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray samples = pcm16(tone(row.frames, row.rate));
        const auto stream = FlacEncoder::encode(samples, row.rate);
        ASSERT_TRUE(stream);
        // The rows share one directory, so each file takes its name from its row.
        const QString path = dir.filePath(QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-'))
                                          + QStringLiteral(".flac"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*stream);
        // Closing writes out what is still buffered; the tool started next has to find the whole
        // file.
        f.close();

        QProcess p;
        // The tool decodes to standard output as raw signed little-endian samples. Raw output has
        // no header, so it can be compared with the input byte for byte.
        p.start(flac, {QStringLiteral("-d"), QStringLiteral("-c"), QStringLiteral("-s"),
                       QStringLiteral("--force-raw-format"), QStringLiteral("--endian=little"),
                       QStringLiteral("--sign=signed"), path});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QByteArray decoded = p.readAllStandardOutput();
        EXPECT_EQ(decoded.size(), samples.size());
        // Compared as a bool, so a mismatch does not print sample bytes.
        EXPECT_TRUE(decoded == samples);
    }
}

TEST(FlacEncoderTest, StreamHasOneStreamInfoBlockThenFrames)
{
    const auto stream = FlacEncoder::encode(pcm16(tone(20000, 16000)), 16000);
    ASSERT_TRUE(stream);
    // The marker "fLaC", then a block header with the last-block bit set and the length 0x22 = 34.
    // No other metadata block can follow it.
    EXPECT_EQ(stream->left(8), QByteArray("\x66\x4C\x61\x43\x80\x00\x00\x22", 8));
    // The first frame starts at 4 + 4 + 34 = 42. The mask on its second byte ignores the lowest
    // bit, so 0xF8 and 0xF9 would both pass.
    EXPECT_EQ(quint8(stream->at(42)), 0xFF);
    EXPECT_EQ(quint8(stream->at(43)) & 0xFE, 0xF8);
    const auto info = FlacEncoder::StreamInfo::fromBytes(stream->mid(8, 34));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sampleRate, 16000);
    EXPECT_EQ(info->channelCount, 1);
    EXPECT_EQ(info->bitsPerSample, 16);
    // The true count, not one rounded up to whole packets: 20000 frames need five packets, which
    // could hold 23040.
    EXPECT_EQ(info->totalSamples, 20000);
    EXPECT_EQ(info->maximumBlockSize, 4608);
}

TEST(FlacEncoderTest, RefusesInputItCannotEncode)
{
    struct Row {
        const char* name;
        QByteArray samples;
        int rate;
    };
    // Exactly one packet: 4608 samples of two bytes are 9216 bytes. The first row cuts one sample
    // off, and the second adds half a sample.
    const QByteArray whole = pcm16(tone(4608, 16000));
    // The largest rate that fits in 20 bits is 1048575, so the last row is the first value beyond
    // it.
    const Row rows[] = {
        {.name = "one sample short of a packet", .samples = whole.left(9214), .rate = 16000},
        {.name = "odd byte count", .samples = whole + QByteArray(1, '\0'), .rate = 16000},
        {.name = "rate zero", .samples = whole, .rate = 0},
        {.name = "rate beyond 20 bits", .samples = whole, .rate = 1048576},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(FlacEncoder::encode(row.samples, row.rate));
    }
    // The uncut samples pass, so the smallest accepted input is one full packet.
    const auto parts = FlacEncoder::encodedParts(whole, 16000);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->packets, 1);
    EXPECT_EQ(parts->fedFrames, 4608);
}

TEST(FlacEncoderTest, TenSecondsAreThirtyFivePacketsAndOtherCountsAreRefused)
{
    const QByteArray samples = pcm16(tone(160000, 16000));
    const auto parts = FlacEncoder::encodedParts(samples, 16000);
    ASSERT_TRUE(parts);
    // 160000 / 4608 is a little over 34.7; the last packet holds the remaining 3328 frames.
    EXPECT_EQ(parts->packets, 35);
    EXPECT_EQ(parts->fedFrames, 160000);
    // The untouched parts are accepted, so the refusals below come from what each row changes.
    EXPECT_TRUE(FlacEncoder::container(*parts, 160000, 16000));

    struct Row {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)(FlacEncoder::EncodedParts&);
        qint64 totalFrames;
        int rate;
    };
    // The first eight rows damage the parts. The last two leave them as they are and ask for a
    // rate or a length that does not match them.
    const Row rows[] = {
        {.name = "one packet missing", .change = [](auto& p) { p.packets = 34; }, .totalFrames = 160000, .rate = 16000},
        {.name = "fed frames differ", .change = [](auto& p) { p.fedFrames = 159999; }, .totalFrames = 160000,
         .rate = 16000},
        {.name = "no frame sync", .change = [](auto& p) { p.frames[0] = 0; }, .totalFrames = 160000, .rate = 16000},
        {.name = "no cookie", .change = [](auto& p) { p.cookie.reset(); }, .totalFrames = 160000, .rate = 16000},
        {.name = "cookie of 51 bytes", .change = [](auto& p) { p.cookie->append('\0'); }, .totalFrames = 160000,
         .rate = 16000},
        {.name = "two channels", .change = [](auto& p) { p.cookie = cookieWith(streamInfoBytes(16000, 2, 16, 160000)); },
         .totalFrames = 160000, .rate = 16000},
        {.name = "24 bits", .change = [](auto& p) { p.cookie = cookieWith(streamInfoBytes(16000, 1, 24, 160000)); },
         .totalFrames = 160000, .rate = 16000},
        {.name = "other total", .change = [](auto& p) { p.cookie = cookieWith(streamInfoBytes(16000, 1, 16, 150000)); },
         .totalFrames = 160000, .rate = 16000},
        {.name = "other rate requested", .change = [](auto&) {}, .totalFrames = 160000, .rate = 22050},
        {.name = "shorter than a packet", .change = [](auto&) {}, .totalFrames = 4607, .rate = 16000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works on its own copy, so one row's damage does not reach the next.
        auto changed = *parts;
        row.change(changed);
        EXPECT_FALSE(FlacEncoder::container(changed, row.totalFrames, row.rate));
    }
}

TEST(FlacEncoderTest, CookieMustBeOneStreamInfoBox)
{
    const QByteArray info = streamInfoBytes(16000, 1, 16, 5000);
    const QByteArray good = cookieWith(info);
    EXPECT_EQ(FlacEncoder::streamInfoFromMagicCookie(good), info);

    QByteArray notLast = good;
    notLast[12] = 0x00; // the last-block bit is not examined
    EXPECT_EQ(FlacEncoder::streamInfoFromMagicCookie(notLast), info);

    struct Row {
        const char* name;
        int at;
        char value;
    };
    // Each offset hits one field of the 16 bytes before the STREAMINFO: 3 is the low byte of the
    // box size, 4 the first letter of its type, 12 the block type and 15 the low byte of the block
    // length.
    const Row rows[] = {
        {.name = "box size", .at = 3, .value = 0x33},
        {.name = "box type", .at = 4, .value = 'D'},
        {.name = "block type", .at = 12, .value = char(0x81)},
        {.name = "block length", .at = 15, .value = 0x21},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray bad = good;
        bad[row.at] = row.value;
        EXPECT_FALSE(FlacEncoder::streamInfoFromMagicCookie(bad));
    }
    // One byte short in both cases: a whole cookie has 50 bytes and a whole block 34.
    EXPECT_FALSE(FlacEncoder::streamInfoFromMagicCookie(good.left(49)));
    EXPECT_FALSE(FlacEncoder::StreamInfo::fromBytes(info.left(33)));
}

} // namespace
} // namespace veskaro
