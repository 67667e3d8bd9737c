// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "helpkit/help_markdown_parser.h"

namespace veskaro {
namespace {

// Tests HelpMarkdownParser::parse, which turns the text of one file into a section or into a
// HelpParseError with file, optional line and reason. Accepted bodies run behind this shared front
// matter and are compared as lists of entries, each a block together with its availability.
// Refused inputs are written out as whole files, because their expected line numbers count from
// the first line of the file. The small helpers below exist to keep the expected lists readable
// next to the bodies they belong to.
const QString kFront = QStringLiteral("---\nid: intro\ntitle: はじめに\nplatform: linux\n---\n");

// For text outside any region; cloud() and device() mark what stands between the markers of their
// region.
HelpEntry always(HelpBlock block) { return {std::move(block), HelpAvailability::Always}; }
HelpEntry cloud(HelpBlock block) { return {std::move(block), HelpAvailability::CloudOnly}; }
HelpEntry device(HelpBlock block) { return {std::move(block), HelpAvailability::OnDeviceOnly}; }
HelpBlock para(const char* text) { return HelpBlock::paragraph(QString::fromUtf8(text)); }
HelpBlock sub(const char* text) { return HelpBlock::subheading(QString::fromUtf8(text)); }
// Builds a single bullets block from all items, since neighbouring "- " lines are expected as one
// block and not one block per item.
HelpBlock list(std::initializer_list<const char*> items)
{
    QStringList texts;
    for (const char* item : items)
        texts.append(QString::fromUtf8(item));
    return HelpBlock::bullets(texts);
}

// ---- Bodies that parse --------------------------------------------------

struct BodyRow {
    const char* name;
    const char* body; // after the front matter
    // Compared in order and in full, so a missing, extra or swapped entry fails the row.
    QList<HelpEntry> expected;
};

TEST(HelpMarkdownParserTest, EveryConstructOfTheBody)
{
    // A comment line vanishes but still ends the paragraph, which is why a bullet may follow it
    // directly; without it a blank line would be required. Only the exact marker spelling opens a
    // region: "<!--cloud-only:start-->" is a plain comment, so the lack of an end marker is no
    // error. Trimming an item removes the no-break space at its edge and keeps the ideographic
    // space inside it. A lone CR ends a line just as CR LF does, so two in a row make a blank
    // line.
    const BodyRow rows[] = {
        // Paragraphs: Japanese lines join with nothing in between.
        {.name = "one paragraph", .body = "一行目。\n", .expected = {always(para("一行目。"))}},
        {.name = "lines join without a space", .body = "前半の文が\n後半に続く。\n",
         .expected = {always(para("前半の文が後半に続く。"))}},
        {.name = "blank line separates paragraphs", .body = "一つ目。\n\n二つ目。\n",
         .expected = {always(para("一つ目。")), always(para("二つ目。"))}},
        {.name = "line of blanks is a blank line", .body = "一つ目。\n   \n二つ目。\n",
         .expected = {always(para("一つ目。")), always(para("二つ目。"))}},
        // Subheadings and bullets.
        {.name = "subheading", .body = "## 見出し\n本文。\n",
         .expected = {always(sub("見出し")), always(para("本文。"))}},
        {.name = "subheading ends a paragraph without a blank line", .body = "本文。\n## 見出し\n",
         .expected = {always(para("本文。")), always(sub("見出し"))}},
        {.name = "bullets form one list", .body = "- 一\n- 二\n", .expected = {always(list({"一", "二"}))}},
        {.name = "continuation joins the item", .body = "- 長い項目の\n  続き。\n- 次\n",
         .expected = {always(list({"長い項目の続き。", "次"}))}},
        {.name = "item text is trimmed of other space separators",
         .body = "- \u00A0項目\u3000X\n", .expected = {always(list({"項目\u3000X"}))}},
        {.name = "comment ends a paragraph and is dropped", .body = "段落。\n<!-- メモ -->\n- 項目\n",
         .expected = {always(para("段落。")), always(list({"項目"}))}},
        // Not headings: ordinary paragraph text.
        {.name = "three number signs", .body = "### 三つ\n", .expected = {always(para("### 三つ"))}},
        {.name = "two number signs alone", .body = "##\n", .expected = {always(para("##"))}},
        {.name = "number sign without blank", .body = "#タグ\n", .expected = {always(para("#タグ"))}},
        // Regions of one build variant.
        {.name = "cloud-only region",
         .body = "共通。\n<!-- cloud-only:start -->\nクラウド。\n<!-- cloud-only:end -->\n",
         .expected = {always(para("共通。")), cloud(para("クラウド。"))}},
        {.name = "on-device-only region with bullets and a subheading",
         .body = "共通。\n\n<!-- on-device-only:start -->\n## 端末\n- 一\n<!-- on-device-only:end -->\n",
         .expected = {always(para("共通。")), device(sub("端末")), device(list({"一"}))}},
        {.name = "marker without inner blanks is a comment",
         .body = "<!--cloud-only:start-->\n本文。\n", .expected = {always(para("本文。"))}},
        // Line ends.
        {.name = "CR LF", .body = "一\r\n二\r\n\r\n- 三\r\n", .expected = {always(para("一二")), always(list({"三"}))}},
        {.name = "lone CR", .body = "一\r二\r\r- 三\r", .expected = {always(para("一二")), always(list({"三"}))}},
    };
    for (const BodyRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto section = HelpMarkdownParser::parse(QStringLiteral("10-intro.md"), kFront + QString::fromUtf8(row.body));
        // Stops this test before the section is read from a failed result, and prints the parser's
        // own message.
        ASSERT_TRUE(section.hasValue()) << qPrintable(section.error().description());
        EXPECT_EQ(section->entries(), row.expected);
    }
}

TEST(HelpMarkdownParserTest, FrontMatterValues)
{
    // Collects what the front matter tolerates: blanks after a fence, an empty line between keys,
    // keys in another order, and blanks around a value. The body needs no newline at its end. The
    // file name has no number prefix, since that rule belongs to loading a folder and not to
    // parsing.
    const auto section = HelpMarkdownParser::parse(
        QStringLiteral("x.md"),
        QStringLiteral("---   \n\nid: getting-started\ntitle:  時刻: 9:05 の話 \ncategory: はじめに\n"
                       "summary: 最初の一歩です。\nplatform: ios , linux\n---  \n本文。"));
    ASSERT_TRUE(section.hasValue()) << qPrintable(section.error().description());
    EXPECT_EQ(section->id(), QStringLiteral("getting-started"));
    EXPECT_EQ(section->title(), QStringLiteral("時刻: 9:05 の話")); // everything after the first ":"
    EXPECT_EQ(section->category(), QStringLiteral("はじめに"));
    EXPECT_EQ(section->summary(), QStringLiteral("最初の一歩です。"));
    // The list keeps the written order, ios before linux, and the blanks around the comma are
    // dropped.
    EXPECT_EQ(section->platforms(), (QList<HelpPlatform>{HelpPlatform::Mobile, HelpPlatform::Desktop}));

    // kFront has neither category nor summary. Both are optional and stay unset, which differs
    // from a key that is written with an empty value: that is an error.
    const auto bare = HelpMarkdownParser::parse(QStringLiteral("x.md"), kFront + QStringLiteral("本文。"));
    ASSERT_TRUE(bare.hasValue());
    EXPECT_FALSE(bare->category());
    EXPECT_FALSE(bare->summary());
}

TEST(HelpMarkdownParserTest, AcceptedIdsAndSummaries)
{
    // Digits alone are enough for an id, and digits and letters may mix in the parts between
    // single hyphens.
    const char* ids[] = {"getting-started", "2026", "a1-b2"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        // The summary has no closing 。 at all, which is accepted; what gets refused is a 。 before
        // the end, as in 一。二。 among the malformed inputs.
        const QString text = QStringLiteral("---\nid: ") + QString::fromUtf8(id)
            + QStringLiteral("\ntitle: t\nplatform: linux\nsummary: 句点のない要約\n---\n本文。\n");
        EXPECT_TRUE(HelpMarkdownParser::parse(QStringLiteral("x.md"), text).hasValue());
    }
}

// ---- Input that must be refused, with file, line and reason ------------------

struct ErrorRow {
    const char* name;
    const char* text; // whole file
    // Empty when the error points to no single line, for example a missing key, a bad platform
    // value or an empty body.
    std::optional<int> line;
    const char* reason;
};

// Most rows hold one fault in an otherwise valid file. Where two rules could apply, the expected
// reason fixes which check comes first.
TEST(HelpMarkdownParserTest, MalformedInputNamesFileLineAndReason)
{
    // Shared by the rows that end a body line in a blank, among them the CR LF row.
    const char* kTrailing = "行末に空白があります。行を折るときは半角スペースの直後で折らないでください（行末の空白は落とされるため、繋いだときに空白が消えます）。";
    const ErrorRow rows[] = {
        // Front matter.
        {"empty file", "", 1, "1行目は --- で始めてください（front-matter の開始）。"},
        {"indented fence on line 1", "  ---\nid: a\n---\n", 1, "1行目は --- で始めてください（front-matter の開始）。"},
        {"front matter never closed", "---\nid: a\ntitle: t\n", std::nullopt, "front-matter が --- で閉じられていません。"},
        {"indented closing fence is a key line", "---\nid: a\n ---\n", 3, "front-matter は「キー: 値」の形で書いてください。"},
        {"unknown key", "---\nid: a\nauthor: me\n---\n", 3,
         "front-matter に使えないキー「author」です（使えるのは category / id / platform / summary / title）。"},
        {"key twice", "---\nid: a\nid: b\n---\n", 3, "front-matter のキー「id」が2回書かれています。"},
        {"empty value", "---\nid: a\ntitle:   \n---\n", 3, "front-matter の「title」が空です。"},
        {"missing id and title reports id", "---\nplatform: linux\n---\n本文。", std::nullopt, "front-matter に「id」がありません。"},
        {"missing title and platform reports platform", "---\nid: a\n---\n本文。", std::nullopt, "front-matter に「platform」がありません。"},
        {"summary with two sentences", "---\nid: a\ntitle: t\nplatform: linux\nsummary: 一。二。\n---\n本文。",
         std::nullopt, "summary は1文で書いてください（句点は末尾だけ）。"},
        {"unknown platform", "---\nid: a\ntitle: t\nplatform: Linux\n---\n本文。", std::nullopt,
         "platform に使えない値「Linux」です（使えるのは linux / ios）。"},
        {"trailing comma", "---\nid: a\ntitle: t\nplatform: linux,\n---\n本文。", std::nullopt,
         "platform に使えない値「」です（使えるのは linux / ios）。"},
        {"platform twice", "---\nid: a\ntitle: t\nplatform: linux, linux\n---\n本文。", std::nullopt,
         "platform に「linux」が2回書かれています。"},
        // Body, with the line counted from the top of the file.
        {"trailing blank", "---\nid: a\ntitle: t\nplatform: linux\n---\n本文。 \n", 6, kTrailing},
        {"trailing ideographic space", "---\nid: a\ntitle: t\nplatform: linux\n---\n\n本文。\u3000\n", 7, kTrailing},
        {"empty subheading is caught as a trailing blank", "---\nid: a\ntitle: t\nplatform: linux\n---\n## \n", 6, kTrailing},
        {"tab", "---\nid: a\ntitle: t\nplatform: linux\n---\n本\t文。\n", 6, "タブは使えません（字下げは半角スペース2つ）。"},
        {"indented marker", "---\nid: a\ntitle: t\nplatform: linux\n---\n  <!-- cloud-only:start -->\n", 6,
         "区間の目印は行頭に書いてください（字下げすると目印として読まれず、本文に文字列として混ざります）。"},
        {"nested regions name the open line",
         "---\nid: a\ntitle: t\nplatform: linux\n---\n<!-- cloud-only:start -->\n本文。\n<!-- on-device-only:start -->\n", 8,
         "区間は入れ子にできません（6 行目が開いたままです）。"},
        {"end without start", "---\nid: a\ntitle: t\nplatform: linux\n---\n本文。\n<!-- cloud-only:end -->\n", 7,
         "対応する start がありません。"},
        {"end of the other kind",
         "---\nid: a\ntitle: t\nplatform: linux\n---\n<!-- cloud-only:start -->\n本文。\n<!-- on-device-only:end -->\n", 8,
         "開いた区間と閉じ方が違います（6 行目で開いたのは別の種類です）。"},
        {"region left open fails on its opening line",
         "---\nid: a\ntitle: t\nplatform: linux\n---\n共通。\n\n<!-- cloud-only:start -->\n本文。\n", 8,
         "区間が閉じられていません（対応する :end を書いてください）。"},
        {"comment not closed", "---\nid: a\ntitle: t\nplatform: linux\n---\n<!-- メモ\n", 6, "コメントは1行で --> まで閉じてください。"},
        {"emphasis", "---\nid: a\ntitle: t\nplatform: linux\n---\nとても**大事**です。\n", 6,
         "本文に ** は使えません（アプリもウェブも、そのままアスタリスクとして出ます）。強調したいことは、語順か短い文で表してください。"},
        {"level one heading", "---\nid: a\ntitle: t\nplatform: linux\n---\n# 題\n", 6,
         "節の見出しは front-matter の title が持ちます。本文で # は使えません（小見出しは ##）。"},
        {"lone number sign", "---\nid: a\ntitle: t\nplatform: linux\n---\n#\n", 6,
         "節の見出しは front-matter の title が持ちます。本文で # は使えません（小見出しは ##）。"},
        {"subheading of other space only", "---\nid: a\ntitle: t\nplatform: linux\n---\n## \u00A0\n", 6, "小見出しが空です。"},
        {"item of other space only", "---\nid: a\ntitle: t\nplatform: linux\n---\n- \u00A0\n", 6, "箇条書きの項目が空です。"},
        {"bullet right after a paragraph", "---\nid: a\ntitle: t\nplatform: linux\n---\n段落。\n- 項目\n", 7,
         "段落と箇条書きの間には空行を入れてください。"},
        {"paragraph right after bullets", "---\nid: a\ntitle: t\nplatform: linux\n---\n- 項目\n段落。\n", 7,
         "箇条書きと段落の間には空行を入れてください（箇条書きの続きなら行頭を半角スペース2つ下げてください）。"},
        {"hyphen without blank", "---\nid: a\ntitle: t\nplatform: linux\n---\n-項目\n", 6,
         "箇条書きは「- 」（ハイフンと半角スペース）で始めてください。"},
        {"three blanks of indentation", "---\nid: a\ntitle: t\nplatform: linux\n---\n- 項目\n   続き\n", 7,
         "字下げは半角スペース2つだけです（直前の箇条書きの続きを書くとき）。"},
        {"one blank of indentation", "---\nid: a\ntitle: t\nplatform: linux\n---\n- 項目\n 続き\n", 7,
         "字下げは半角スペース2つだけです（直前の箇条書きの続きを書くとき）。"},
        {"continuation after a blank line", "---\nid: a\ntitle: t\nplatform: linux\n---\n- 項目\n\n  続き\n", 8,
         "字下げの続き行は、直前に箇条書きが必要です。"},
        {"CR LF keeps line numbers", "---\r\nid: a\r\ntitle: t\r\nplatform: linux\r\n---\r\n本文。 \r\n", 6, kTrailing},
        // The file as a whole.
        {"body ends at the fence", "---\nid: a\ntitle: t\nplatform: linux\n---", std::nullopt, "本文が空です。"},
        {"body of blanks and comments", "---\nid: a\ntitle: t\nplatform: linux\n---\n\n<!-- メモ -->\n\n", std::nullopt,
         "本文が空です。"},
        {"only cloud-only", "---\nid: a\ntitle: t\nplatform: linux\n---\n<!-- cloud-only:start -->\n本文。\n<!-- cloud-only:end -->\n",
         std::nullopt,
         "本文が全部 cloud-only です。第三者AIを載せないビルドで中身が空の節になります（オンデバイスでの説明を1つは残してください）。"},
        {"only on-device-only",
         "---\nid: a\ntitle: t\nplatform: linux\n---\n<!-- on-device-only:start -->\n本文。\n<!-- on-device-only:end -->\n",
         std::nullopt, "本文が全部 on-device-only です。第三者AIを載せるビルドで中身が空の節になります。"},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The error must repeat this name as given; the parser receives the text separately and
        // the name serves to label the problem.
        const auto result = HelpMarkdownParser::parse(QStringLiteral("20-broken.md"), QString::fromUtf8(row.text));
        // Reading the error below is meaningful only when parsing failed, so a row that parses
        // stops the test here.
        ASSERT_FALSE(result.hasValue());
        // Compares file, line and reason at once, so the right message on the wrong line still
        // fails.
        EXPECT_EQ(result.error(), (HelpParseError{QStringLiteral("20-broken.md"), row.line, QString::fromUtf8(row.reason)}));
    }
}

TEST(HelpMarkdownParserTest, RefusedIds)
{
    // Hyphens may only stand singly between other characters, which rules out the first three. The
    // full-width letters count as lower case in Unicode, so they show that the rule means ASCII
    // letters and not any lower-case character.
    const char* ids[] = {"-start", "end-", "two--hyphens", "Upper", "ｆｕｌｌ", "with blank", "日本語"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        // Everything but the id is valid, so a refusal can come only from the id.
        const QString text = QStringLiteral("---\nid: ") + QString::fromUtf8(id)
            + QStringLiteral("\ntitle: t\nplatform: linux\n---\n本文。\n");
        const auto result = HelpMarkdownParser::parse(QStringLiteral("x.md"), text);
        ASSERT_FALSE(result.hasValue());
        // The message quotes the id exactly as written, without changing its case or width.
        EXPECT_EQ(result.error().reason, QStringLiteral("id「") + QString::fromUtf8(id)
                                             + QStringLiteral("」は英小文字・数字・ハイフンだけで書いてください（例: getting-started）。"));
        EXPECT_FALSE(result.error().line);
    }
}

TEST(HelpMarkdownParserTest, ErrorTextForm)
{
    // With a line the form is file:line: reason, the pattern many compilers use for their
    // messages.
    EXPECT_EQ((HelpParseError{QStringLiteral("10-a.md"), 7, QStringLiteral("理由。")}).description(),
              QStringLiteral("10-a.md:7: 理由。"));
    // Without a line the number and its colon both disappear, leaving no gap. The name can also be
    // a folder, as in the errors that concern a whole folder.
    EXPECT_EQ((HelpParseError{QStringLiteral("linux"), std::nullopt, QStringLiteral("理由。")}).description(),
              QStringLiteral("linux: 理由。"));
}

} // namespace
} // namespace veskaro
