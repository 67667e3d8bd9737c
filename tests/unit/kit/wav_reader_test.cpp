// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QBuffer>

#include "core/kit/wav_reader.h"
#include "support/wav_bytes.h"

namespace veskaro {
namespace {

using testing::pcmFormatFields;
using testing::riffWave;
using testing::wavChunk;

// The bytes in memory and the same bytes behind a device read alike.
std::optional<WavHead> readBoth(const QByteArray& bytes)
{
    auto fromBytes = WavReader::read(QByteArrayView(bytes));
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    EXPECT_TRUE(buffer.open(QIODevice::ReadOnly));
    auto fromDevice = WavReader::read(buffer);
    EXPECT_EQ(fromBytes.has_value(), fromDevice.has_value());
    if (fromBytes && fromDevice) {
        EXPECT_EQ(fromBytes->dataOffset, fromDevice->dataOffset);
        EXPECT_EQ(fromBytes->dataSizeFieldOffset, fromDevice->dataSizeFieldOffset);
        EXPECT_EQ(fromBytes->declaredDataSize, fromDevice->declaredDataSize);
        EXPECT_EQ(fromBytes->format.has_value(), fromDevice->format.has_value());
        if (fromBytes->format && fromDevice->format) {
            EXPECT_EQ(fromBytes->format->blockAlign, fromDevice->format->blockAlign);
        }
    }
    return fromBytes;
}

TEST(WavReaderTest, WalksTheChunksToTheData)
{
    const QByteArray fmt = wavChunk("fmt ", pcmFormatFields(2, 48000, 4, 16), 16);
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 dataOffset;
        quint32 declaredDataSize;
        std::optional<quint16> blockAlign; // nullopt: no usable fmt chunk
    } rows[] = {
        {"plain header", riffWave(fmt + wavChunk("data", QByteArray(8, '\0'), 8)), 44, 8, 4},
        // An odd-sized chunk is followed by a pad byte.
        {"padded chunk before the data", riffWave(fmt + wavChunk("LIST", QByteArray("abc\0", 4), 3) + wavChunk("data", {}, 0)),
         56, 0, 4},
        // A frame size of 0 is handed on as written.
        {"frame size 0", riffWave(wavChunk("fmt ", pcmFormatFields(1, 16000, 0, 16), 16) + wavChunk("data", {}, 0)), 44, 0, 0},
        // A size beyond the file is handed on as written too.
        {"unfinished header", riffWave(fmt + wavChunk("data", QByteArray(4, '\0'), 0xFFFFFFFF)), 44, 0xFFFFFFFF, 4},
        {"data before fmt", riffWave(wavChunk("data", {}, 0) + fmt), 20, 0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto head = readBoth(row.bytes);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->dataOffset, row.dataOffset);
        EXPECT_EQ(head->dataSizeFieldOffset, row.dataOffset - 4);
        EXPECT_EQ(head->declaredDataSize, row.declaredDataSize);
        ASSERT_EQ(head->format.has_value(), row.blockAlign.has_value());
        if (head->format) {
            EXPECT_EQ(head->format->blockAlign, *row.blockAlign);
        }
    }
}

TEST(WavReaderTest, RefusesWhatHoldsNoDataChunk)
{
    const QByteArray fmt = wavChunk("fmt ", pcmFormatFields(1, 16000, 2, 16), 16);
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"empty", QByteArray()},
        {"not RIFF", "RIFX" + riffWave(fmt + wavChunk("data", {}, 0)).mid(4)},
        {"not WAVE", riffWave(fmt + wavChunk("data", {}, 0)).replace("WAVE", "AVI ")},
        {"no data chunk", riffWave(fmt)},
        {"data header cut short", riffWave(fmt + QByteArray("data\0\0", 6))},
        {"a chunk that claims the rest", riffWave(wavChunk("LIST", {}, 0x7FFFFFF0) + fmt + wavChunk("data", {}, 0))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(readBoth(row.bytes));
    }
}

} // namespace
} // namespace veskaro
