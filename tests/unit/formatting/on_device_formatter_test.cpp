// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFile>

#include "core/formatting/claude_formatting_request.h"
#include "core/formatting/claude_formatting_rules.h"
#include "core/formatting/on_device_formatter.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "platform/testing/fake_on_device_language_model.h"
#include "support/pending_task.h"

namespace veskaro {
namespace {

using Unavailability = OnDeviceLanguageModel::Unavailability;
using ModelError = OnDeviceLanguageModel::ModelError;

// Tests the formatter that uses a local language model, with a scripted fake in the model's place.
// The fake hands out prepared answers in order and records each session and call, so the tests can
// tell which session served a request. The fixture joins the fake and the formatter, and its
// format() helper runs one request to the end. Other tests cover the answer checks, the
// instruction text, the messages for an unavailable model and its stored names.
QString logText()
{
    QFile f(DiagnosticLog::path());
    // A log that cannot be opened reads as empty text, so a check that something is absent needs a
    // check beside it that something else is present.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class OnDeviceFormatterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A prompt file left behind at this path could replace the built-in rules that the
        // instruction test compares with.
        QFile::remove(ClaudeFormattingRules::promptFilePath());
        ASSERT_TRUE(AppDataDirectory::ensure(AppDataDirectory::path())); // the log lives there
    }

    // Wraps the coroutine so that tests can call it like a plain function. It must finish without
    // waiting, and the check on done() comes before the result is read.
    Expected<QString, OnDeviceFormatterError> format(const QString& text, const FormattingContext& context)
    {
        testing::Pending<Expected<QString, OnDeviceFormatterError>> task(formatter.format(text, context));
        EXPECT_TRUE(task.done()); // the scripted model answers at once
        return task.result();
    }

    // Declared before formatter because members are built in declaration order and destroyed in
    // reverse, and the formatter is constructed from the model.
    FakeOnDeviceLanguageModel model;
    OnDeviceFormatter formatter{model};
    FormattingContext context{.contextWords = {QStringLiteral("海音寺")}};
    const QString said = QStringLiteral("えーと明日は海音寺に行きます");
    const QString good = QStringLiteral("明日は海音寺に行きます。");
};

TEST_F(OnDeviceFormatterTest, UnavailableModelMakesNoSessions)
{
    model.availability = Unavailability::ModelLoading;
    formatter.prewarm(context);
    const auto result = format(said, context);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().reason, QStringLiteral("モデルを準備中です（しばらく待つと使えます）"));
    // Neither prewarm() nor format() may open a session while the model is unavailable.
    EXPECT_TRUE(model.sessions.empty());
}

TEST_F(OnDeviceFormatterTest, PreparedSessionServesOneCallWithEqualInstructions)
{
    formatter.prewarm(context);
    ASSERT_EQ(model.sessions.size(), 1u);
    EXPECT_TRUE(model.sessions[0].prewarmed);
    EXPECT_EQ(model.sessions[0].instructions, OnDeviceFormatter::instructions(context).text);

    // Two answers for two identical requests. The first uses up session 0, which prewarm() made;
    // the second finds nothing prepared and opens session 1, although its instructions are the
    // same.
    model.answers = {good, good};
    EXPECT_EQ(*format(said, context), good);
    EXPECT_EQ(formatter.didReusePrewarmedSession(), true);
    ASSERT_EQ(model.calls.size(), 1u);
    EXPECT_EQ(model.calls[0].session, 0);
    EXPECT_EQ(model.calls[0].prompt, ClaudeFormattingRequest::userMessage(said));

    EXPECT_EQ(*format(said, context), good);
    EXPECT_EQ(formatter.didReusePrewarmedSession(), false);
    EXPECT_EQ(model.calls[1].session, 1);
}

TEST_F(OnDeviceFormatterTest, PreparedSessionWithOtherInstructionsIsDropped)
{
    formatter.prewarm(context);
    FormattingContext later = context;
    // The screen context is part of the instruction text, so the prepared session no longer fits
    // the request.
    later.screenContext = QStringLiteral("アプリ: メール");
    model.answers = {good};
    EXPECT_EQ(*format(said, later), good);
    EXPECT_EQ(formatter.didReusePrewarmedSession(), false);
    // The prepared session stays in the record as number 0, but the call goes to the new one.
    ASSERT_EQ(model.sessions.size(), 2u);
    EXPECT_EQ(model.calls[0].session, 1);
    EXPECT_EQ(model.sessions[1].instructions, OnDeviceFormatter::instructions(later).text);
}

