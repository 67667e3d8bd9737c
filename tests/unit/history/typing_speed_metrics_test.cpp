// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/history/typing_speed_metrics.h"
#include "core/kit/text.h"

namespace veskaro {
namespace {

namespace M = TypingSpeedMetrics;

// Pins the arithmetic behind a typing speed measurement: character counts, characters per minute,
// edit-distance accuracy and the result record that joins them. The sample prompts double as test
// input, so the first test fixes their lengths and later expectations such as 120 and 96.875 rest
// on those lengths. Changing a prompt's length means recomputing these numbers.
TEST(TypingSpeedMetricsTest, SamplePromptsHaveTheirLengths)
{
    const QList<qsizetype> lengths = {32, 32, 31, 31, 30};
    ASSERT_EQ(M::samplePrompts().size(), lengths.size());
    for (qsizetype i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(text::characterCount(M::samplePrompts()[i]), lengths[i]) << i;
}

TEST(TypingSpeedMetricsTest, CharactersPerMinute)
{
    const QString thirty = M::samplePrompts()[4];
    // 30 characters in 15 seconds is 30 / 15 * 60 = 120 per minute.
    EXPECT_DOUBLE_EQ(M::charactersPerMinute(thirty, 15), 120);
    EXPECT_EQ(M::charactersPerMinute(QString(), 15), 0);
    // A zero or negative duration gives 0, not infinity or a negative speed.
    EXPECT_EQ(M::charactersPerMinute(thirty, 0), 0);
    EXPECT_EQ(M::charactersPerMinute(thirty, -3), 0);
    // One emoji with a skin tone is one character.
    EXPECT_DOUBLE_EQ(M::charactersPerMinute(QStringLiteral("\U0001F44D\U0001F3FD"), 60), 1);
}

TEST(TypingSpeedMetricsTest, Accuracy)
{
    const QString sample = M::samplePrompts()[0]; // 32 characters
    QString oneWrong = sample;
    oneWrong[0] = QChar(0x660E); // 明 for 今
    struct Row {
        const char* name;
        QString typed;
        QString reference;
        double expected;
    };
    // The values fit (1 - distance / longer length) * 100. One substitution in 32 gives 31/32, or
    // 96.875; 30 surplus characters in an entry of 60 give 50. Two empty texts would divide zero
    // by zero, so that case is pinned to 100.
    const Row rows[] = {
        {"identical", sample, sample, 100},
        {"empty entry", QString(), sample, 0},
        {"one wrong character in 32", oneWrong, sample, 96.875},
        {"30 extra characters after 30", M::samplePrompts()[4] + M::samplePrompts()[4], M::samplePrompts()[4], 50},
        {"both empty", QString(), QString(), 100},
        {"a trailing line break is one insertion", sample + QStringLiteral("\n"), sample, (1 - 1.0 / 33) * 100},
        {"a trailing space is one insertion", sample + QStringLiteral(" "), sample, (1 - 1.0 / 33) * 100},
        // か + combining voiced mark (U+3099) is が
        {"canonically equivalent kana", QStringLiteral("\u304B\u3099\u3044"), QStringLiteral("\u304C\u3044"), 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(M::accuracy(row.typed, row.reference), row.expected);
    }
}

TEST(TypingSpeedMetricsTest, Levenshtein)
{
    auto chars = [](const char* s) { return text::characters(QString::fromUtf8(s)); };
    // Three edits: k becomes s, e becomes i, and g is appended.
    EXPECT_EQ(M::levenshtein(chars("kitten"), chars("sitting")), 3);
    EXPECT_EQ(M::levenshtein(chars(""), chars("abc")), 3);
    EXPECT_EQ(M::levenshtein(chars("abc"), chars("")), 3);
    EXPECT_EQ(M::levenshtein(chars("abc"), chars("abc")), 0);
}

TEST(TypingSpeedMetricsTest, ResultCountsTheEnteredText)
{
    const QString sample = M::samplePrompts()[4];
    // Speed counts the entry, not the prompt: 10 characters in 5 seconds make 120. Accuracy loses
    // the 20 missing characters: 1 - 20/30, about 33.3.
    const M::SpeedResult r = M::result(M::Method::Voice, sample.left(10), sample, 5);
    EXPECT_EQ(r.method, M::Method::Voice);
    EXPECT_EQ(r.charCount, 10);
    EXPECT_DOUBLE_EQ(r.cpm, 120);
    EXPECT_DOUBLE_EQ(r.accuracy, 10.0 / 30 * 100);
    EXPECT_EQ(r.elapsed, 5);
}

TEST(TypingSpeedMetricsTest, MethodRawValuesAreCaseSensitive)
{
    EXPECT_EQ(M::methodFromRawValue(QStringLiteral("typing")), M::Method::Typing);
    EXPECT_EQ(M::methodFromRawValue(QStringLiteral("voice")), M::Method::Voice);
    // A value in the wrong case yields nullopt; it does not fall back to a default method.
    EXPECT_EQ(M::methodFromRawValue(QStringLiteral("Typing")), std::nullopt);
    EXPECT_EQ(M::methodFromRawValue(QStringLiteral("Voice")), std::nullopt);
    EXPECT_EQ(M::rawValue(M::Method::Voice), QStringLiteral("voice"));
}

} // namespace
} // namespace veskaro
