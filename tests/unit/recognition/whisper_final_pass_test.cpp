// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/recognition/on_device/recording_level.h"
#include "core/recognition/on_device/whisper_final_pass.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// Plays canned decoding results and made-up clock times into the final pass policy, so no model
// runs and no real time passes. A test hands over the first pass, then asks for the next
// temperature and reports that attempt's result, until the policy refuses or accepts. Each granted
// attempt is closed by a report or by a cut before the kept result, the log line and the history
// note are read. Two further tests check the decoding-time estimate and the silence check on
// generated 16 kHz samples.
std::vector<int> copies(const std::vector<int>& phrase, int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), phrase.begin(), phrase.end());
    return out;
}

// A pass that ran into its cap saying one word over and over, as the
// random-weight test models do: it fails the check every time.
WhisperPassOutcome looping(double averageLogProbability, double noSpeech = 0.01)
{
    // Forty tokens against a cap of 40, with no end reached, is what the log later words as no end
    // of text before the token cap. Redo outcomes differ from each other only in the average log
    // probability, so that value alone decides their ranking in these tests.
    return {.tokens = copies({3001}, 40), .reachedEnd = false, .averageLogProbability = averageLogProbability,
            .noSpeechProbability = noSpeech, .text = u"こんにちは"_s.repeated(40), .tokenCap = 40, .audioSeconds = 2};
}

WhisperPassOutcome standing()
{
    // Five tokens stay far below the cap of 48 and the end was reached, so this outcome passes the
    // check.
    return {.tokens = {11, 12, 13, 14, 15}, .reachedEnd = true, .averageLogProbability = -0.3,
            .noSpeechProbability = 0.01, .text = u"今日は晴れです。"_s, .tokenCap = 48, .audioSeconds = 2};
}

// Times are seconds since the finish was asked; each attempt takes
// `attemptSeconds` and ends as `outcomes` says, until the policy stops.
struct RedoRun {
    int attempts = 0;
    // Kept in the order granted, so the entry at index i can be compared with 0.2 times i.
    std::vector<float> temperatures;
};

// Stands in for the caller of the policy. The same `attemptSeconds` serves as the estimate given
// to the policy and as the time the attempt really takes, so here estimates are exact.
RedoRun redo(WhisperFinalPass& pass, double now, double attemptSeconds, const std::vector<WhisperPassOutcome>& outcomes)
{
    RedoRun run;
    // The loop has no limit of its own: it ends when the policy grants no further attempt or
    // accepts an outcome.
    for (size_t i = 0;; ++i) {
        const auto temperature = pass.nextAttempt(now, attemptSeconds);
        if (!temperature)
            break;
        run.temperatures.push_back(*temperature);
        // The clock must move before the next question. Starting at 1 with attempts of 2 s, the
        // policy is asked at 1, 3, 5 and 7; the last would end at 9, past the share's end at 8.5,
        // so three attempts run.
        now += attemptSeconds;
        ++run.attempts;
        // The last outcome repeats once the list is used up, so one entry can serve six attempts.
        // The list must not be empty: the size minus one would wrap around and `at` would throw.
        if (pass.attempted(outcomes.at(std::min(i, outcomes.size() - 1))))
            break;
    }
    return run;
}

TEST(WhisperFinalPassTest, AFirstPassThatStandsIsDeliveredAsItIs)
{
    WhisperFinalPass pass(10);
    EXPECT_EQ(pass.firstPass(standing(), /*levelHeardNothing=*/false), WhisperFinalPass::Next::Deliver);
    // Half a second at second 1 would easily fit into the wait, so the refusal comes from the
    // delivered first pass and not from the clock.
    EXPECT_FALSE(pass.nextAttempt(1, 0.5));
    // Zero stands for the first pass; redo attempts count from 1.
    EXPECT_EQ(pass.kept(), 0);
    EXPECT_FALSE(pass.logLine());
    EXPECT_FALSE(pass.historyNote());
}

