// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include "core/kit/pcm_buffer.h"
#include "core/audio/wav_file_writer.h"
#include "core/kit/wav_reader.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Checks WavFileWriter from the conversion of single samples to the finished file on disk. A
// writer is created for a new file, takes float buffers with one array per channel, stores them
// interleaved as 16-bit samples, and fills in the header sizes when it is finished. The tests read
// the bytes back to confirm sizes, sample order and file permissions, and cover the cases where
// creating or writing has to be refused.
class WavFileWriterTest : public testing::TempDirTest {};

// Samples are scaled by 32768, so 0.5 becomes 16384. 1.0 would become 32768, one more than 16 bits
// can hold, and is clipped to 32767. Clipping has to come before the cast, because converting an
// out-of-range float to an integer is undefined in C++; NaN is turned into 0.
TEST(WavFileWriterSampleTest, ClipsInsteadOfWrapping)
{
    struct Row {
        const char* name;
        float in;
        std::int16_t out;
    };
    const Row rows[] = {
        {"zero", 0.0f, 0},
        {"half", 0.5f, 16384},
        {"minus half", -0.5f, -16384},
        {"full scale negative", -1.0f, -32768},
        {"full scale positive clips to the top", 1.0f, 32767},
        {"over full scale", 1.5f, 32767},
        {"far over full scale", 1e9f, 32767},
        {"under full scale", -1.5f, -32768},
        {"infinity", INFINITY, 32767},
        {"minus infinity", -INFINITY, -32768},
        {"not a number", NAN, 0},
        {"one step", 1.0f / 32768.0f, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WavFileWriter::toInt16(row.in), row.out);
    }
}

TEST_F(WavFileWriterTest, WritesInterleavedSixteenBitWithFinishedSizes)
{
    const QString file = path(QStringLiteral("a.wav"));
    auto writer = WavFileWriter::create(file, 44100, 2, 4);
    ASSERT_TRUE(writer.hasValue());
    auto b = PcmBuffer::make(AudioFormat::floatDeinterleaved(44100, 2), 4);
    // Three of the four frames are in use, and the unused one must not reach the file.
    b->setFrameLength(3);
    const float left[] = {0.5f, 2.0f, -0.25f};
    const float right[] = {-0.5f, -2.0f, 0.25f};
    std::copy(left, left + 3, b->floatChannel(0));
    std::copy(right, right + 3, b->floatChannel(1));
    EXPECT_TRUE((*writer)->write(*b));
    EXPECT_TRUE((*writer)->write(*b));

    // Not finished yet: the sizes still say 0, as a crash would leave them.
    auto head = WavReader::read(QByteArrayView(readFile(QStringLiteral("a.wav"))));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->declaredDataSize, 0u);

    EXPECT_TRUE((*writer)->finish());
    // A second finish reports false.
    EXPECT_FALSE((*writer)->finish());
    const QByteArray bytes = readFile(QStringLiteral("a.wav"));
    head = WavReader::read(QByteArrayView(bytes));
    ASSERT_TRUE(head && head->format);
    EXPECT_EQ(head->format->channels, 2);
    EXPECT_EQ(head->format->sampleRate, 44100u);
    EXPECT_EQ(head->format->bitsPerSample, 16);
    // Two writes of 3 frames, 2 channels and 2 bytes each: 2 * 3 * 2 * 2 = 24.
    EXPECT_EQ(head->declaredDataSize, 24u);
    // The RIFF size at byte 4 leaves out the first eight bytes of the file.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
    // Left and right alternate, and the second frame shows 2.0 and -2.0 clipped.
    const std::int16_t expected[] = {16384, -16384, 32767, -32768, -8192, 8192};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(qFromLittleEndian<qint16>(bytes.constData() + head->dataOffset + 2 * i), expected[i]) << i;
    // Recordings are private: neither the group nor others may read the file.
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(WavFileWriterTest, RefusesABufferOfAnotherChannelCountAndAnExistingFile)
{
    writeFile(QStringLiteral("taken.wav"), "keep");
    // Creating must fail on an existing file without emptying it first.
    EXPECT_FALSE(WavFileWriter::create(path(QStringLiteral("taken.wav")), 16000, 1).hasValue());
    EXPECT_EQ(readFile(QStringLiteral("taken.wav")), QByteArray("keep"));

    auto writer = WavFileWriter::create(path(QStringLiteral("mono.wav")), 16000, 1);
    ASSERT_TRUE(writer.hasValue());
    auto stereo = PcmBuffer::make(AudioFormat::floatDeinterleaved(16000, 2), 8);
    stereo->setFrameLength(8);
    EXPECT_FALSE((*writer)->write(*stereo));
    (*writer)->finish();
    // The refused stereo buffer left no samples behind, so the file is just its header.
    EXPECT_EQ(readFile(QStringLiteral("mono.wav")).size(), 44);
}

TEST_F(WavFileWriterTest, AFolderWithoutWriteAccessGivesAnErrorAndNoFile)
{
    // Permission bits do not stop root, so the folder would not be locked for it.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes everywhere";
    QDir().mkpath(path(QStringLiteral("locked")));
    ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0500);
    auto writer = WavFileWriter::create(path(QStringLiteral("locked/x.wav")), 16000, 1);
    // Has to stop the test on failure, since error() may be read only when there is no writer.
    ASSERT_FALSE(writer.hasValue());
    EXPECT_EQ(writer.error().kind, files::FileErrorKind::PermissionDenied);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("locked/x.wav"))));
    ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0700);
}

} // namespace
} // namespace veskaro
