// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/text/newline_normalizer.h"
#include "core/text/sentence_punctuation.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::TextRow;

// Tests two clean-up steps on finished text: one collapses blank lines that the original did not
// have, the other removes the final 。 or ． from text that is a word and not a sentence. Both are
// called as pure functions on strings, one table row per rule, with rows that must come back
// unchanged beside those that change.
TEST(NewlineNormalizerTest, CollapsesBlankLinesTheSpeakerNeverMade)
{
    // The original only decides whether blank lines are allowed; its wording may differ from the
    // formatted text. A line holding just U+3000 counts as blank on either side.
    const struct {
        const char* name;
        QString formatted;
        QString original;
        QString expected;
    } rows[] = {
        {"two line feeds", u"一行目\n\n二行目"_s, u"一行目二行目"_s, u"一行目\n二行目"_s},
        {"CR LF pairs", u"一行目\r\n\r\n二行目"_s, u"一行目"_s, u"一行目\n二行目"_s},
        {"indentation after the run goes", u"一\n\n\n  二"_s, u"一"_s, u"一\n二"_s},
        {"spaces before the run stay", u"一 \n\n二"_s, u"一"_s, u"一 \n二"_s},
        {"ideographic space line", u"一\n\u3000\n二"_s, u"一"_s, u"一\n二"_s},
        {"original has a blank line", u"一\n\n二"_s, u"一\n\n二"_s, u"一\n\n二"_s},
        {"original blank line of U+3000", u"一\n\n二"_s, u"一\n\u3000\n二"_s, u"一\n\n二"_s},
        {"no blank line: indentation kept", u"一\n  二"_s, u"一"_s, u"一\n  二"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // When a run collapses, the indentation after it goes too, but a single line break keeps
        // its indentation.
        EXPECT_EQ(NewlineNormalizer::collapseSpuriousBlankLines(row.formatted, row.original), row.expected);
    }
}

TEST(SentencePunctuationTest, TrimsThePeriodOfAWord)
{
    // A predicate ending such as です or だ, a clause mark or a line break keeps the period. So do an
    // ASCII full stop and a lone 。, whose removal would leave nothing.
    const TextRow rows[] = {
        {.name = "name", .input = u"田中さん。"_s, .expected = u"田中さん"_s},
        {.name = "full-width full stop", .input = u"東京．"_s, .expected = u"東京"_s},
        {.name = "emoji word", .input = u"👍🏽。"_s, .expected = u"👍🏽"_s},
        // A changed text comes back in composed form (canonically the same).
        {.name = "combining mark before", .input = u"e\u0301。"_s, .expected = u"\u00E9"_s},
        // Unchanged.
        {.name = "polite predicate", .input = u"ありがとうございます。"_s, .expected = u"ありがとうございます。"_s},
        {.name = "です", .input = u"了解です。"_s, .expected = u"了解です。"_s},
        {.name = "だ", .input = u"そうだ。"_s, .expected = u"そうだ。"_s},
        {.name = "clause mark inside", .input = u"はい、了解。"_s, .expected = u"はい、了解。"_s},
        {.name = "line break inside", .input = u"はい\n了解。"_s, .expected = u"はい\n了解。"_s},
        {.name = "exclamation", .input = u"OK！"_s, .expected = u"OK！"_s},
        {.name = "ASCII full stop", .input = u"OK."_s, .expected = u"OK."_s},
        {.name = "lone period", .input = u"。"_s, .expected = u"。"_s},
        {.name = "empty", .input = u""_s, .expected = u""_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SentencePunctuation::trimmingWordPeriod(row.input), row.expected);
    }
}

} // namespace
} // namespace veskaro