TEST(WhisperFinalPassTest, NothingHeardEndsWithoutARedo)
{
    struct Row {
        const char* name;
        WhisperPassOutcome first;
        bool levelHeardNothing;
        WhisperFinalPass::Next expected;
    };
    const Row rows[] = {
        {.name = "no-speech probability over 0.6", .first = looping(-0.2, 0.8), .levelHeardNothing = false,
         .expected = WhisperFinalPass::Next::NothingHeard},
        {.name = "whisper's own silence", .first = looping(-1.5, 0.9), .levelHeardNothing = false,
         .expected = WhisperFinalPass::Next::NothingHeard},
        {.name = "the recording's level", .first = looping(-0.2), .levelHeardNothing = true,
         .expected = WhisperFinalPass::Next::NothingHeard},
        // The level alone never drops a text that stands.
        {.name = "a quiet voice that passed the check", .first = standing(), .levelHeardNothing = true,
         .expected = WhisperFinalPass::Next::Deliver},
        {.name = "speech that failed the check", .first = looping(-0.2), .levelHeardNothing = false,
         .expected = WhisperFinalPass::Next::Redo},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WhisperFinalPass pass(10);
        EXPECT_EQ(pass.firstPass(row.first, row.levelHeardNothing), row.expected);
        if (row.expected == WhisperFinalPass::Next::NothingHeard) {
            // There is plenty of time left here too, so it is the verdict that rules out a redo.
            EXPECT_FALSE(pass.nextAttempt(0.5, 0.1));
            EXPECT_TRUE(pass.logLine()->contains(u"nothing heard"_s));
            // Silence is written to the log but leaves no note in the history.
            EXPECT_FALSE(pass.historyNote());
        }
    }
}

