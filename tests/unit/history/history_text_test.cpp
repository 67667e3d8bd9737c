// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>

#include "core/history/history_text.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

using HistoryText::Parsed;

// Pins down the text format of a history sidecar and what is read out of it. compose turns a
// Record into "key: value" lines, parse turns such text back into a Parsed, and privacy() judges
// from that result whether audio or text left the device. The expected strings are whole files, so
// key order, left-out lines and the final newline all matter. The row tables feed hand-written
// content to the readers, including forms where a value looks like a key. The last test goes to
// disk for path, replacement and permissions.
TEST(HistoryTextTest, ComposedSidecarReadsBack)
{
    HistoryText::Record r;
    r.raw = QStringLiteral("あ");
    r.engine = QStringLiteral("apple");
    // A cleared text equal to raw gets no line of its own, and neither does the mode "standard"
    // set below; the expected content has neither key.
    r.cleared = r.raw;
    r.rules = QStringLiteral("あ");
    r.mode = QStringLiteral("standard");
    r.finalText = QStringLiteral("あ。");
    const QString content = HistoryText::compose(r);
    EXPECT_EQ(content, QStringLiteral("raw: あ\nengine: apple\nrules: あ\nfinal: あ。\n"));

    // cleared and mode stay unset here because parse reports what the text holds. It does not fill
    // in values that compose left out.
    Parsed expected;
    expected.raw = QStringLiteral("あ");
    expected.engine = QStringLiteral("apple");
    expected.rules = QStringLiteral("あ");
    expected.finalText = QStringLiteral("あ。");
    EXPECT_EQ(HistoryText::parse(content), expected);
    // On-device needs the engine "apple", a final text and no trace of a cloud service; this
    // content has all three.
    EXPECT_EQ(HistoryText::parse(content).privacy(), HistoryPrivacy::onDevice());
}

TEST(HistoryTextTest, ComposesEveryLineInItsOrder)
{
    HistoryText::Record r;
    r.raw = QStringLiteral("やり直し今日は");
    r.engine = QStringLiteral("elevenlabs");
    // Given in the reverse of the written order: the line must still read "scribe,claude".
    r.cloudSent = {Parsed::claudeToken, Parsed::scribeToken};
    r.cleared = QStringLiteral("今日は");
    r.commands = {QStringLiteral("やり直し"), QStringLiteral("改行")};
    r.rules = QStringLiteral("今日は");
    r.mode = QStringLiteral("mail");
    r.model = HistoryText::Record::Model::Claude;
    // The blank line inside this value is written as it is. A reader can find the end of the value
    // only by the next line that starts with a key.
    r.modelOutput = QStringLiteral("今日は。\n\nよろしく");
    r.finalText = QStringLiteral("今日は。\n\nよろしく");
    const QString content = HistoryText::compose(r);
    EXPECT_EQ(content, QStringLiteral("raw: やり直し今日は\nengine: elevenlabs\ncloudsent: scribe,claude\n"
                                      "cleared: 今日は\ncommands: やり直し\u3001改行\nrules: 今日は\nmode: mail\n"
                                      "claude: 今日は。\n\nよろしく\nfinal: 今日は。\n\nよろしく\n"));
    const Parsed p = HistoryText::parse(content);
    EXPECT_EQ(p.claude, QStringLiteral("今日は。\n\nよろしく")); // continuation lines joined back
    EXPECT_EQ(p.finalText, QStringLiteral("今日は。\n\nよろしく"));
    EXPECT_EQ(p.commands, QStringLiteral("やり直し\u3001改行"));
    // The first flag stands for audio, shown by the elevenlabs engine and the scribe token; the
    // second stands for text, shown by the claude line and token.
    EXPECT_EQ(p.privacy(), HistoryPrivacy::cloud(true, true));
}

TEST(HistoryTextTest, ASkippedFormatterIsNotedBeforeTheFinalText)
{
    HistoryText::Record r;
    r.raw = QStringLiteral("明日は海音寺に行きます");
    r.engine = QStringLiteral("apple");
    r.cleared = r.raw;
    r.rules = r.raw;
    r.mode = QStringLiteral("standard");
    // No model is set, so this note takes the place where a model line would stand, between rules
    // and final.
    r.formattingSkipped = QStringLiteral("skipped（サーバーが動いていません）");
    r.finalText = r.raw;
    const QString content = HistoryText::compose(r);
    EXPECT_EQ(content, QStringLiteral("raw: 明日は海音寺に行きます\nengine: apple\nrules: 明日は海音寺に行きます\n"
                                      "formatting: skipped（サーバーが動いていません）\nfinal: 明日は海音寺に行きます\n"));
    // The note directly follows the rules line. If parse did not know "formatting" as a key, the
    // whole line would be appended to the rules value.
    const Parsed p = HistoryText::parse(content);
    EXPECT_EQ(p.rules, r.raw) << "the note is a key of its own, not a continuation";
    EXPECT_EQ(p.formattingSkipped, r.formattingSkipped);
    EXPECT_EQ(p.finalText, r.raw);
    EXPECT_EQ(p.privacy(), HistoryPrivacy::onDevice());
}

