// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QBuffer>

#include "core/recognition/cloud/multipart_body_device.h"

namespace veskaro {
namespace {

// Checks that a head, an audio device and a tail read back as one seekable stream, and that
// missing audio cuts it short.
std::unique_ptr<QIODevice> bufferOf(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    // QBuffer ignores setData once it is open, so the bytes go in first.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

TEST(MultipartBodyDeviceTest, ReadsHeadAudioAndTailInAnyPiecesAndFromAnyPosition)
{
    QByteArray audio(10'000, '\0');
    for (int i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 7);
    const QByteArray whole = QByteArray("HEAD") + audio + QByteArray("TAIL");
    // Around the 4-byte head, 3 stops inside it, 4 at its end and 5 crosses into the audio; 20'000
    // exceeds all 10'008 bytes.
    for (qint64 piece : {1, 3, 4, 5, 4096, 20'000}) {
        SCOPED_TRACE(piece);
        MultipartBodyDevice device("HEAD", bufferOf(audio), audio.size(), "TAIL");
        EXPECT_FALSE(device.isSequential());
        EXPECT_EQ(device.size(), whole.size());
        QByteArray read;
        while (!device.atEnd())
            read += device.read(piece);
        EXPECT_EQ(read, whole);
        // The network layer rewinds the body when it must send it again.
        ASSERT_TRUE(device.seek(0));
        EXPECT_EQ(device.readAll(), whole);
        // Six from the end is offset 10'002: two audio bytes, then the tail.
        ASSERT_TRUE(device.seek(whole.size() - 6));
        EXPECT_EQ(device.readAll(), whole.right(6));
    }
}

TEST(MultipartBodyDeviceTest, AnAudioPartShorterThanAnnouncedIsAReadError)
{
    MultipartBodyDevice device("H", bufferOf("abc"), 10, "T");
    const QByteArray read = device.read(100);
    // Three of the ten announced bytes arrive, and the tail must not follow in place of the rest.
    EXPECT_EQ(read, QByteArray("Habc"));
    EXPECT_TRUE(device.read(100).isEmpty());
}

} // namespace
} // namespace veskaro
