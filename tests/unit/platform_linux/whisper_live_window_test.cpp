// SPDX-License-Identifier: MIT
// Which audio the live looks at a growing recording decode.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/linux/whisper/whisper_live_window.h"

namespace veskaro {
namespace {

// Feeds WhisperLiveWindow generated audio at 16,000 samples a second with an 8 s window (128,000
// samples); nothing is really decoded. Each look asks plan() for the samples to decode: at times a
// span to keep, and the tail behind it. The caller gives the kept span's text back through keep(),
// the next plan() starts where that span ended, and text() puts the kept text before the tail's.
constexpr size_t kRate = 16000;

// Speech-loud audio with silent gaps at the given seconds (0.2 s each).
std::vector<float> speechWithPauses(double seconds, std::vector<double> pauses)
{
    std::vector<float> audio(size_t(seconds * kRate));
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * float(std::sin(0.07 * double(i)));
    // A pause at 6.1 s clears samples 97,600 up to 100,800; one that runs past the end is cut off
    // there.
    for (double p : pauses)
        for (size_t i = size_t(p * kRate); i < size_t((p + 0.2) * kRate) && i < audio.size(); ++i)
            audio[i] = 0.0f;
    return audio;
}

TEST(WhisperLiveWindowTest, ShortRecordingsAreDecodedWholeEachLook)
{
    WhisperLiveWindow window(8 * kRate);
    const auto audio = speechWithPauses(8.0, {3.0});
    const auto look = window.plan(audio);
    // Exactly 8 s still fits the window, so the pause at 3 s is not used.
    EXPECT_FALSE(look.keep);
    EXPECT_EQ(look.tail, (WhisperLiveWindow::Span{0, audio.size()}));
    EXPECT_EQ(window.text(QStringLiteral("はい")), QStringLiteral("はい"));
}

TEST(WhisperLiveWindowTest, TheBoundaryMovesToAPauseAndTheKeptTextStays)
{
    WhisperLiveWindow window(8 * kRate);
    // A pause at 2 s lies too early (it would leave a long tail); the one
    // at 6.1 s is taken.
    auto audio = speechWithPauses(9.0, {2.0, 6.1});
    auto look = window.plan(audio);
    ASSERT_TRUE(look.keep);
    EXPECT_EQ(look.keep->from, 0u);
    EXPECT_GE(look.keep->to, size_t(6.1 * kRate));
    EXPECT_LE(look.keep->to, size_t(6.3 * kRate));
    EXPECT_EQ(look.tail.from, look.keep->to);
    EXPECT_EQ(look.tail.to, audio.size());
    window.keep(*look.keep, QStringLiteral("今日は"));
    EXPECT_EQ(window.text(QStringLiteral("晴れです")), QStringLiteral("今日は晴れです"));

    // The next looks decode from the boundary on, until the tail is long again.
    const size_t boundary = look.keep->to;
    // The tone depends on the sample index alone, so the boundary still falls in the same pause of
    // the longer recording. From about 6.2 s, 12 s of audio leaves a tail of 5.8 s, inside the
    // window; 16 s leaves 9.8 s, past it.
    audio = speechWithPauses(12.0, {2.0, 6.1, 11.0});
    look = window.plan(audio);
    EXPECT_FALSE(look.keep);
    EXPECT_EQ(look.tail.from, boundary);
    audio = speechWithPauses(16.0, {2.0, 6.1, 11.0});
    look = window.plan(audio);
    ASSERT_TRUE(look.keep);
    EXPECT_EQ(look.keep->from, boundary);
    EXPECT_GE(look.keep->to, size_t(11.0 * kRate));
    EXPECT_LE(look.keep->to, size_t(11.2 * kRate));
}

TEST(WhisperLiveWindowTest, EveryLookStaysBoundedThroughALongRecordingWithoutPauses)
{
    WhisperLiveWindow window(8 * kRate);
    const auto all = speechWithPauses(60.0, {});
    size_t covered = 0;
    for (size_t second = 1; second <= 60; ++second) {
        const std::span<const float> audio(all.data(), second * kRate);
        const auto look = window.plan(audio);
        size_t decoded = look.tail.to - look.tail.from;
        if (look.keep) {
            EXPECT_EQ(look.keep->from, covered) << "kept text follows on without a gap";
            decoded += look.keep->to - look.keep->from;
            window.keep(*look.keep, QStringLiteral("あ"));
            covered = look.keep->to;
        }
        EXPECT_EQ(look.tail.from, covered);
        EXPECT_EQ(look.tail.to, audio.size());
        // A look that keeps decodes both spans, so both count. The limit is the 8 s window plus
        // the second of growth between two looks.
        EXPECT_LE(decoded, size_t(9 * kRate)) << "at " << second << " s";
    }
    EXPECT_GT(covered, size_t(40 * kRate));
}

TEST(WhisperLiveWindowTest, AKeptSpanThatDoesNotFollowOnIsIgnored)
{
    WhisperLiveWindow window(8 * kRate);
    // Nothing is kept yet, so the boundary is 0; taking a span from 16,000 would leave the first
    // second without text.
    window.keep({.from = 16000, .to = 32000}, QStringLiteral("ずれ"));
    EXPECT_EQ(window.text(QStringLiteral("a")), QStringLiteral("a"));
    EXPECT_EQ(window.plan(std::vector<float>(4 * kRate)).tail.from, 0u);
}

} // namespace
} // namespace veskaro