TEST(HistoryTextTest, ATextKeptAfterAFailedCheckSaysWhichAttemptAndWhy)
{
    HistoryText::Record r;
    r.raw = QStringLiteral("こんにちは");
    r.engine = QStringLiteral("apple");
    r.cleared = r.raw;
    r.rules = r.raw;
    r.mode = QStringLiteral("standard");
    // The check line comes right after engine and before rules, so it is the engine value that
    // would swallow it if the key were unknown.
    r.check = QStringLiteral("最初の認識が確認に通らず、認識し直す時間が足りず、最初の認識を採用");
    r.finalText = r.raw;
    const QString content = HistoryText::compose(r);
    EXPECT_EQ(content, QStringLiteral("raw: こんにちは\nengine: apple\ncheck: 最初の認識が確認に通らず、認識し直す時間が足りず、最初の認識を採用\n"
                                      "rules: こんにちは\nfinal: こんにちは\n"));
    const Parsed p = HistoryText::parse(content);
    EXPECT_EQ(p.check, r.check);
    EXPECT_EQ(p.engine, r.engine) << "the note is a key of its own, not a continuation";
    EXPECT_EQ(p.finalText, r.raw);
    EXPECT_EQ(p.privacy(), HistoryPrivacy::onDevice());
    // With the field unset the key must vanish altogether, not remain with an empty value.
    r.check.reset();
    EXPECT_FALSE(HistoryText::compose(r).contains(QStringLiteral("check: ")));
}

TEST(HistoryTextTest, SnippetSidecarLeavesOutRulesModeAndModel)
{
    HistoryText::Record r;
    r.raw = QStringLiteral("住所");
    r.engine = QStringLiteral("apple");
    r.cleared = r.raw;
    // A snippet makes compose skip rules, mode and model output. Those fields are filled below,
    // with a mode other than "standard", so that a line slipping through would change the output.
    r.snippet = QStringLiteral("住所");
    r.rules = QStringLiteral("ignored");
    r.mode = QStringLiteral("mail");
    r.model = HistoryText::Record::Model::OnDevice;
    r.modelOutput = QStringLiteral("ignored");
    r.finalText = QStringLiteral("東京都");
    EXPECT_EQ(HistoryText::compose(r), QStringLiteral("raw: 住所\nengine: apple\nsnippet: 住所\nfinal: 東京都\n"));
    EXPECT_TRUE(HistoryText::parse(HistoryText::compose(r)).isSnippet());
}

TEST(HistoryTextTest, ParsesTheFormatsAmbiguitiesAsStored)
{
    struct Row {
        const char* name;
        QString content;
        Parsed expected;
    };
    // Starts from an empty Parsed and sets just the fields a row names. Since whole objects are
    // compared, a row also proves that parse left the other fields absent.
    auto parsed = [](auto fill) {
        Parsed p;
        fill(p);
        return p;
    };
    const Row rows[] = {
        {.name = "a key line inside a value is that key while unseen",
         .content = QStringLiteral("raw: a\nmode: x\nfinal: f\n"),
         .expected = parsed([](Parsed& p) {
             // A raw text of "a" followed by a spoken "mode: x" would look the same in the file.
             // The first line with a known key is taken as that key.
             p.raw = QStringLiteral("a");
             p.mode = QStringLiteral("x");
             p.finalText = QStringLiteral("f");
         })},
        {.name = "a repeated key line is a continuation",
         .content = QStringLiteral("raw: a\nraw: b\nfinal: f\n"),
         .expected = parsed([](Parsed& p) {
             // raw has been seen already, so its second line stays in the value word for word,
             // prefix included.
             p.raw = QStringLiteral("a\nraw: b");
             p.finalText = QStringLiteral("f");
         })},
        {.name = "the last final line wins; the part before joins the header",
         .content = QStringLiteral("raw: a\nfinal: one\nfinal: two\n"),
         .expected = parsed([](Parsed& p) {
             // The text is split at the last "final: " line. What stands before it is read as
             // header, where "final: one" opens no key and so continues raw.
             p.raw = QStringLiteral("a\nfinal: one");
             p.finalText = QStringLiteral("two");
         })},
        {.name = "lines before the first key are dropped",
         .content = QStringLiteral("hello\nengine: apple\nfinal: x"),
         .expected = parsed([](Parsed& p) {
             // "hello" has no earlier key whose value it could continue.
             p.engine = QStringLiteral("apple");
             p.finalText = QStringLiteral("x");
         })},
        {.name = "no space after the colon is no key",
         .content = QStringLiteral("raw:a\nengine: apple\n"),
         .expected = parsed([](Parsed& p) { p.engine = QStringLiteral("apple"); })},
        {.name = "older plain text without keys",
         .content = QStringLiteral("ただのテキスト\n二行目\n"),
         .expected = Parsed()},
        {.name = "blank values are absent; values are trimmed, ideographic space too",
         .content = QStringLiteral("raw: \u3000 \nengine:  apple \nmode: \nfinal: \n\n x \n\n"),
         .expected = parsed([](Parsed& p) {
             // raw holds nothing but spaces and mode is blank, so both are absent rather than
             // empty strings. The final value loses the blank lines around "x".
             p.engine = QStringLiteral("apple");
             p.finalText = QStringLiteral("x");
         })},
        {.name = "cloud-only placeholder",
         .content = QStringLiteral("raw: \nengine: elevenlabs\ncloudsent: scribe\nfinal: \n"),
         .expected = parsed([](Parsed& p) {
             // Both blank texts come back absent, while the evidence of sent audio is recorded by
             // parse itself and takes part in the comparison.
             p.engine = QStringLiteral("elevenlabs");
             p.cloudSent = QStringLiteral("scribe");
             p.cloudEvidence.audio = true;
         })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HistoryText::parse(row.content), row.expected);
    }
}

