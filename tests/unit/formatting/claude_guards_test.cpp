// SPDX-License-Identifier: MIT
// Whether a model's answer may replace the dictated text: the reply's shape,
// and the faithfulness, retention, final-particle and blank-line guards.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "core/formatting/claude_formatter.h"
#include "core/formatting/claude_formatting_guards.h"
#include "core/text/number_normalizer.h"

namespace veskaro {
namespace {

const QString kNewer = QStringLiteral("claude-haiku-5-5");
const QString kHaiku4 = QStringLiteral("claude-haiku-4-5");

QByteArray replyWithItems(const QJsonArray& items, const char* stopReason = "end_turn")
{
    return QJsonDocument(QJsonObject{{QLatin1String("content"), items},
                                     {QLatin1String("stop_reason"), QLatin1String(stopReason)}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject textItem(const QString& text)
{
    return QJsonObject{{QLatin1String("type"), QLatin1String("text")}, {QLatin1String("text"), text}};
}

// A newer model answers {"text": …} inside its text item.
QString structured(const QString& text)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QLatin1String("text"), text}}).toJson(QJsonDocument::Compact));
}

TEST(ClaudeGuardsTest, FaithfulnessComparesLengthAndCharacterPairs)
{
    const QString ten = QStringLiteral("あいうえおかきくけこ");
    struct Row {
        const char* name;
        QString input;
        QString output;
        bool normalizeDigits;
        bool expected;
    };
    const Row rows[] = {
        {"punctuation added", QStringLiteral("今日は晴れです"), QStringLiteral("今日は、晴れです。"), false, true},
        {"six characters more", ten, ten + QStringLiteral("さしすせそた"), false, false},
        {"five characters more", ten, ten + QStringLiteral("さしすせそ"), false, true},
        {"five more, unrelated", ten, QStringLiteral("たちつてとなにぬねのはひふへほ"), false, false},
        {"only punctuation for words", QStringLiteral("あいう"), QStringLiteral("。、！ "), false, false},
        {"only punctuation for punctuation", QStringLiteral("。"), QStringLiteral("！？"), false, true},
        {"one character from the input", QStringLiteral("晴れ"), QStringLiteral("晴。"), false, true},
        {"one character not in the input", QStringLiteral("晴れ"), QStringLiteral("雨"), false, false},
        {"kanji number as digits, flag set", QStringLiteral("三十五"), QStringLiteral("35"), true, true},
        {"kanji number as digits, flag off", QStringLiteral("三十五"), QStringLiteral("35"), false, false},
        {"decomposed and composed spellings", QStringLiteral("がぎぐ"),
         QStringLiteral("\u304B\u3099\u304D\u3099\u304F\u3099"), false, true},
        {"an answer instead of the question", QStringLiteral("明日の天気はどうですか"),
         QStringLiteral("明日は全国的に晴れるでしょう"), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClaudeFormattingGuards::isFaithful(row.input, row.output, row.normalizeDigits), row.expected);
    }
}

TEST(ClaudeGuardsTest, RetentionTestsLongInputsOnly)
{
    const QString twenty = QStringLiteral("あいうえおかきくけこさしすせそたちつてと");
    const QString twentyOne = twenty + QStringLiteral("な");
    struct Row {
        const char* name;
        QString input;
        QString output;
        int minimum;
        bool expected;
    };
    const Row rows[] = {
        {"20 characters pass whatever the output", twenty, QStringLiteral("あ"), 21, true},
        {"21 characters are tested", twentyOne, QStringLiteral("あ"), 21, false},
        {"keeping 13 of 21 (62%) fails", twentyOne, twentyOne.left(13), 21, false},
        {"keeping 14 of 21 passes", twentyOne, twentyOne.left(14), 21, true},
        {"one comparable character passes", QStringLiteral("あ。"), QString(), 0, true},
        {"on-device: 10 characters, 5 kept", twenty.left(10), twenty.left(5), 0, false},
        {"on-device: punctuation only kept", twenty.left(3), QStringLiteral("。"), 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClaudeFormattingGuards::retainsEnough(row.input, row.output, false, row.minimum), row.expected);
    }
}

