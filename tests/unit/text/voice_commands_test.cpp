// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/text/text_segmenter.h"
#include "core/text/voice_commands.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::TextRow;

// Checks two text helpers: the restart command, which drops everything up to and including the
// last doubled 削除, and the segmenter, which cuts a text at its line breaks and can join it again.
// The segmenter returns two parallel lists in which separator i stands between line i and line i +
// 1, so n lines come with n - 1 separators. Keeping the original breaks is what lets rejoin
// restore the input exactly.
TEST(VoiceCommandsTest, RestartKeepsOnlyWhatFollowsTheLastCommand)
{
    const TextRow rows[] = {
        {.name = "comma between", .input = u"間違えた削除、削除今日は晴れ"_s, .expected = u"今日は晴れ"_s},
        {.name = "alone", .input = u"削除削除"_s, .expected = u""_s},
        {.name = "period between", .input = u"あ削除。削除い"_s, .expected = u"い"_s},
        {.name = "space between", .input = u"あ削除 削除い"_s, .expected = u"い"_s},
        {.name = "middle dot between", .input = u"あ削除・削除い"_s, .expected = u"い"_s},
        {.name = "ellipsis between", .input = u"あ削除…削除い"_s, .expected = u"い"_s},
        {.name = "last of several", .input = u"一削除削除二削除削除三"_s, .expected = u"三"_s},
        {.name = "punctuation after dropped", .input = u"今日は削除削除。、明日は"_s, .expected = u"明日は"_s},
        {.name = "line break after dropped", .input = u"あ削除削除\r\nい"_s, .expected = u"い"_s},
        {.name = "emoji after kept", .input = u"あ削除削除👍🏽"_s, .expected = u"👍🏽"_s},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VoiceCommands::applyRestart(row.input), row.expected);
    }
    // None of these is a command: して between the two words is neither punctuation nor space, a
    // single 削除 is not enough, and a combining mark turns the last 除 into a different character,
    // so the second word does not match.
    for (const QString& text : {u"削除して削除"_s, u"これを削除"_s, u""_s, u"削除削除\u0301後"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(VoiceCommands::applyRestart(text), text);
    }
}

TEST(TextSegmenterTest, SplitsIntoLinesAndBreakRuns)
{
    const struct {
        const char* name;
        QString input;
        QStringList lines;
        QStringList separators;
    } rows[] = {
        {"empty", u""_s, {u""_s}, {}},
        {"one line", u"一行"_s, {u"一行"_s}, {}},
        {"blank line", u"一行目\n\n二行目"_s, {u"一行目"_s, u"二行目"_s}, {u"\n\n"_s}},
        {"CR LF is one break", u"a\r\nb"_s, {u"a"_s, u"b"_s}, {u"\r\n"_s}},
        {"single line feed", u"\n"_s, {u""_s, u""_s}, {u"\n"_s}},
        {"leading and trailing breaks", u"\u2028a\u0085"_s, {u""_s, u"a"_s, u""_s}, {u"\u2028"_s, u"\u0085"_s}},
        {"emoji and combining marks stay in lines", u"👨‍👩‍👧\ne\u0301"_s, {u"👨‍👩‍👧"_s, u"e\u0301"_s}, {u"\n"_s}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TextSegmenter::Segments s = TextSegmenter::split(row.input);
        EXPECT_EQ(s.lines, row.lines);
        EXPECT_EQ(s.separators, row.separators);
        EXPECT_EQ(TextSegmenter::rejoin(s.lines, s.separators), row.input);
    }
}

TEST(TextSegmenterTest, SegmentsOwnTheirText)
{
    // Changing the caller's text afterwards must not reach into the result.
    QString source = u"a\nb"_s;
    source.detach(); // a buffer of its own, changed in place below
    const TextSegmenter::Segments s = TextSegmenter::split(source);
    // The writes go into the buffer that split was given. If the result merely pointed into it,
    // the lines would now read X and Z and the separator Y.
    source[0] = u'X';
    source[1] = u'Y';
    source[2] = u'Z';
    EXPECT_EQ(s.lines, (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(s.separators, QStringList{u"\n"_s});
}

TEST(TextSegmenterTest, RejoinSkipsMissingSeparators)
{
    // Separators are taken by position. The second join here has none left, so b and c touch;
    // surplus separators after the last line are ignored, and no lines give an empty text.
    EXPECT_EQ(TextSegmenter::rejoin({u"a"_s, u"b"_s, u"c"_s}, {u"\n"_s}), u"a\nbc"_s);
    EXPECT_EQ(TextSegmenter::rejoin({u"a"_s}, {u"\n"_s, u"\n"_s}), u"a"_s);
    EXPECT_EQ(TextSegmenter::rejoin({}, {u"\n"_s}), u""_s);
}

} // namespace
} // namespace veskaro
