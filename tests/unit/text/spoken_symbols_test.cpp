// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/text/japanese_script.h"
#include "core/text/spoken_symbols.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::TextRow;

TEST(SpokenSymbolsTest, ConvertsSymbolNames)
{
    const TextRow rows[] = {
        // Periods and separators around a name go with it.
        {.name = "following period eaten", .input = u"すごいびっくりマーク。"_s, .expected = u"すごい！"_s},
        {.name = "preceding comma absorbed", .input = u"これは、びっくりマーク"_s, .expected = u"これは！"_s},
        {.name = "comma after, text goes on", .input = u"びっくりマーク、次"_s, .expected = u"！次"_s},
        {.name = "question mark", .input = u"本当にクエスチョンマーク"_s, .expected = u"本当に？"_s},
        {.name = "middle dot between words", .input = u"東京なかぐろ大阪"_s, .expected = u"東京・大阪"_s},
        {.name = "delimited kanji name", .input = u"、米印、"_s, .expected = u"※"_s},
        // Names that need a number.
        {.name = "percent at end swallows period", .input = u"50パーセント。"_s, .expected = u"50％"_s},
        {.name = "percent keeps period before text", .input = u"50パーセント。次"_s, .expected = u"50％。次"_s},
        {.name = "two kanji numerals count", .input = u"五十パーセント"_s, .expected = u"五十％"_s},
        {.name = "number on the right", .input = u"3プラス4"_s, .expected = u"3＋4"_s},
        {.name = "number across a space", .input = u"1 イコール 1"_s, .expected = u"1＝1"_s},
        {.name = "half-width slash", .input = u"1スラッシュ2"_s, .expected = u"1/2"_s},
        {.name = "full-width digit", .input = u"３パーセント"_s, .expected = u"３％"_s},
        // Texts the recogniser sends with Windows line ends and emoji: CR LF
        // is one character and must stay whole.
        {.name = "CR LF after name", .input = u"すごいびっくりマーク\r\n次"_s, .expected = u"すごい！\r\n次"_s},
        {.name = "emoji sequence before name", .input = u"👨‍👩‍👧びっくりマーク"_s, .expected = u"👨‍👩‍👧！"_s},
        // Decomposed kana (は + U+309A) match the composed table word.
        {.name = "decomposed kana", .input = u"50\u30CF\u309Aーセント"_s, .expected = u"50％"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpokenSymbols::apply(row.input), row.expected);
    }
}

TEST(SpokenSymbolsTest, PairsBrackets)
{
    const TextRow rows[] = {
        {.name = "separators inside absorbed", .input = u"かぎかっこ、こんにちは、かっことじ"_s,
         .expected = u"「こんにちは」"_s},
        {.name = "period stays inside, second swallowed", .input = u"かぎかっこ こんにちは。かっことじ。"_s,
         .expected = u"「こんにちは。」"_s},
        {.name = "period after close kept before more text", .input = u"かぎかっこ はい。かっことじ。次"_s,
         .expected = u"「はい。」。次"_s},
        {.name = "opening pair decides the brackets", .input = u"かぎかっこ はい かっことじ"_s,
         .expected = u"「はい」"_s},
        {.name = "round brackets", .input = u"まるかっこ 注 まるかっことじ"_s, .expected = u"（注）"_s},
        {.name = "closing 閉じる at the end", .input = u"かっこ 例 かっこ閉じる"_s, .expected = u"（例）"_s},
        {.name = "only the last opening pairs", .input = u"かっこ あ かっこ い かっことじ"_s,
         .expected = u"かっこ あ （い）"_s},
        {.name = "brackets then a symbol", .input = u"かぎかっこ やった びっくりマーク かっことじ"_s,
         .expected = u"「やった！」"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpokenSymbols::apply(row.input), row.expected);
    }
}

TEST(SpokenSymbolsTest, LeavesOrdinaryWordsAlone)
{
    const QString unchanged[] = {
        u""_s,
        u"今日は晴れです。"_s,              // nothing to look at
        u"パーセント"_s,                    // no number
        u"五パーセント"_s,                  // one kanji numeral is not a number here
        u"ノットイコール"_s,                // katakana glued on the left
        u"プラスチック"_s,                  // katakana glued on the right
        u"米印の"_s,                        // needs delimiters on both sides
        u"中黒字"_s,                        // same
        u"ビックリマークの絵文字"_s,        // an emoji request
        u"ビックリマーク絵文字"_s,          // same, without の
        u"かっこいい"_s,                    // blocked openings
        u"かっこ良い"_s,
        u"括弧内"_s,
        u"括弧をつける"_s,
        u"二重かっこ"_s,                    // 重 before the word
        u"かっことじ"_s,                    // a close with no opening
        u"かっこ 例 かっこ閉じるのを"_s,    // 閉じる followed by a particle
        u"びっくりマーク\u0301"_s,          // a combining mark makes the last character another one
    };
    for (const QString& text : unchanged) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(SpokenSymbols::apply(text), text);
    }
}

TEST(JapaneseScriptTest, ClassifiesByFirstScalar)
{
    using JapaneseScript::Kind;
    const struct {
        QString character;
        Kind expected;
    } rows[] = {
        {u"あ"_s, Kind::Hiragana},       {u"ゟ"_s, Kind::Hiragana},  // U+309F
        {u"ー"_s, Kind::Katakana},       {u"・"_s, Kind::Katakana},  // U+30FC, U+30FB
        {u"漢"_s, Kind::Kanji},          {u"㐀"_s, Kind::Kanji},     // U+3400
        {u"Ａ"_s, Kind::Latin},          {u"z"_s, Kind::Latin},
        {u"７"_s, Kind::Digit},          {u"0"_s, Kind::Digit},
        {u"〇"_s, Kind::Other},          {u"😊"_s, Kind::Other},
        {u"が"_s, Kind::Hiragana},       {QString(), Kind::Other},
        {u"\U00020000"_s, Kind::Other},  // extension B is outside the ranges
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.character.toStdString());
        EXPECT_EQ(JapaneseScript::kind(row.character), row.expected);
    }
    EXPECT_FALSE(JapaneseScript::shareScript(u"😊"_s, u"😄"_s)); // Other never shares
    EXPECT_TRUE(JapaneseScript::shareScript(u"ト"_s, u"イ"_s));
}

} // namespace
} // namespace veskaro