TEST_F(OnDeviceFormatterTest, OnlyAFailedPreparedSessionIsRetried)
{
    const ModelError refused{QStringLiteral("拒否されました"), QStringLiteral("guardrail")};
    formatter.prewarm(context);
    // The refusal is consumed by the prepared session and the good answer by a fresh one, so the
    // caller sees no error.
    model.answers = {refused, good};
    EXPECT_EQ(*format(said, context), good);
    ASSERT_EQ(model.calls.size(), 2u);
    EXPECT_EQ(model.calls[1].session, 1);
    // The retry repeats the prompt and the options unchanged; just the session is new.
    EXPECT_EQ(model.calls[1].prompt, model.calls[0].prompt);
    EXPECT_EQ(model.calls[1].options, model.calls[0].options);

    model.calls.clear();
    // Nothing is prepared this time, so the refusal comes straight back as an error. The second
    // answer is there to expose an unwanted retry, which would turn the result into a success.
    model.answers = {refused, good};
    const auto result = format(said, context);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind, OnDeviceFormatterError::Kind::Model);
    EXPECT_EQ(result.error().description(), QStringLiteral("拒否されました"));
    EXPECT_EQ(model.calls.size(), 1u);
}

TEST_F(OnDeviceFormatterTest, AnswersAreCappedGreedyAndGuarded)
{
    struct Cap {
        int characters;
        int tokens;
    };
    // The limit is two tokens per character, held between 256 and 2048: 50 characters would give
    // 100 and are raised to 256, 300 give 600, 1024 give exactly 2048, and 5000 would give 10000
    // and are cut to 2048.
    for (const Cap c : {Cap{50, 256}, Cap{300, 600}, Cap{1024, 2048}, Cap{5000, 2048}})
        EXPECT_EQ(OnDeviceFormatter::maximumResponseTokens(QString(c.characters, QChar(0x3042))), c.tokens);

    model.answers = {good};
    (void)format(said, context);
    EXPECT_TRUE(model.calls.back().options.greedy);
    EXPECT_EQ(model.calls.back().options.maximumResponseTokens, 256);

    // The first answer is empty once its wrapping tags are gone, the second holds nothing but
    // blanks, including the ideographic space U+3000. Both must be reported as errors, not
    // inserted as text.
    for (const QString& empty : {QStringLiteral("<音声入力>\n</音声入力>"), QStringLiteral(" \n\u3000")}) {
        model.answers = {empty};
        const auto result = format(said, context);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().kind, OnDeviceFormatterError::Kind::EmptyOutput);
        EXPECT_EQ(result.error().description(), QStringLiteral("オンデバイスモデルの出力が空でした"));
    }

    // Ten comparable characters, five kept: too short for the shared guard's
    // minimum, but the on-device formatter tests every length.
    const QString ten = QStringLiteral("あいうえおかきくけこ");
    model.answers = {QStringLiteral("あいうえお")};
    // A rejected answer is not an error: the caller gets the spoken text back.
    EXPECT_EQ(*format(ten, context), ten);
    EXPECT_TRUE(logText().contains(QStringLiteral("オンデバイス整形: 入力の語句が削られすぎ")));
    // The log may say why an answer was rejected, but must not contain what the user said.
    EXPECT_FALSE(logText().contains(ten));

    FormattingContext todo = context;
    todo.mode = FormatModes::resolved(FormatMode::Todo);
    model.answers = {QStringLiteral("- [ ] あいう")};
    EXPECT_EQ(*format(ten, todo), QStringLiteral("- [ ] あいう"));
}

