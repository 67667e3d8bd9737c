// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/text/voice_newline.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::TextRow;

// 「改行」 where a recogniser puts it: alone, before its 。 or 、, between
// sentences, at the end.
TEST(VoiceNewlineTest, AWordOfItsOwnBecomesALineFeed)
{
    const TextRow rows[] = {
        // --- Alone ---
        {.name = "alone", .input = u"改行"_s, .expected = u"\n"_s},
        {.name = "alone with its full stop", .input = u"改行。"_s, .expected = u"\n"_s},
        {.name = "alone with its comma", .input = u"改行、"_s, .expected = u"\n"_s},
        {.name = "twice", .input = u"改行。改行。"_s, .expected = u"\n\n"_s},
        // --- Between sentences ---
        {.name = "between sentences with its full stop", .input = u"今日は晴れです。改行。明日は雨です。"_s,
         .expected = u"今日は晴れです。\n明日は雨です。"_s},
        {.name = "between clauses with commas", .input = u"今日は、改行、晴れ"_s, .expected = u"今日は\n晴れ"_s},
        {.name = "between spaces", .input = u"今日は 改行 晴れ"_s, .expected = u"今日は\n晴れ"_s},
        {.name = "after a question mark", .input = u"行きますか？改行。はい"_s, .expected = u"行きますか？\nはい"_s},
        {.name = "after a line break", .input = u"一行目\n改行。二行目"_s, .expected = u"一行目\n\n二行目"_s},
        {.name = "ideographic space after", .input = u"はい。改行\u3000次"_s, .expected = u"はい。\n次"_s},
        // --- At the end ---
        {.name = "at the end", .input = u"よろしくお願いします。改行"_s, .expected = u"よろしくお願いします。\n"_s},
        {.name = "at the end with its full stop", .input = u"よろしくお願いします。改行。"_s,
         .expected = u"よろしくお願いします。\n"_s},
        {.name = "at the start", .input = u"改行。こんにちは"_s, .expected = u"\nこんにちは"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VoiceNewline::apply(row.input), row.expected);
    }
}

TEST(VoiceNewlineTest, LeavesTheWordInsideTextAndAfterTheMarker)
{
    for (const QString& text : {
             u"改行コードを確認する"_s,          // a longer word
             u"ここで改行して"_s,                 // joined to the words around it
             u"Windows の改行コード。改行文字"_s, // joined on one side only
             u"「改行」と言う"_s,                 // quoted
             u"アットマーク改行"_s,               // the spoken command's (text when the commands are off)
             u"アットマーク、改行"_s,
             u"@ 改行"_s,
             u"開業しました。"_s, // a word of its own, but not this one
             u""_s,
         }) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(VoiceNewline::apply(text), text);
    }
}

} // namespace
} // namespace veskaro
