// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/kit/clock.h"
#include "core/text/spoken_commands.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// 5 January 2026, 09:07 in Tokyo is 00:07 UTC.
const QTimeZone kTokyo("Asia/Tokyo");
// Month, day and hour are single digits on purpose of the format checks: 2026/01/05 and 09:07 are
// padded with zeros, 2026年1月5日 is not.
const QDateTime kMorning(QDate(2026, 1, 5), QTime(0, 7), QTimeZone::utc());

// Passes the same instant and zone on each call, so the expected dates and times in the tables can
// be written as constants.
SpokenCommands::Result run(const QString& text)
{
    return SpokenCommands::apply(text, kMorning, kTokyo);
}

TEST(SpokenCommandsTest, EditsTheText)
{
    // Each row checks the edited text and the labels of the commands carried out, in order.
    // Deleting removes the sentence right before the marker together with its own 。, so 一文目。
    // survives. A redo drops everything before it, and two of them leave one label, yet the last
    // row lists 改行 twice. In @改@メール行 the mode command goes first, which leaves @改行, and that then
    // becomes a line break; the labels follow that order.
    const struct {
        const char* name;
        QString input;
        QString expected;
        // Labels use the command's standard spelling, not the words as spoken: 半角 スペース with a
        // space inside is reported as 半角スペース.
        QStringList labels;
    } rows[] = {
        {"no marker", u"メモを取る"_s, u"メモを取る"_s, {}},
        {"newline takes pauses along", u"今日は、アットマーク改行、晴れ"_s, u"今日は\n晴れ"_s, {u"改行"_s}},
        {"separators between marker and word", u"あっとまーく、、改行"_s, u"\n"_s, {u"改行"_s}},
        {"line breaks at the ends stay", u"アットマーク改行こんにちは"_s, u"\nこんにちは"_s, {u"改行"_s}},
        {"paragraph", u"一つ目＠段落二つ目"_s, u"一つ目\n\n二つ目"_s, {u"段落"_s}},
        {"delete the sentence before", u"一文目。二文目。アットマーク削除"_s, u"一文目。"_s, {u"削除"_s}},
        {"delete with text after", u"一文目です。二文目 アットマーク削除 三文目"_s, u"一文目です。三文目"_s,
         {u"削除"_s}},
        {"delete as the whole utterance", u"アットマーク削除"_s, u""_s, {u"削除"_s}},
        {"redo keeps what follows", u"間違えた。アットマークやり直し、正しい文"_s, u"正しい文"_s,
         {u"やり直し"_s}},
        {"two redos: one label", u"あ@やり直し い@やり直し う@改行"_s, u"う\n"_s,
         {u"やり直し"_s, u"改行"_s}},
        {"half-width space survives trimming", u"アットマーク半角スペース"_s, u" "_s, {u"半角スペース"_s}},
        {"full-width space survives trimming", u"アットマーク全角スペース"_s, u"\u3000"_s, {u"全角スペース"_s}},
        {"spoken space with a space inside", u"A@半角 スペースB"_s, u"A B"_s, {u"半角スペース"_s}},
        {"date in full", u"アットマーク年月日"_s, u"2026年1月5日"_s, {u"年月日"_s}},
        {"numeric date", u"アットマーク日付"_s, u"2026/01/05"_s, {u"日付"_s}},
        {"time in the local zone", u"アットマーク時刻"_s, u"09:07"_s, {u"時刻"_s}},
        // A CR LF line end ends a sentence just as a line feed does: only the
        // last line goes.
        {"CR LF ends the sentence", u"一行目\r\n二行目\r\nアットマーク削除"_s, u"一行目\r\n"_s, {u"削除"_s}},
        {"line feed ends the sentence", u"一行目\n二行目\nアットマーク削除"_s, u"一行目\n"_s, {u"削除"_s}},
        {"emoji kept beside a command", u"👍🏽アットマーク改行"_s, u"👍🏽\n"_s, {u"改行"_s}},
        {"surrounding spaces trimmed", u"　こんにちは "_s, u"こんにちは"_s, {}},
        // Carrying a command out can complete another one that starts earlier.
        {"removed mode joins a command word", u"@改@メール行"_s, u"\n"_s, {u"モード:メール"_s, u"改行"_s}},
        {"a line feed joins marker and word", u"@、@改行改行"_s, u"\n"_s, {u"改行"_s, u"改行"_s}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SpokenCommands::Result r = run(row.input);
        EXPECT_EQ(r.text, row.expected);
        EXPECT_EQ(r.appliedCommands, row.labels);
    }
}

TEST(SpokenCommandsTest, ReportsModesAndFlags)
{
    // modeSwitchOnly returns the mode only when the utterance held nothing else. The cases below,
    // with text after the command or with a second command beside it, still set forcedMode but
    // must return nullopt here.
    const auto mailOnly = run(u"アットマークメール"_s);
    EXPECT_EQ(mailOnly.text, u""_s);
    EXPECT_EQ(mailOnly.forcedMode, FormatMode::Mail);
    EXPECT_EQ(mailOnly.appliedCommands, QStringList{u"モード:メール"_s});
    EXPECT_EQ(mailOnly.modeSwitchOnly(), FormatMode::Mail);

    const auto mailWithText = run(u"アットマークメールモード よろしくお願いします"_s);
    EXPECT_EQ(mailWithText.text, u"よろしくお願いします"_s);
    EXPECT_EQ(mailWithText.forcedMode, FormatMode::Mail);
    EXPECT_EQ(mailWithText.modeSwitchOnly(), std::nullopt);

    // そのまま sets skipFormatting and leaves the mode alone, so both are reported together.
    const auto verbatim = run(u"アットマークメール アットマークそのまま"_s);
    EXPECT_TRUE(verbatim.skipFormatting);
    EXPECT_EQ(verbatim.forcedMode, FormatMode::Mail);
    EXPECT_EQ(verbatim.modeSwitchOnly(), std::nullopt);

    // Copying is only reported as a flag; the text spoken before the command stays.
    const auto copy = run(u"これをアットマークコピー"_s);
    EXPECT_TRUE(copy.copyOnly);
    EXPECT_EQ(copy.text, u"これを"_s);

    // The later mode replaces the earlier one in forcedMode, but both labels stay in the list.
    const auto laterWins = run(u"アットマークチャット アットマークメール"_s);
    EXPECT_EQ(laterWins.forcedMode, FormatMode::Mail);
    EXPECT_EQ(laterWins.appliedCommands, (QStringList{u"モード:チャット"_s, u"モード:メール"_s}));
}

TEST(SpokenCommandsTest, RecognisesEveryFormOfAModeWord)
{
    // A mode word matches regardless of letter case, full-width letters, a space inside or an
    // added モード in either kana. 児童 is there because it sounds the same as 自動 (both じどう), so a
    // recogniser can write one for the other.
    const struct {
        QString input;
        FormatMode mode;
    } rows[] = {
        {u"@todo"_s, FormatMode::Todo},
        {u"@ToDo"_s, FormatMode::Todo},
        {u"アットマーク TODO"_s, FormatMode::Todo},
        {u"アットマークトゥドゥ"_s, FormatMode::Todo},
        {u"アットマークＡＩ プロンプト"_s, FormatMode::Prompt},
        {u"アットマークエーアイプロンプトモード"_s, FormatMode::Prompt},
        {u"アットマーク打合せ"_s, FormatMode::Meeting},
        {u"アットマーク数値もーど"_s, FormatMode::Numbers},
        {u"アットマーク児童"_s, FormatMode::Auto},
        {u"アットマーク標準"_s, FormatMode::Standard},
        // ミ-テ-ィ-ン-グ with グ as ク + U+3099.
        {u"アットマークミーティン\u30AF\u3099"_s, FormatMode::Meeting},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input.toStdString());
        const auto r = run(row.input);
        EXPECT_EQ(r.forcedMode, row.mode);
        // The marker and the whole mode word must be consumed, including the モード ending; anything
        // left over would be inserted as dictated text.
        EXPECT_EQ(r.text, u""_s);
    }
    EXPECT_EQ(run(u"@メモ"_s).appliedCommands, QStringList{u"モード:メモ"_s});
    EXPECT_EQ(run(u"@todo"_s).appliedCommands, QStringList{u"モード:TODO抽出"_s});
}

TEST(SpokenCommandsTest, ReadsTheDateOnTheClockInTheGivenZone)
{
    // The instant lies close to midnight UTC, so the two zones fall on different dates and a
    // result computed in UTC or in the machine's own zone can be told apart.
    VirtualClock clock(QDateTime(QDate(2026, 7, 9), QTime(23, 30), QTimeZone::utc()));
    // 23:30 UTC on 9 July is already 10 July in Tokyo, still 9 July in New York.
    EXPECT_EQ(SpokenCommands::apply(u"@年月日"_s, clock.now(), kTokyo).text, u"2026年7月10日"_s);
    const QTimeZone newYork("America/New_York");
    EXPECT_EQ(SpokenCommands::apply(u"@日付"_s, clock.now(), newYork).text, u"2026/07/09"_s);
    // New York is on daylight saving time in July, four hours behind UTC, so 23:30 becomes 19:30;
    // the standard offset of five hours would give 18:30.
    EXPECT_EQ(SpokenCommands::apply(u"@時刻"_s, clock.now(), newYork).text, u"19:30"_s);
}

} // namespace
} // namespace veskaro
