// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/audio/wav_duration.h"
#include "support/temp_dir.h"
#include "support/wav_bytes.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::le32;

// Builds small WAV files in memory, writes them to a temporary folder and checks the seconds
// WavDuration reads from them. The shape keeps the size claimed in the header apart from the bytes
// really present, so a test can describe a recording that was cut off. Whatever cannot be measured
// has to give 0 instead of an error.
struct WavShape {
    quint32 sampleRate = 16000;
    quint16 channels = 1;
    quint16 bits = 16;
    quint32 declaredDataSize = 0; // as written in the header
    int dataBytes = 0;            // as present in the file
    QByteArray chunkBeforeData = {}; // e.g. a LIST chunk
};

QByteArray wav(const WavShape& s)
{
    // Bytes per frame are channels times bits over 8: 2 * 16 / 8 = 4 for stereo.
    const QByteArray fmt = testing::pcmFormatFields(s.channels, s.sampleRate, quint16(s.channels * s.bits / 8), s.bits);
    return testing::riffWave(testing::wavChunk("fmt ", fmt, quint32(fmt.size())) + s.chunkBeforeData
                             + testing::wavChunk("data", QByteArray(s.dataBytes, '\0'), s.declaredDataSize));
}

class WavDurationTest : public testing::TempDirTest {};

// Duration is data bytes over frame size over rate: 96000 / 4 / 48000 = 0.5. A claimed size beyond
// the file is cut to what is there: 8000 / 2 / 16000 = 0.25. A zero rate gives 0 instead of a
// division by zero.
TEST_F(WavDurationTest, DividesFramesByTheSampleRate)
{
    const struct {
        const char* name;
        WavShape shape;
        double expected;
    } rows[] = {
        {"one second mono", {.declaredDataSize = 32000, .dataBytes = 32000}, 1.0},
        {"half a second stereo 48 kHz",
         {.sampleRate = 48000, .channels = 2, .declaredDataSize = 96000, .dataBytes = 96000}, 0.5},
        {"odd-sized chunk before data is padded",
         {.declaredDataSize = 16000, .dataBytes = 16000, .chunkBeforeData = "LIST" + le32(3) + QByteArray("abc\0", 4)}, 0.5},
        // A recording whose header was never finished claims more than it holds.
        {"size beyond the file", {.declaredDataSize = 0xFFFFFFFF, .dataBytes = 8000}, 0.25},
        {"empty recording", {.declaredDataSize = 0, .dataBytes = 0}, 0.0},
        {"zero sample rate", {.sampleRate = 0, .declaredDataSize = 32000, .dataBytes = 32000}, 0.0},
    };
    const WavDuration reader;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(u"r.wav"_s, wav(row.shape));
        EXPECT_DOUBLE_EQ(reader.audioSeconds(path(u"r.wav"_s)), row.expected);
    }
}

TEST_F(WavDurationTest, GivesZeroForWhatIsNotARecording)
{
    const WavDuration reader;
    EXPECT_EQ(reader.audioSeconds(std::nullopt), 0.0);
    EXPECT_EQ(reader.audioSeconds(path(u"missing.wav"_s)), 0.0);
    writeFile(u"text.wav"_s, "hello, this is not audio");
    EXPECT_EQ(reader.audioSeconds(path(u"text.wav"_s)), 0.0);
    // Thirty bytes end inside the format fields, before any data chunk.
    writeFile(u"short.wav"_s, wav({.declaredDataSize = 32000, .dataBytes = 32000}).left(30));
    EXPECT_EQ(reader.audioSeconds(path(u"short.wav"_s)), 0.0);
}

} // namespace
} // namespace veskaro
