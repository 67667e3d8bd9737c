// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/recognition/on_device/whisper_pass_check.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// Token ids as whisper's vocabulary might give them; only their equality matters.
std::vector<int> copies(const std::vector<int>& phrase, int count)
{
    // The phrase is appended whole each time, so the result holds phrase.size() * count tokens:
    // copies({4001, 4002, 4003, 4004}, 3) is a run of twelve. A count of zero gives an empty
    // vector.
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), phrase.begin(), phrase.end());
    return out;
}

// Rows set just the fields their verdict depends on; a designated initializer leaves the others at
// the defaults of WhisperPassOutcome. Changing one of those defaults can therefore change verdicts
// here without a row being touched.
TEST(WhisperPassCheckTest, JudgesPassesAsWhisperDoesBeforeItFallsBack)
{
    // Eight different ids hold no repeated run, so rows that use them get their verdict from the
    // end, the probabilities or the cap, not from repetition.
    const std::vector<int> sentence{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008};
    struct Row {
        const char* name;
        WhisperPassOutcome outcome;
        WhisperPassVerdict expected;
    };
    // The rows also pin which verdict wins when several fit. The 32 copies of one token are a run
    // too, yet their text makes them Repetitive and not Loop. An average of -1.0 is accepted and
    // -1.4 is not, so the threshold itself still passes. Silence comes before NoEnd: at no-speech
    // 0.9 without an end, an average of -1.5 gives Silence and -0.5 gives NoEnd. For the caps, 220
    // tokens in 28 s is about 8 a second, which speech can reach, while 48 in 2 s is 24 a second.
    const Row rows[] = {
        // A pass that ends properly.
        {.name = "ended, likely, varied",
         .outcome = {.tokens = sentence, .reachedEnd = true, .averageLogProbability = -0.3,
                     .noSpeechProbability = 0.01, .text = u"今日は晴れです。明日は雨でしょう。"_s},
         .expected = WhisperPassVerdict::Accepted},
        {.name = "a short repeat people say",
         .outcome = {.tokens = copies({2001}, 3), .reachedEnd = true, .averageLogProbability = -0.2,
                     .text = u"はいはいはい"_s},
         .expected = WhisperPassVerdict::Accepted},
        {.name = "nothing recognised", .outcome = {.reachedEnd = true}, .expected = WhisperPassVerdict::Accepted},
        {.name = "log-probability just at the threshold",
         .outcome = {.tokens = sentence, .reachedEnd = true, .averageLogProbability = -1.0, .text = u"今日は晴れです。"_s},
         .expected = WhisperPassVerdict::Accepted},

        // Failures that send the pass to the full context.
        {.name = "stopped by the token cap",
         .outcome = {.tokens = sentence, .reachedEnd = false, .averageLogProbability = -0.3, .text = u"今日は晴れです"_s},
         .expected = WhisperPassVerdict::NoEnd},
        {.name = "one word over and over, then an end",
         .outcome = {.tokens = copies({3001}, 32), .reachedEnd = true, .averageLogProbability = -0.1,
                     .text = u"こんにちは"_s.repeated(32)},
         .expected = WhisperPassVerdict::Repetitive},
        {.name = "unlikely text",
         .outcome = {.tokens = sentence, .reachedEnd = true, .averageLogProbability = -1.4,
                     .noSpeechProbability = 0.2, .text = u"今日は晴れです。"_s},
         .expected = WhisperPassVerdict::Unlikely},
        {.name = "a phrase three times, too short for the ratio",
         .outcome = {.tokens = copies({4001, 4002, 4003, 4004}, 3), .reachedEnd = true,
                     .averageLogProbability = -0.2, .text = u"そうですね"_s},
         .expected = WhisperPassVerdict::Loop},

        // The cap follows the audio's length: one that speech could fill is
        // no sign of a loop, one far over it is.
        {.name = "whisper's 220 reached by 28 s of speech",
         .outcome = {.tokens = sentence, .reachedEnd = false, .averageLogProbability = -0.3,
                     .text = u"今日は晴れです"_s, .tokenCap = 220, .audioSeconds = 28},
         .expected = WhisperPassVerdict::Accepted},
        {.name = "a cap of 48 reached in 2 s",
         .outcome = {.tokens = sentence, .reachedEnd = false, .averageLogProbability = -0.3,
                     .text = u"今日は晴れです"_s, .tokenCap = 48, .audioSeconds = 2},
         .expected = WhisperPassVerdict::NoEnd},
        {.name = "a cap speech could fill, reached by a loop",
         .outcome = {.tokens = copies({3001}, 33), .reachedEnd = false, .averageLogProbability = -0.1,
                     .text = u"こんにちは"_s.repeated(33), .tokenCap = 32, .audioSeconds = 10},
         .expected = WhisperPassVerdict::Repetitive},

        // Whisper's no-speech rule: silence, not a failure, and only with an unlikely text.
        {.name = "silence",
         .outcome = {.tokens = sentence, .reachedEnd = false, .averageLogProbability = -1.5,
                     .noSpeechProbability = 0.9, .text = u"ご視聴ありがとうございました"_s},
         .expected = WhisperPassVerdict::Silence},
        {.name = "no-speech probability high but the text likely",
         .outcome = {.tokens = sentence, .reachedEnd = false, .averageLogProbability = -0.5,
                     .noSpeechProbability = 0.9, .text = u"今日は晴れです"_s},
         .expected = WhisperPassVerdict::NoEnd},
    };
    for (const Row& row : rows) {
        // The comparison sits on one line for the whole table, so a failure needs the row's name
        // to be traced back to its case.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WhisperPassCheck::check(row.outcome), row.expected);
    }
}

