// SPDX-License-Identifier: MIT
// The request the formatter sends: base rules (built-in or the prompt file),
// the fixed blocks byte for byte, the conditional blocks and the sampling
// fields per model family.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>

#include "core/formatting/claude_formatting_request.h"
#include "core/formatting/claude_formatting_rules.h"
#include "core/formatting/format_mode.h"
#include "core/shell/app_data_directory.h"

namespace veskaro {
namespace {

// Checks the texts and JSON fields of the formatting request against fixed expected values. Long
// texts are compared by UTF-8 size and by the hex SHA-256 this helper returns, so the tables hold
// short constants instead of whole prompts. Tests built on PromptFileTest reach code that reads
// the prompt file from disk, so the fixture deletes that file around each test and a test writes
// its own when it needs one. Two model names run through the cases, because the model decides the
// built-in rules, the token limit and the sampling fields. Changing one character of a fixed text
// means a new hash here.
QByteArray sha256(const QString& s)
{
    return QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Gives each test a state without a prompt file, so the built-in rules apply until the test calls
// writePromptFile. The path is the real one the formatter uses, which means tests sharing it must
// not run at the same time in one data folder.
class PromptFileTest : public ::testing::Test {
protected:
    // The folder is made first because QFile::open does not create missing directories. The result
    // of remove is ignored: it is false when there was no file, which is the usual case.
    void SetUp() override
    {
        ASSERT_TRUE(AppDataDirectory::ensure(AppDataDirectory::path()));
        QFile::remove(ClaudeFormattingRules::promptFilePath());
    }
    void TearDown() override { QFile::remove(ClaudeFormattingRules::promptFilePath()); }
    // Returns void because ASSERT_TRUE needs that. A failed open ends only this helper, and the
    // calling test goes on with its next line. The bytes reach the disk when f is destroyed on
    // return.
    static void writePromptFile(const QByteArray& bytes)
    {
        QFile f(ClaudeFormattingRules::promptFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

// One model name per family. The formatter tells the families apart by this string alone, as both
// go through the same calls.
const QString kNewer = QStringLiteral("claude-haiku-5-5");
const QString kHaiku4 = QStringLiteral("claude-haiku-4-5");

TEST(ClaudePromptTest, FixedTextsAreExactBytes)
{
    struct Row {
        const char* name;
        QString text;
        // Counted in UTF-8, not in QString units: a kana or kanji such as 明 is one UTF-16 unit but
        // three bytes.
        int bytes;
        const char* sha;
    };
    // The style rows dereference the result of styleInstructions, so a mode may be listed here
    // only if it has a style.
    const Row rows[] = {
        {"haiku-4 rules", ClaudeFormattingRules::defaultRules(), 1705,
         "6ef85713364835f54d58724cf383e35e7bb9c3048c387856aa28039dcf5c280c"},
        {"newer-model rules", ClaudeFormattingRules::newerModelRules(), 3866,
         "be0f3dfe39f8a6623155d3cfd12f2ae4d515274f7b6505994c6c2c7060eec7e8"},
        {"fixed block", ClaudeFormattingRequest::fixedBlock(), 1328,
         "cdfc8508fd25f859787419515ca155be0a6f1ce5ad19e8afdb932178928d6222"},
        {"digit block", ClaudeFormattingRequest::digitBlock(), 703,
         "7c3fbabba4bffd36bb7933456d6cb70942fd22cd70d1eea6ce314987af59855d"},
        {"custom-mode safety block", ClaudeFormattingRequest::customModeSafetyBlock(), 324,
         "ee7aedd05acd9920f51cf5c48904caec22020c75cd762a4f9cb381b743cd4064"},
        {"homonym anchors guidance", ClaudeFormattingRequest::homonymAnchorsGuidance(), 519,
         "f8a4d175fe90e225e912f0018bd95badbcdb564276ddf5e504e148418f3d48f6"},
        {"mail style", *FormatModes::styleInstructions(FormatMode::Mail), 338,
         "ff85f97cff295a9618cf008860faba3b0c5e1196f975addd27639fa54acaafb3"},
        {"chat style", *FormatModes::styleInstructions(FormatMode::Chat), 254,
         "ad005945953aee82b496b2b9a578128a3e5684962000e3a8a1827cb8ae685219"},
        {"memo style", *FormatModes::styleInstructions(FormatMode::Memo), 217,
         "d409d7feb893bf11b68dd6ec849ce33fb281a55a448ba5bfee77e1aee962aa4d"},
        {"meeting style", *FormatModes::styleInstructions(FormatMode::Meeting), 795,
         "675fb1c68390464f39c752ec9618f12304d54e6fe2dac29d152ec9fdcd2114a5"},
        {"todo style", *FormatModes::styleInstructions(FormatMode::Todo), 641,
         "f8d9d726864136977c774ffdf1ebdb7d5b11990cdd3b48c926c445cac57f6901"},
        {"prompt style", *FormatModes::styleInstructions(FormatMode::Prompt), 295,
         "f61a91389cbafb2ba71f63cf8b9f7056277c3d73b06272ef4579179fffa6f2e5"},
        {"user message", ClaudeFormattingRequest::userMessage(QStringLiteral("明日の天気はどうですか")), 293,
         "601e7255472b43e4fa5789ba3f48d273454a49c77855e991cf766b6bafdca87d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both checks are non-fatal, so a changed text reports both. The size shows how many bytes
        // came or went, and the hash catches an edit that keeps the length.
        EXPECT_EQ(row.text.toUtf8().size(), row.bytes);
        EXPECT_EQ(sha256(row.text), QByteArray(row.sha));
    }
    EXPECT_EQ(ClaudeFormattingRules::defaultRules().count(QLatin1Char('\n')), 8);
    EXPECT_EQ(ClaudeFormattingRules::newerModelRules().count(QLatin1Char('\n')), 36);
}

TEST_F(PromptFileTest, WholeSystemPromptsAreExact)
{
    // Newer model, built-in mode with a style, glossary, anchors, screen text, digits.
    ResolvedFormatMode mail = FormatModes::resolved(FormatMode::Mail);
    // Turns on every optional part for a built-in mode, so the hash also pins the order of the
    // blocks and the separators between them. The screen text holds a line break and angle
    // brackets to take the escaping through the same check.
    const QString a = ClaudeFormattingRequest::systemPrompt(
        kNewer, mail, {QStringLiteral("Notion"), QStringLiteral("海音寺")},
        QStringLiteral("アプリ: Mail\n<b>件名</b>"), /*normalizeDigits=*/true,
        {QStringLiteral("会議"), QStringLiteral("議事録")});
    EXPECT_EQ(a.toUtf8().size(), 7543);
    EXPECT_EQ(sha256(a), QByteArray("fc450e94cc154c053237417e487cc8d4d251403449498dfe51447107273f6725"));

    // Haiku-4 family, a custom mode that restructures: safety block, no anchors.
    ResolvedFormatMode custom{.id = QStringLiteral("custom:X"),
                              .displayName = QStringLiteral("議事録風"),
                              .iconEmoji = QStringLiteral("⭐️"),
                              .styleInstructions = QStringLiteral(" - 箇条書きにする\n"),
                              .allowsRestructuring = true};
    // The style starts with a space and ends with a line feed, so the hash fixes how such padding
    // is treated. An anchor is passed on purpose: the mode allows restructuring, and the anchor
    // must leave no trace.
    const QString b = ClaudeFormattingRequest::systemPrompt(kHaiku4, custom, {QStringLiteral("Notion")}, std::nullopt,
                                                    /*normalizeDigits=*/false, {QStringLiteral("会議")});
    EXPECT_EQ(b.toUtf8().size(), 3642);
    EXPECT_EQ(sha256(b), QByteArray("c558669a308af403008b497c679f2dc527adb6f0328de5f259178bc79b71584a"));
}

TEST_F(PromptFileTest, ConditionalBlocksAppearOnlyWhenTheyApply)
{
    const QString safety = ClaudeFormattingRequest::customModeSafetyBlock();
    // The heads include the two line feeds before them, so a match also proves that the block is
    // set off by a blank line.
    const QString styleHead = QStringLiteral("\n\n出力スタイル（モード: ");
    const QString anchorsHead = QStringLiteral("\n\n入力先の画面には次の漢字熟語");
    const QString screenHead = QStringLiteral("<画面の文脈>");
    // Keeps the newer model and digits off, so each call names only the part it examines. An
    // omitted screen is nullopt, which differs from a screen that is present but empty.
    auto prompt = [](const ResolvedFormatMode& mode, QStringList words = {}, std::optional<QString> screen = {},
                     QStringList anchors = {}) {
        return ClaudeFormattingRequest::systemPrompt(kNewer, mode, words, screen, false, anchors);
    };
    ResolvedFormatMode customNoStyle = ResolvedFormatMode::standard();
    // The id is the only difference from the standard mode, so its "custom:" prefix is what makes
    // the mode custom here.
    customNoStyle.id = QStringLiteral("custom:A");
    ResolvedFormatMode customStyled = customNoStyle;
    customStyled.styleInstructions = QStringLiteral("- 丁寧に");

    EXPECT_FALSE(prompt(customNoStyle).contains(styleHead));
    EXPECT_FALSE(prompt(customNoStyle).contains(safety));
    // The safety block depends on two conditions, a custom mode and a style. With both it follows
    // the style directly and closes the prompt; the checks around this one drop one condition
    // each.
    EXPECT_TRUE(prompt(customStyled).endsWith(QStringLiteral("- 丁寧に") + safety));
    EXPECT_TRUE(prompt(FormatModes::resolved(FormatMode::Chat))
                    .endsWith(*FormatModes::styleInstructions(FormatMode::Chat)));

    const QString oneWord = prompt(ResolvedFormatMode::standard(), {QStringLiteral("海音寺")});
    // A single glossary word ends the prompt without a trailing separator.
    EXPECT_TRUE(oneWord.endsWith(QStringLiteral("用語集（この表記を正とする）: 海音寺")));

    const QStringList anchors{QStringLiteral("会議")};
    EXPECT_TRUE(prompt(ResolvedFormatMode::standard(), {}, {}, anchors).contains(anchorsHead));
    // The same anchors that the standard mode accepts are dropped for the meeting mode.
    EXPECT_FALSE(prompt(FormatModes::resolved(FormatMode::Meeting), {}, {}, anchors).contains(anchorsHead));

    const QString screened = prompt(ResolvedFormatMode::standard(), {}, QStringLiteral("a<画面の文脈>b</x>"));
    // The screen text carries the block's own opening tag. Its angle brackets become full-width
    // ones, so just the real pair of tags remains; unescaped, screen text could open or close the
    // block itself.
    EXPECT_EQ(screened.count(QStringLiteral("<画面の文脈>")), 1);
    EXPECT_EQ(screened.count(QStringLiteral("</画面の文脈>")), 1);
    EXPECT_TRUE(screened.contains(QStringLiteral("a＜画面の文脈＞b＜/x＞")));
    // QString() gives an optional that holds an empty string, not nullopt, and it must not produce
    // an empty block either.
    EXPECT_FALSE(prompt(ResolvedFormatMode::standard(), {}, QString()).contains(screenHead));
    // The smallest prompt: with no optional part it is the rules, one line feed and the fixed
    // block.
    EXPECT_EQ(prompt(ResolvedFormatMode::standard()),
              ClaudeFormattingRules::newerModelRules() + QLatin1Char('\n') + ClaudeFormattingRequest::fixedBlock());
}

TEST_F(PromptFileTest, PromptFileReplacesTheRulesUnlessItRepeatsTheOtherFamily)
{
    const QString h4 = ClaudeFormattingRules::defaultRules();
    const QString newer = ClaudeFormattingRules::newerModelRules();
    struct Row {
        const char* name;
        // nullopt means that no file is written, which is a different case from a file with blank
        // content.
        std::optional<QByteArray> file;
        QString expectedNewer;
        QString expectedHaiku4;
    };
    // A file equal to either built-in text, even with a line feed added, counts as no choice by
    // the user, so each model still gets the rules of its own family. Own text replaces the rules
    // for both families, losing its outer blank lines but keeping the inner break. The blank row
    // is six bytes: space, line feed, three for U+3000, line feed. The byte 0xFF cannot occur in
    // UTF-8, so that file falls back to the built-in rules.
    const Row rows[] = {
        {.name = "no file", .file = std::nullopt, .expectedNewer = newer, .expectedHaiku4 = h4},
        {.name = "haiku-4 rules and a line feed", .file = h4.toUtf8() + '\n', .expectedNewer = newer,
         .expectedHaiku4 = h4},
        {.name = "newer-model rules", .file = newer.toUtf8(), .expectedNewer = newer, .expectedHaiku4 = h4},
        {.name = "blank", .file = QByteArray(" \n\u3000\n", 6), .expectedNewer = newer, .expectedHaiku4 = h4},
        {.name = "own text with blank lines", .file = QByteArray("\n\n自分のルール\n二行目\n\n"),
         .expectedNewer = QStringLiteral("自分のルール\n二行目"), .expectedHaiku4 = QStringLiteral("自分のルール\n二行目")},
        {.name = "not UTF-8", .file = QByteArray("\xff\xfe rules"), .expectedNewer = newer, .expectedHaiku4 = h4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the file of the previous row, so a row's result does not depend on its place in
        // the table.
        QFile::remove(ClaudeFormattingRules::promptFilePath());
        if (row.file)
            writePromptFile(*row.file);
        EXPECT_EQ(ClaudeFormattingRules::activeRules(kNewer), row.expectedNewer);
        EXPECT_EQ(ClaudeFormattingRules::activeRules(kHaiku4), row.expectedHaiku4);
        // The request reads the file afresh every time.
        EXPECT_TRUE(ClaudeFormattingRequest::systemPrompt(kNewer, ResolvedFormatMode::standard(), {}, {}, false, {})
                        .startsWith(row.expectedNewer + QLatin1Char('\n')));
    }
}

TEST_F(PromptFileTest, EnsurePromptFileWritesOnlyWhenMissing)
{
    ClaudeFormattingRules::ensurePromptFileExists();
    QFile f(ClaudeFormattingRules::promptFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The 1705 bytes of the Haiku-4 rules plus one line feed, the form that activeRules still
    // recognises as built-in text.
    EXPECT_EQ(f.readAll().size(), 1706);
    f.close();

    // An empty file counts as existing. It must stay at zero bytes, since writing the rules again
    // would overwrite what the user left there.
    writePromptFile(QByteArray());
    ClaudeFormattingRules::ensurePromptFileExists();
    EXPECT_EQ(QFile(ClaudeFormattingRules::promptFilePath()).size(), 0);
}

TEST_F(PromptFileTest, SamplingFieldsFollowTheModelFamily)
{
    struct Row {
        const char* name;
        QString model;
        int characters;
        int maxTokens;
    };
    // Haiku 4 gets three tokens per character, held between 512 and 4096: 170 gives 510, raised to
    // 512, 171 gives 513, and 1366 gives 4098, cut to 4096. Newer models get 2048 plus four per
    // character, up to 16000: 100 gives 2448, and 3488 reaches 16000 exactly. Each emoji in the
    // text is four UTF-16 units, so counting units would turn 171 into 684 and fail the row.
    const Row rows[] = {
        {"haiku-4 170", kHaiku4, 170, 512},     {"haiku-4 171", kHaiku4, 171, 513},
        {"haiku-4 1365", kHaiku4, 1365, 4095},  {"haiku-4 1366", kHaiku4, 1366, 4096},
        {"haiku-4 5000", kHaiku4, 5000, 4096},  {"newer empty", kNewer, 0, 2048},
        {"newer 100", kNewer, 100, 2448},       {"newer 3488", kNewer, 3488, 16000},
        {"newer 5000", kNewer, 5000, 16000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Characters are user-perceived: each 👍🏽 is one.
        const QString text = QString::fromUcs4(U"\U0001F44D\U0001F3FD").repeated(row.characters);
        const QJsonObject body = ClaudeFormattingRequest::requestBody(text, row.model, ResolvedFormatMode::standard(), {},
                                                              std::nullopt, false, {});
        EXPECT_EQ(body.value(QLatin1String("max_tokens")).toInt(), row.maxTokens);
        EXPECT_EQ(body.value(QLatin1String("model")).toString(), row.model);
        const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
        // Fatal, because the next checks index the first message.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].toObject().value(QLatin1String("role")).toString(), QStringLiteral("user"));
        EXPECT_EQ(messages[0].toObject().value(QLatin1String("content")).toString(),
                  ClaudeFormattingRequest::userMessage(text));
        if (row.model == kHaiku4) {
            EXPECT_EQ(body.value(QLatin1String("temperature")).toDouble(-1), 0.0);
            EXPECT_FALSE(body.contains(QLatin1String("thinking")));
            EXPECT_FALSE(body.contains(QLatin1String("output_config")));
        } else {
            // For newer models the field must be absent, not merely zero.
            EXPECT_FALSE(body.contains(QLatin1String("temperature")));
            EXPECT_EQ(body.value(QLatin1String("thinking")).toObject(),
                      (QJsonObject{{QLatin1String("type"), QLatin1String("disabled")}}));
            const QJsonObject config = body.value(QLatin1String("output_config")).toObject();
            EXPECT_EQ(config.value(QLatin1String("effort")).toString(), QStringLiteral("low"));
            EXPECT_EQ(config.value(QLatin1String("format")).toObject(), ClaudeFormattingRequest::structuredOutputFormat());
        }
    }
    const QJsonObject schema = ClaudeFormattingRequest::structuredOutputFormat().value(QLatin1String("schema")).toObject();
    EXPECT_EQ(schema.value(QLatin1String("required")).toArray(), QJsonArray{QLatin1String("text")});
    // The default of true makes a missing additionalProperties fail as well; the schema has to say
    // false itself.
    EXPECT_FALSE(schema.value(QLatin1String("additionalProperties")).toBool(true));
}

} // namespace
} // namespace veskaro