TEST_F(OnDeviceFormatterTest, InstructionsUseTheHaiku4RulesAndForbidSummaries)
{
    // The leading blank line is part of the expected text, so the ban has to stand as its own
    // paragraph.
    const QString noSummary = QStringLiteral("\n\n最重要: 要約・短縮は禁止。");
    FormattingContext c = context;
    c.screenContext = QStringLiteral("画面");
    const QString standard = OnDeviceFormatter::instructions(c).text;
    EXPECT_TRUE(standard.startsWith(ClaudeFormattingRules::defaultRules() + QLatin1Char('\n')));
    // The ban comes after the screen context, at the end of the instructions.
    EXPECT_TRUE(standard.contains(QStringLiteral("</画面の文脈>") + noSummary));
    EXPECT_TRUE(standard.endsWith(QStringLiteral("（「よろしくお願いします」等）も必ず残す。")));
    c.mode = FormatModes::resolved(FormatMode::Meeting);
    // A meeting note has to condense, so the ban is left out and the instructions end with the
    // screen context.
    EXPECT_FALSE(OnDeviceFormatter::instructions(c).text.contains(noSummary));
    EXPECT_TRUE(OnDeviceFormatter::instructions(c).text.endsWith(QStringLiteral("\n</画面の文脈>")));
}

TEST_F(OnDeviceFormatterTest, NoticesAndSelectability)
{
    // The notice is the short reason plus a sentence on what happens to the text, so the two
    // cannot drift apart.
    EXPECT_EQ(OnDeviceFormatter::engineNotice(Unavailability::ModelMissing),
              OnDeviceFormatter::unavailableText(Unavailability::ModelMissing) +
                  QStringLiteral("。整形は行われず、話した文章がそのまま入ります。"));
    EXPECT_TRUE(OnDeviceFormatter::engineNotice(Unavailability::NoServer)
                    .endsWith(QStringLiteral("「Claude（クラウド・高品質）」を選ぶと整形できます。")));
    EXPECT_FALSE(OnDeviceFormatter::isSelectable(FormatterEngineKind::OnDevice, Unavailability::NoServer));
    // A missing model still lets the user choose this engine; a missing server does not. The state
    // of the local model has no effect on Claude.
    EXPECT_TRUE(OnDeviceFormatter::isSelectable(FormatterEngineKind::OnDevice, Unavailability::ModelMissing));
    EXPECT_TRUE(OnDeviceFormatter::isSelectable(FormatterEngineKind::Claude, Unavailability::NoServer));

    // What to do names the model the user chose, or one to fetch when none is chosen.
    EXPECT_EQ(OnDeviceFormatter::unavailableText(Unavailability::ModelMissing, QStringLiteral("gemma3:4b")),
              QStringLiteral("モデル「gemma3:4b」がサーバーにありません。「ollama pull gemma3:4b」で入れるか、別のモデルを選んでください"));
    // The formatter itself has to pass the chosen model's name on, which the static call above
    // cannot show.
    model.availability = Unavailability::ModelMissing;
    model.chosen.model = QStringLiteral("gemma3:4b");
    EXPECT_EQ(formatter.availabilityMessage(),
              OnDeviceFormatter::unavailableText(Unavailability::ModelMissing, QStringLiteral("gemma3:4b")));
    // An empty optional means that nothing stands in the way.
    EXPECT_TRUE(OnDeviceFormatter::isSelectable(FormatterEngineKind::OnDevice, std::nullopt));
}

TEST(OnDeviceUnavailabilityTest, StoredByCaseName)
{
    struct Row {
        const char* raw;
        std::optional<Unavailability> reason;
    };
    // The stored strings do not follow the enumerator names, as in "deviceNotEligible" for
    // NoServer. Renaming an enumerator must leave its string alone, or values already stored no
    // longer load.
    const Row rows[] = {
        {"deviceNotEligible", Unavailability::NoServer},
        {"notEnabled", Unavailability::ModelMissing},
        {"modelNotReady", Unavailability::ModelLoading},
        {"other", Unavailability::Other},
        {"Other", std::nullopt},
        {" other", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        const QString raw = QString::fromUtf8(row.raw);
        EXPECT_EQ(OnDeviceFormatter::unavailabilityFromRaw(raw), row.reason);
        // Rows with an unknown string have no reason to convert back, so the reverse check is
        // skipped for them.
        if (row.reason) {
            EXPECT_EQ(OnDeviceFormatter::rawValue(*row.reason), raw);
        }
    }
}

} // namespace
} // namespace veskaro
