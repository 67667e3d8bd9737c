// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QtEndian>

#include "core/audio/feedback_sounds.h"
#include "core/kit/wav_reader.h"
#include "core/history/history_folder.h"
#include "platform/testing/fake_sounds.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

// Checks the start and stop tones: the WAV bytes toneWAV makes, how FeedbackSounds plays them
// through a fake sound backend, and the time until which a mute has to wait. Each segment list is
// rendered, read back with WavReader and cut into samples here. Samples begin at byte 44, right
// after the header, and are read as little-endian whatever the host order. A trailing odd byte is
// ignored.
std::vector<qint16> samplesOf(const QByteArray& wav)
{
    std::vector<qint16> out;
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2)
        out.push_back(qFromLittleEndian<qint16>(wav.constData() + i));
    return out;
}

TEST(FeedbackSoundsTest, TonesHaveTheirLengthsAndFormat)
{
    struct Row {
        const char* name;
        const std::vector<FeedbackSounds::Segment>& segments;
        // Header plus two bytes per sample: 44 + 2 * 15082 = 30208 for the start tone, 44 + 2 *
        // 8467 = 16978 for the stop tone.
        qsizetype bytes;
        std::vector<std::pair<qsizetype, qsizetype>> notes; // [first, end) sample ranges
    };
    const Row rows[] = {
        {"start", FeedbackSounds::startSegments, 30208, {{0, 3087}, {3616, 15082}}},
        {"stop", FeedbackSounds::stopSegments, 16978, {{0, 3087}, {3616, 8467}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray wav = FeedbackSounds::toneWAV(row.segments, 44100);
        EXPECT_EQ(wav.size(), row.bytes);
        const auto head = WavReader::read(QByteArrayView(wav));
        ASSERT_TRUE(head && head->format);
        EXPECT_EQ(head->format->sampleRate, 44100u);
        EXPECT_EQ(head->format->channels, 1);
        EXPECT_EQ(head->format->bitsPerSample, 16);
        EXPECT_EQ(head->declaredDataSize, quint32(row.bytes - 44));

        const auto s = samplesOf(wav);
        int largest = 0;
        for (const qint16 v : s)
            largest = std::max(largest, std::abs(int(v)));
        EXPECT_LE(largest, 18021);
        EXPECT_GT(largest, 17000);
        for (const auto& [first, end] : row.notes) {
            EXPECT_EQ(s[size_t(first)], 0) << "first sample of a note";
            // The end is exclusive, so the last sample is end - 1. A note has to fade to almost
            // nothing there, or its cut-off would click.
            EXPECT_LE(std::abs(int(s[size_t(end - 1)])), 68) << "last sample of a note";
        }
        // The gap between the notes is silent.
        for (qsizetype i = 3087; i < 3616; ++i)
            ASSERT_EQ(s[size_t(i)], 0) << i;
    }
    // No segments still give a complete header with no samples behind it.
    EXPECT_EQ(FeedbackSounds::toneWAV({}, 44100).size(), 44);
}

TEST(FeedbackSoundsTest, PlayingAgainRestartsTheTone)
{
    FakeSounds sounds;
    FeedbackSounds feedback(sounds, 0.5f);
    // Both sounds exist before anything is played: record 0 is the start tone, record 1 the stop
    // tone.
    ASSERT_EQ(sounds.records().size(), 2u);
    EXPECT_EQ(sounds.records()[0]->volume, 0.5f);
    EXPECT_EQ(sounds.records()[0]->wav, FeedbackSounds::toneWAV(FeedbackSounds::startSegments, 44100));
    feedback.playStart();
    feedback.playStart();
    feedback.playStop();
    // The second playStart stops the running tone before playing it again, hence p, s, p. The stop
    // tone keeps its own list.
    EXPECT_EQ(sounds.records()[0]->calls, (std::vector<char>{'p', 's', 'p'}));
    EXPECT_EQ(sounds.records()[1]->calls, (std::vector<char>{'p'}));
}

TEST(FeedbackSoundsTest, SoundsThePlatformRefusesStaySilent)
{
    FakeSounds sounds;
    // Refusal has to be set before FeedbackSounds is built, because the constructor is where the
    // sounds are created.
    sounds.refuseAll();
    FeedbackSounds feedback(sounds, 0.5f);
    feedback.playStart(); // nothing to play, nothing breaks
    feedback.playStop();
    EXPECT_TRUE(sounds.records().empty());
}

TEST(FeedbackSoundsTest, MuteWaitsForTheStartToneOnlyWhenTonesPlay)
{
    const QDateTime t(QDate(2026, 1, 1), QTime(10, 0), veskaro::dates::kUtc);
    // The start tone lasts 15082 / 44100 s, about 342 ms, so a deadline of 402 ms falls after its
    // end. Without tones the deadline is already long past and the mute need not wait.
    EXPECT_EQ(FeedbackSounds::muteHoldDeadline(true, t), t.addMSecs(402));
    EXPECT_EQ(FeedbackSounds::muteHoldDeadline(false, t), HistoryFolder::distantPast());
}

} // namespace
} // namespace veskaro