TEST(HistoryTextTest, QuickFinalTextReader)
{
    struct Row {
        const char* name;
        QString content;
        std::optional<QString> expected;
    };
    // Unlike parse, which yields nothing for text without keys, finalText returns such text whole
    // and trimmed. That fallback does not apply once there is a final line: a blank one gives no
    // value.
    const Row rows[] = {
        {"last final wins", QStringLiteral("final: a\nfinal: b"), QStringLiteral("b")},
        {"leading final, trimmed", QStringLiteral("final:  x \n"), QStringLiteral("x")},
        {"older plain text is its own final text", QStringLiteral("  昔の形式\n"), QStringLiteral("昔の形式")},
        {"blank final text is absent", QStringLiteral("raw: a\nfinal: \n"), std::nullopt},
        {"multi-line final text", QStringLiteral("raw: a\nfinal: 一\n二\n"), QStringLiteral("一\n二")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HistoryText::finalText(row.content), row.expected);
    }
}

TEST(HistoryTextTest, CloudSentLineOrderAndPlaceholder)
{
    // scribe comes first, then claude, then other tokens in alphabetical order. Blank tokens are
    // dropped, and if none is left there is no line at all.
    EXPECT_EQ(HistoryText::cloudSentLine({QStringLiteral("claude"), QStringLiteral("scribe")}),
              QStringLiteral("cloudsent: scribe,claude"));
    EXPECT_EQ(HistoryText::cloudSentLine({QStringLiteral("x"), QStringLiteral("scribe"), QStringLiteral(" ")}),
              QStringLiteral("cloudsent: scribe,x"));
    EXPECT_EQ(HistoryText::cloudSentLine({QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("claude")}),
              QStringLiteral("cloudsent: claude,alpha,zeta"));
    EXPECT_EQ(HistoryText::cloudSentLine({}), std::nullopt);
    EXPECT_EQ(HistoryText::cloudSentLine({QStringLiteral(" ")}), std::nullopt);
    // Without a usable token there is nothing to record, so no placeholder content is made either.
    EXPECT_EQ(HistoryText::cloudOnlyContent(QStringLiteral("apple"), {QStringLiteral(" ")}), std::nullopt);
    EXPECT_EQ(HistoryText::cloudOnlyContent(QStringLiteral("apple"), {QStringLiteral("claude")}),
              QStringLiteral("raw: \nengine: apple\ncloudsent: claude\nfinal: \n"));
}

TEST(HistoryTextTest, TokensAreSplitAndTrimmed)
{
    Parsed p;
    // Splitting at the commas also gives empty pieces, between the double comma and after the last
    // one; these must not become tokens.
    p.cloudSent = QStringLiteral(" scribe ,, claude,");
    EXPECT_EQ(p.cloudSentTokens(), (QSet<QString>{QStringLiteral("scribe"), QStringLiteral("claude")}));
    // This object was filled by hand and not by parse, so the claude token alone is enough for the
    // answer.
    EXPECT_TRUE(p.textIsCloud());
}