TEST(WhisperFinalPassTest, TheRedoFitsInsideTheWaitAndKeepsTheBestAttempt)
{
    struct Row {
        const char* name;
        double firstPassEnds; // seconds after the finish was asked
        double attemptSeconds;
        std::vector<WhisperPassOutcome> attempts;
        int expectedAttempts;
        // Counts from 1, with 0 for the first pass. Attempt 2 therefore ran at temperature 0.2,
        // since the first attempt runs at 0.
        int expectedKept;
        WhisperFinalPass::RedoEnd expectedEnd;
        const char* expectedLog;
    };
    // Each score competes with the first pass at -0.5. In the first row -0.4 beats it, while in
    // the second the best attempt reaches only -0.7 and the first pass stays. In the loaded row
    // the -0.1 would win, but 7.7 + 2.5 = 10.2 s lies past the share's end, so it is never
    // decoded. The fast row uses up the temperatures from 0 to 1.0 by 3.5 s, well before time runs
    // out.
    const Row rows[] = {
        // Quiet: attempts of 2 s from 1 s on; the share ends at 8.5 s.
        {.name = "quiet: three attempts fit, the second ranks best",
         .firstPassEnds = 1, .attemptSeconds = 2,
         .attempts = {looping(-0.9), looping(-0.4), looping(-0.6)},
         .expectedAttempts = 3, .expectedKept = 2, .expectedEnd = WhisperFinalPass::RedoEnd::OutOfTime,
         .expectedLog = "decoded again up to temperature 0.4, then out of time; kept the attempt at temperature 0.2"},
        {.name = "the first pass ranks above every attempt",
         .firstPassEnds = 1, .attemptSeconds = 2,
         .attempts = {looping(-0.9), looping(-0.8), looping(-0.7)},
         .expectedAttempts = 3, .expectedKept = 0, .expectedEnd = WhisperFinalPass::RedoEnd::OutOfTime,
         .expectedLog = "kept the first pass"},
        {.name = "an attempt that stands ends the redo",
         .firstPassEnds = 1, .attemptSeconds = 2,
         .attempts = {looping(-0.9), standing()},
         .expectedAttempts = 2, .expectedKept = 2, .expectedEnd = WhisperFinalPass::RedoEnd::Accepted,
         .expectedLog = "temperature 0.2 stood"},
        {.name = "a fast machine runs every temperature",
         .firstPassEnds = 0.5, .attemptSeconds = 0.5,
         .attempts = {looping(-0.9)},
         .expectedAttempts = 6, .expectedKept = 0, .expectedEnd = WhisperFinalPass::RedoEnd::AllFailed,
         .expectedLog = "at every temperature, none stood"},
        // Loaded: the first pass took most of the wait; no attempt fits.
        {.name = "loaded: no time left after the first pass",
         .firstPassEnds = 7.7, .attemptSeconds = 2.5,
         .attempts = {looping(-0.1)},
         .expectedAttempts = 0, .expectedKept = 0, .expectedEnd = WhisperFinalPass::RedoEnd::OutOfTime,
         .expectedLog = "no time left to decode it again; kept the first pass"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WhisperFinalPass pass(10);
        ASSERT_EQ(pass.firstPass(looping(-0.5), false), WhisperFinalPass::Next::Redo);
        const RedoRun run = redo(pass, row.firstPassEnds, row.attemptSeconds, row.attempts);
        EXPECT_EQ(run.attempts, row.expectedAttempts);
        // The float comparison tolerates the last-digit differences between a multiplied 0.2 and
        // however the policy arrives at its steps.
        for (size_t i = 0; i < run.temperatures.size(); ++i)
            EXPECT_FLOAT_EQ(run.temperatures[i], 0.2f * float(i));
        EXPECT_EQ(pass.kept(), row.expectedKept);
        EXPECT_EQ(pass.redoEnded(), row.expectedEnd);
        // Stops the test when there is no line, because the checks below dereference it.
        ASSERT_TRUE(pass.logLine());
        EXPECT_TRUE(pass.logLine()->contains(QString::fromUtf8(row.expectedLog))) << pass.logLine()->toStdString();
        EXPECT_TRUE(pass.logLine()->contains(u"no end of text before the token cap"_s));
        ASSERT_TRUE(pass.historyNote());
        EXPECT_TRUE(pass.historyNote()->contains(row.expectedKept == 0 ? u"最初の認識を採用"_s : u"採用"_s));
    }
}

TEST(WhisperFinalPassTest, AnAttemptCutAtTheShareEndLeavesTheOnesBefore)
{
    WhisperFinalPass pass(10);
    ASSERT_EQ(pass.firstPass(looping(-0.5), false), WhisperFinalPass::Next::Redo);
    // Attempts have to end before the full wait does; the remainder is held back for handing over
    // the result.
    EXPECT_DOUBLE_EQ(pass.redoEnd(), 10 - WhisperFinalPass::kHandOverSeconds);
    ASSERT_TRUE(pass.nextAttempt(2, 1));
    // False means the redo goes on. At -0.3 this attempt still fails the check but ranks above the
    // first pass, so it becomes the one kept.
    EXPECT_FALSE(pass.attempted(looping(-0.3)));
    // Estimated to fit, but slower than measured: stopped at the share's end.
    ASSERT_TRUE(pass.nextAttempt(3, 1));
    // Takes the place of `attempted` for the running attempt, which has no outcome to rank.
    pass.cutShort();
    // An estimate of 0 s at second 3 would fit by time alone, so this shows that the cut itself
    // closed the redo.
    EXPECT_FALSE(pass.nextAttempt(3, 0));
    EXPECT_EQ(pass.kept(), 1);
    EXPECT_EQ(pass.keptOutcome().averageLogProbability, -0.3);
    // The log names the attempt that was stopped, the second one at 0.2, while the kept one ran at
    // 0.
    EXPECT_TRUE(pass.logLine()->contains(u"temperature 0.2 stopped midway"_s)) << pass.logLine()->toStdString();
    EXPECT_EQ(*pass.historyNote(), u"最初の認識が確認に通らず、認識し直す時間が足りず、いちばんよい認識し直しを採用"_s);
}

TEST(WhisperFinalPassTest, SpeedIsLearntFromPassesLongEnoughToMeasure)
{
    WhisperSpeed speed;
    EXPECT_FALSE(speed.known());
    // Gives 0.55 / 550 = 0.001 s per unit of the first kind and 0.8 / 40 = 0.02 s per unit of the
    // second. The estimate below is then 1500 × 0.001 + 100 × 0.02 = 3.5 s.
    speed.learn(550, 0.55, 40, 0.8);
    ASSERT_TRUE(speed.known());
    EXPECT_DOUBLE_EQ(speed.estimate(1500, 100, 1), 1.5 + 2.0);
    // Five sequences side by side: each step dearer, not five times.
    EXPECT_DOUBLE_EQ(speed.estimate(1500, 100, 5), 1.5 + 4.0);
    // A look of a few tokens is mostly overhead: the speed known stays.
    speed.learn(20, 5.0, 2, 3.0);
    // Had the short pass counted, its 0.25 s and 1.5 s per unit would have raised this estimate to
    // 525 s.
    EXPECT_DOUBLE_EQ(speed.estimate(1500, 100, 1), 3.5);
}

std::vector<float> tone(double seconds, double amplitude, double hz)
{
    std::vector<float> samples(size_t(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / 16000));
    return samples;
}

TEST(WhisperFinalPassTest, TheRecordingsLevelTellsSilenceAndSteadyNoiseFromSpeech)
{
    // As long as the 3 s of speech below, which lets the two be added index by index.
    std::vector<float> noise(16000 * 3);
    // A fixed seed gives the same noise on every run, and unsigned overflow wraps by definition.
    unsigned seed = 7;
    for (float& s : noise) {
        seed = seed * 1103515245 + 12345;
        // Takes 16 middle bits, as the low bits of such a generator repeat quickly. Their range 0
        // to 65535 becomes -1 to just under 1, then about ±0.05.
        s = 0.05f * (float((seed >> 8) & 0xffff) / 32768.0f - 1.0f);
    }
    // Syllables: a voice-band tone in bursts of 200 ms with pauses between.
    std::vector<float> speech = tone(3, 0.2, 220);
    // 3200 samples are 200 ms at 16 kHz. Odd blocks drop from 0.2 to 0.004, so pauses are faint
    // rather than digitally silent.
    for (size_t i = 0; i < speech.size(); ++i)
        if ((i / 3200) % 2 == 1)
            speech[i] *= 0.02f;
    std::vector<float> speechOverNoise = speech;
    // Scaled to about ±0.01, the hiss covers the 0.004 of the pauses but stays far below the
    // bursts, so the level still rises and falls.
    for (size_t i = 0; i < speech.size(); ++i)
        speechOverNoise[i] += noise[i] * 0.2f;
    struct Row {
        const char* name;
        std::vector<float> samples;
        bool expected;
    };
    // Loudness alone does not decide: the hum at 0.1 is steady and counts as nothing heard. A
    // tenth of a second of pure zeros gives false, because too little was recorded to judge.
    const Row rows[] = {
        {.name = "digital silence", .samples = std::vector<float>(16000 * 2, 0.0f), .expected = true},
        {.name = "a microphone far too quiet", .samples = tone(2, 0.0005, 300), .expected = true},
        {.name = "steady hiss", .samples = noise, .expected = true},
        {.name = "steady hum above the high-pass", .samples = tone(2, 0.1, 180), .expected = true},
        {.name = "syllables and pauses", .samples = speech, .expected = false},
        {.name = "syllables over hiss", .samples = speechOverNoise, .expected = false},
        {.name = "too short to tell", .samples = std::vector<float>(1600, 0.0f), .expected = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RecordingLevel::heardNothing(row.samples, 16000), row.expected);
    }
}

} // namespace
} // namespace veskaro