TEST(ClaudeGuardsTest, FinalParticlesSurvive)
{
    struct Row {
        const char* name;
        QString input;
        QString output;
        bool expected;
    };
    const Row rows[] = {
        {"が answered by か", QStringLiteral("行きますが。"), QStringLiteral("行きますか。"), true},
        {"が kept", QStringLiteral("行きますが"), QStringLiteral("行きますが、"), true},
        {"が lost", QStringLiteral("行きますが。"), QStringLiteral("行きます。"), false},
        {"か lost behind ？", QStringLiteral("いいですか？"), QStringLiteral("いいです。"), false},
        {"か kept behind ！…", QStringLiteral("いいですか"), QStringLiteral("いいですか！…"), true},
        {"が may not become something else", QStringLiteral("ですが\u3000"), QStringLiteral("ですね"), false},
        {"other endings pass", QStringLiteral("行きます。"), QStringLiteral("参ります"), true},
        {"punctuation only", QStringLiteral("。。"), QStringLiteral("あ"), true},
        {"decomposed が lost", QStringLiteral("行きます\u304B\u3099。"), QStringLiteral("行きます。"), false},
        {"decomposed が answered by が", QStringLiteral("行きます\u304B\u3099"), QStringLiteral("行きますが"), true},
        {"が answered by a decomposed が", QStringLiteral("行きますが"), QStringLiteral("行きます\u304B\u3099"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClaudeFormattingGuards::retainsFinalParticle(row.input, row.output), row.expected);
    }
}

TEST(ClaudeGuardsTest, BlankLinesAreCountedAfterTheFirstLine)
{
    struct Row {
        const char* name;
        QString text;
        int expected;
    };
    const Row rows[] = {
        {"two empty lines", QStringLiteral("一行目\n\n\n二行目"), 2},
        {"a line of one space", QStringLiteral("一行目\n \n二行目"), 1},
        {"a line of one ideographic space", QStringLiteral("一行目\n\u3000\n二行目"), 1},
        {"CR LF pairs", QStringLiteral("一行目\r\n\r\n二行目"), 1},
        {"single line breaks", QStringLiteral("一行目\n二行目\n三行目"), 0},
        {"tags and outer blank lines", QStringLiteral("<音声入力>\n\n一行目\n\n</音声入力>"), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClaudeFormattingGuards::blankLineCount(row.text), row.expected);
    }
}

TEST(ClaudeGuardsTest, RepliesAreAcceptedRefusedOrRejected)
{
    const QString said = QStringLiteral("えーと明日の会議は10時からです");
    const QString good = QStringLiteral("明日の会議は10時からです。");
    const ResolvedFormatMode standard = ResolvedFormatMode::standard();
    const ResolvedFormatMode mail = FormatModes::resolved(FormatMode::Mail);
    const ResolvedFormatMode meeting = FormatModes::resolved(FormatMode::Meeting);
    using Kind = ClaudeError::Kind;
    struct Row {
        const char* name;
        QByteArray reply;
        QString model;
        ResolvedFormatMode mode;
        QString original;
        std::optional<QString> expectedText = {};
        std::optional<FormattingRefusal> expectedRefusal = {};
        std::optional<Kind> expectedError = {};
    };
    const Row rows[] = {
        {.name = "newer model, structured text", .reply = replyWithItems({textItem(structured(good))}),
         .model = kNewer, .mode = standard, .original = said, .expectedText = good},
        {.name = "cut off at max_tokens", .reply = replyWithItems({textItem(structured(good))}, "max_tokens"),
         .model = kNewer, .mode = standard, .original = said, .expectedText = said,
         .expectedRefusal = FormattingRefusal::CutOff},
        {.name = "refusal after a partial answer",
         .reply = replyWithItems({textItem(structured(QStringLiteral("明日の会議は")))}, "refusal"),
         .model = kNewer, .mode = standard, .original = said, .expectedText = said,
         .expectedRefusal = FormattingRefusal::ModelRefused},
        {.name = "refusal in plain text from haiku-4",
         .reply = replyWithItems({textItem(QStringLiteral("明日の会議は10時"))}, "refusal"), .model = kHaiku4,
         .mode = standard, .original = said, .expectedText = said, .expectedRefusal = FormattingRefusal::ModelRefused},
        {.name = "refusal with no content", .reply = QByteArray(R"({"content":[],"stop_reason":"refusal"})"),
         .model = kNewer, .mode = standard, .original = said, .expectedText = said,
         .expectedRefusal = FormattingRefusal::ModelRefused},
        {.name = "second item is the text",
         .reply = replyWithItems({QJsonObject{{QLatin1String("type"), QLatin1String("thinking")},
                                              {QLatin1String("text"), QLatin1String("x")}},
                                  textItem(structured(good))}),
         .model = kNewer, .mode = standard, .original = said, .expectedText = good},
        {.name = "newer model with a plain sentence", .reply = replyWithItems({textItem(good)}), .model = kNewer,
         .mode = standard, .original = said, .expectedError = Kind::BadResponse},
        {.name = "haiku-4 with a plain sentence", .reply = replyWithItems({textItem(good)}), .model = kHaiku4,
         .mode = standard, .original = said, .expectedText = good},
        {.name = "tags repeated on their own lines",
         .reply = replyWithItems({textItem(QStringLiteral("<音声入力>\n") + good + QStringLiteral("\n</音声入力>\n"))}),
         .model = kHaiku4, .mode = standard, .original = said, .expectedText = good},
        {.name = "only the tags", .reply = replyWithItems({textItem(QStringLiteral("<音声入力>\n</音声入力>"))}),
         .model = kHaiku4, .mode = standard, .original = said, .expectedError = Kind::BadResponse},
        {.name = "blank line added in standard mode",
         .reply = replyWithItems({textItem(structured(QStringLiteral("明日の会議は\n\n10時からです。")))}),
         .model = kNewer, .mode = standard, .original = said, .expectedText = said,
         .expectedRefusal = FormattingRefusal::AddedBlankLines},
        {.name = "blank line added in mail mode",
         .reply = replyWithItems({textItem(structured(QStringLiteral("明日の会議は\n\n10時からです。")))}),
         .model = kNewer, .mode = mail, .original = said,
         .expectedText = QStringLiteral("明日の会議は\n\n10時からです。")},
        {.name = "an answer instead of the dictation",
         .reply = replyWithItems({textItem(structured(QStringLiteral("承知しました。会議室を予約します。")))}),
         .model = kNewer, .mode = standard, .original = said, .expectedText = said,
         .expectedRefusal = FormattingRefusal::NotFaithful},
        {.name = "question particle dropped",
         .reply = replyWithItems({textItem(structured(QStringLiteral("明日の会議は10時からです。")))}),
         .model = kNewer, .mode = standard, .original = QStringLiteral("明日の会議は10時からですか"),
         .expectedText = QStringLiteral("明日の会議は10時からですか"),
         .expectedRefusal = FormattingRefusal::LostFinalParticle},
        {.name = "long dictation summarised",
         .reply = replyWithItems({textItem(structured(QStringLiteral("明日の会議は10時から。")))}),
         .model = kNewer, .mode = standard,
         .original = QStringLiteral("明日の会議は10時からです、資料は各自で印刷して持ってきてください"),
         .expectedText = QStringLiteral("明日の会議は10時からです、資料は各自で印刷して持ってきてください"),
         .expectedRefusal = FormattingRefusal::DroppedTooMuch},
        {.name = "restructuring mode skips the guards",
         .reply = replyWithItems({textItem(structured(QStringLiteral("## 決定事項\n・全く別の内容")))}),
         .model = kNewer, .mode = meeting, .original = said,
         .expectedText = QStringLiteral("## 決定事項\n・全く別の内容")},
        {.name = "restructuring mode, empty answer", .reply = replyWithItems({textItem(structured(QStringLiteral(" \n")))}),
         .model = kNewer, .mode = meeting, .original = said, .expectedError = Kind::BadResponse},
        {.name = "not JSON", .reply = QByteArray("<html>oops</html>"), .model = kNewer, .mode = standard,
         .original = said, .expectedError = Kind::InvalidJson},
        {.name = "no content array", .reply = QByteArray(R"({"content":"text","stop_reason":"end_turn"})"),
         .model = kNewer, .mode = standard, .original = said, .expectedError = Kind::BadResponse},
        {.name = "content holds a non-object", .reply = QByteArray(R"({"content":[1]})"), .model = kHaiku4,
         .mode = standard, .original = said, .expectedError = Kind::BadResponse},
        {.name = "no text item", .reply = replyWithItems({QJsonObject{{QLatin1String("type"), QLatin1String("tool_use")}}}),
         .model = kHaiku4, .mode = standard, .original = said, .expectedError = Kind::BadResponse},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = ClaudeFormatter::acceptReply(row.reply, row.model, row.original, row.mode, false);
        if (row.expectedError) {
            ASSERT_FALSE(result.hasValue());
            EXPECT_EQ(result.error().kind, *row.expectedError);
            continue;
        }
        ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
        EXPECT_EQ(result->text, *row.expectedText);
        EXPECT_EQ(result->refusal, row.expectedRefusal);
    }
}

TEST(ClaudeGuardsTest, KanjiNumbersReadAsWholeNumbers)
{
    struct Row {
        QString input;
        QString expected;
    };
    const Row rows[] = {
        {QStringLiteral("三十五人"), QStringLiteral("35人")},
        {QStringLiteral("二〇二六年"), QStringLiteral("2026年")},
        {QStringLiteral("一万二千円"), QStringLiteral("12000円")},
        {QStringLiteral("二千円と百"), QStringLiteral("2000円と100")},
        {QStringLiteral("120人"), QStringLiteral("120人")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NumberNormalizer::convertNumberSpans(row.input), row.expected) << row.input.toStdString();
}

} // namespace
} // namespace veskaro