TEST(HistoryTextTest, PrivacyVerdictErrsTowardsCloud)
{
    struct Row {
        const char* name;
        QString content;
        HistoryPrivacy expected;
    };
    // Any cloud trace wins, even one that stands inside the final text. Without a trace, on-device
    // needs the exact engine name "apple" and a final text; what remains is unknown. The
    // placeholder row may dereference the optional because "claude" is not a blank token.
    const Row rows[] = {
        {"on-device with a final text", QStringLiteral("raw: a\nengine: apple\nfinal: a\n"), HistoryPrivacy::onDevice()},
        {"on-device without a final text", QStringLiteral("raw: a\nengine: apple\nfinal: \n"), HistoryPrivacy::unknown()},
        {"placeholder apple + claude", *HistoryText::cloudOnlyContent(QStringLiteral("apple"), {QStringLiteral("claude")}),
         HistoryPrivacy::cloud(false, true)},
        {"elevenlabs alone", QStringLiteral("engine: elevenlabs\n"), HistoryPrivacy::cloud(true, false)},
        {"claude output on an on-device recognition",
         QStringLiteral("raw: a\nengine: apple\nclaude: A\nfinal: A\n"), HistoryPrivacy::cloud(false, true)},
        {"a repeated engine line later in the file counts",
         QStringLiteral("raw: a\nengine: apple\nfinal: x\nengine: elevenlabs\n"), HistoryPrivacy::cloud(true, false)},
        {"a cloudsent line inside the final text counts",
         QStringLiteral("engine: apple\nfinal: x\ncloudsent: claude\n"), HistoryPrivacy::cloud(false, true)},
        {"an empty claude line is no evidence", QStringLiteral("engine: apple\nclaude: \nfinal: x\n"),
         HistoryPrivacy::onDevice()},
        {"engine names are exact", QStringLiteral("engine: Apple\nfinal: x\n"), HistoryPrivacy::unknown()},
        {"capitalised cloud engine is not cloud", QStringLiteral("engine: ElevenLabs\nfinal: x\n"), HistoryPrivacy::unknown()},
        {"older plain text", QStringLiteral("昔の形式\n"), HistoryPrivacy::unknown()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HistoryText::parse(row.content).privacy(), row.expected);
    }
}

TEST(HistoryTextTest, PrivacyTexts)
{
    EXPECT_EQ(HistoryPrivacy::cloud(true, false).shortLabel(), QStringLiteral("音声を送信"));
    EXPECT_EQ(HistoryPrivacy::cloud(false, true).shortLabel(), QStringLiteral("文章を送信"));
    EXPECT_EQ(HistoryPrivacy::cloud(true, true).shortLabel(), QStringLiteral("音声・文章を送信"));
    // A cloud verdict can lack both kinds; it then falls back to a general label instead of an
    // empty one.
    EXPECT_EQ(HistoryPrivacy::cloud(false, false).shortLabel(), QStringLiteral("送信あり"));
    // The sentences about screen context belong to sent text.
    EXPECT_EQ(HistoryPrivacy::cloud(true, true).detail(),
              QStringLiteral("この録音をしたときに 音声（ElevenLabs Scribe）と文章（Claude） を外部へ送信しました。"
                             "「ディープコンテキスト（画面の文脈で精度向上）」がONだった場合は、前面のアプリから読み取った文脈が文章の送信に含まれます（含めたかどうかは履歴に残っていません）。"
                             "以前のバージョンでは、そこから抜き出した語が音声の送信にも含まれていました。"));
    // With neither kind the slot for the names is empty, which leaves two spaces in a row, and the
    // context sentences are missing.
    EXPECT_EQ(HistoryPrivacy::cloud(false, false).detail(), QStringLiteral("この録音をしたときに  を外部へ送信しました。"));
    EXPECT_TRUE(HistoryPrivacy::unknown().detail().contains(QStringLiteral("\U0001F512 とは表示しません")));
    // Two cloud verdicts are equal only if they agree on what was sent.
    EXPECT_NE(HistoryPrivacy::cloud(true, false), HistoryPrivacy::cloud(false, true));
}

class HistoryTextFileTest : public testing::TempDirTest {};

TEST_F(HistoryTextFileTest, WritesOwnerOnlyAndReplacesTheEarlierSidecar)
{
    // The sidecar sits beside the recording under the same base name; only the extension changes.
    const QString sidecar = HistoryText::sidecarPath(path(QStringLiteral("20250203-090507.wav")));
    EXPECT_EQ(sidecar, path(QStringLiteral("20250203-090507.txt")));
    ASSERT_TRUE(HistoryText::write(sidecar, QStringLiteral("final: a\n")).hasValue());
    // The second write has to replace the content: appending would leave both lines in the file.
    ASSERT_TRUE(HistoryText::write(sidecar, QStringLiteral("final: b\n")).hasValue());
    EXPECT_EQ(readFile(QStringLiteral("20250203-090507.txt")), QByteArray("final: b\n"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(sidecar).constData(), &st), 0);
    // st_mode also carries the file type, so the mask keeps the permission bits. 0600 lets the
    // owner read and write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace veskaro