// The rows mark the edge of what counts as a run: twelve tokens of back-to-back copies are enough
// (12 x 1, 6 x 2), while 11 x 1 and 5 x 2 are too few. Length alone does not do it, since two
// copies of eight tokens make sixteen and still pass as ordinary text.
TEST(WhisperPassCheckTest, FindsRunsOfOneNGramBackToBack)
{
    struct Row {
        const char* name;
        std::vector<int> tokens;
        bool expected;
    };
    // Becomes 7 8 9, then twelve looping tokens, then 14 15. The run touches neither end, so a
    // search that looked just at the start or the tail of the sequence would miss it.
    std::vector<int> inSentence{7, 8, 9};
    // Kept in a variable because begin() and end() must belong to the same vector; two separate
    // calls of copies() would give iterators into two different ones.
    const std::vector<int> loop = copies({11, 12, 13}, 4);
    inSentence.insert(inSentence.end(), loop.begin(), loop.end());
    inSentence.insert(inSentence.end(), {14, 15});
    // In the row with one token between the copies, the 9 recurs as well, so the repeating unit is
    // the five tokens 1 2 3 4 9. Three of them make fifteen tokens without a gap, which is why a
    // run is expected.
    const Row rows[] = {
        {.name = "twelve copies of one token", .tokens = copies({5}, 12), .expected = true},
        {.name = "eleven copies of one token", .tokens = copies({5}, 11), .expected = false},
        {.name = "six copies of two tokens", .tokens = copies({5, 6}, 6), .expected = true},
        {.name = "five copies of two tokens", .tokens = copies({5, 6}, 5), .expected = false},
        {.name = "three copies of five tokens", .tokens = copies({1, 2, 3, 4, 5}, 3), .expected = true},
        {.name = "two copies of eight tokens", .tokens = copies({1, 2, 3, 4, 5, 6, 7, 8}, 2), .expected = false},
        {.name = "a loop in the middle of other tokens", .tokens = inSentence, .expected = true},
        {.name = "copies with one token between", .tokens = {1, 2, 3, 4, 9, 1, 2, 3, 4, 9, 1, 2, 3, 4, 9}, .expected = true},
        {.name = "no repeat", .tokens = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, .expected = false},
        {.name = "empty", .tokens = {}, .expected = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WhisperPassCheck::hasRepeatedRun(row.tokens), row.expected);
    }
}

// Ranking has two steps: an attempt that passes the entropy test beats one that fails it, whatever
// their scores, and the average log-probability decides between attempts equal in that respect.
TEST(WhisperPassCheckTest, RanksAttemptsAsWhisperRanksItsDecoders)
{
    // Forty different tokens, 5000 to 5039: long enough for the entropy test to apply, and as
    // varied as a sequence of that length can be.
    std::vector<int> varied;
    for (int i = 0; i < 40; ++i)
        varied.push_back(5000 + i);
    // Has the best score of the four attempts, -0.1, but one token repeated has zero entropy. That
    // pairing lets the first ranking row show that the score does not rescue a loop.
    const WhisperPassOutcome loopLikely{.tokens = copies({3001}, 40), .averageLogProbability = -0.1};
    const WhisperPassOutcome variedUnlikely{.tokens = varied, .averageLogProbability = -0.9};
    const WhisperPassOutcome variedLikely{.tokens = varied, .averageLogProbability = -0.4};
    const WhisperPassOutcome shortLoop{.tokens = copies({3001}, 30), .averageLogProbability = -0.2};
    // These three checks establish what the ranking rows rest on. If one of them fails, the rows
    // below no longer test what their names say.
    EXPECT_TRUE(WhisperPassCheck::failsEntropy(loopLikely));
    EXPECT_FALSE(WhisperPassCheck::failsEntropy(variedUnlikely));
    EXPECT_FALSE(WhisperPassCheck::failsEntropy(shortLoop)) << "whisper tests sequences of more than 32 tokens";
    struct Row {
        const char* name;
        WhisperPassOutcome a;
        WhisperPassOutcome b;
        bool expected;
    };
    // Comparing an attempt with itself must give false. The order is strict, so a caller that
    // replaces its best attempt only when the new one ranks above keeps the first of two equals.
    const Row rows[] = {
        {.name = "the entropy test first", .a = variedUnlikely, .b = loopLikely, .expected = true},
        {.name = "then the score", .a = variedLikely, .b = variedUnlikely, .expected = true},
        {.name = "a lower score", .a = variedUnlikely, .b = variedLikely, .expected = false},
        {.name = "a tie keeps the earlier attempt", .a = variedLikely, .b = variedLikely, .expected = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WhisperPassCheck::ranksAbove(row.a, row.b), row.expected);
    }
}

TEST(WhisperPassCheckTest, CompressionRatioSeparatesLoopsFromSentences)
{
    // The ratio is taken over UTF-8 bytes, not characters. These 17 characters are 51 bytes with
    // little repetition, so they stay under 2.4, the limit whisper uses by default.
    EXPECT_LT(WhisperPassCheck::compressionRatio(u"今日は晴れです。明日は雨でしょう。"_s.toUtf8()), 2.4);
    // Eight copies of an 11-character phrase are 264 bytes, nearly all of them repeats, which
    // compress far better than a single sentence does.
    EXPECT_GT(WhisperPassCheck::compressionRatio(u"ありがとうございます。"_s.repeated(8).toUtf8()), 2.4);
    // Empty input has no meaningful ratio. It must come out as 0, well under the limit, so that an
    // empty text does not look like a loop.
    EXPECT_EQ(WhisperPassCheck::compressionRatio({}), 0);
}

} // namespace
} // namespace veskaro
