// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/dictionary/csv_core.h"
#include "core/dictionary/dictionary_csv.h"
#include "core/dictionary/dictionary_kana_order.h"
#include "core/dictionary/entry_recency.h"
#include "core/kit/dates.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using Table = CSVCore::Table;
using Rule = UserDictionary::Rule;
using Hint = UserDictionary::Hint;
using File = UserDictionary::File;

// Checks the way of a user dictionary into CSV and back. Encoding writes a UTF-8 mark, quotes
// cells where needed and puts an apostrophe before text that a spreadsheet could take for a
// formula. On the way back, bytes are decoded to text, the text is split into records, and the
// header says which cell is which. The dictionary layer then sorts rows into rules, hints and
// comments and names the lines it had to leave out. The last tests cover the dates of the 更新日時
// column and the orders in which entries are listed.
const QByteArray kMark("\xEF\xBB\xBF");

// --- CSVCore ---

TEST(CSVCoreTest, EncodesWithMarkGuardAndQuotes)
{
    struct Row {
        const char* name;
        Table table;
        QByteArray expected;
    };
    // The guard goes on before the quotes: -1,5 first becomes '-1,5 and is then quoted for its
    // comma, so the apostrophe ends up inside. A tab at the start calls for the guard but not for
    // quotes, a carriage return for both. Even an empty table ends with one line end.
    const Row rows[] = {
        {.name = "empty table", .table = {}, .expected = kMark + "\r\n"},
        {.name = "comma quoted", .table = {{u"a,b"_s, u"c"_s}}, .expected = kMark + "\"a,b\",c\r\n"},
        {.name = "guard inside quotes", .table = {{u"-1,5"_s}}, .expected = kMark + "\"'-1,5\"\r\n"},
        {.name = "guard bare", .table = {{u"=SUM(A1)"_s}}, .expected = kMark + "'=SUM(A1)\r\n"},
        {.name = "tab guarded", .table = {{u"\tx"_s}}, .expected = kMark + "'\tx\r\n"},
        {.name = "cr guarded and quoted", .table = {{u"\rx"_s}}, .expected = kMark + "\"'\rx\"\r\n"},
        {.name = "quotes doubled", .table = {{u"say \"hi\""_s, QString()}}, .expected = kMark + "\"say \"\"hi\"\"\",\r\n"},
        {.name = "crlf kept", .table = {{u"a\r\nb"_s}}, .expected = kMark + "\"a\r\nb\"\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CSVCore::encode(row.table), row.expected);
    }
}

TEST(CSVCoreTest, ParsesRecords)
{
    struct Row {
        const char* name;
        QString text;
        Table expected;
    };
    // A line holding nothing but an empty pair of quotes counts as blank and is dropped, while two
    // such pairs with a comma between them make a record of two empty cells. A quote opens a
    // quoted cell only at the start of the cell; in ab"c it is plain text. An unclosed quote takes
    // the rest of the text, line breaks and commas included, into one cell.
    const Row rows[] = {
        {.name = "blank line between", .text = u"a,b\r\n\r\nc,d\r\n"_s, .expected = {{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}},
        {.name = "trailing delimiter", .text = u"a,\n"_s, .expected = {{u"a"_s, QString()}}},
        {.name = "only quotes dropped", .text = u"\"\"\nx"_s, .expected = {{u"x"_s}}},
        {.name = "two quoted empties", .text = u"\"\",\"\""_s, .expected = {{QString(), QString()}}},
        {.name = "inner quote kept", .text = u"ab\"c"_s, .expected = {{u"ab\"c"_s}}},
        {.name = "doubled quote", .text = u"\"a\"\"b\""_s, .expected = {{u"a\"b"_s}}},
        {.name = "unterminated swallows", .text = u"\"a\nb,c\nd"_s, .expected = {{u"a\nb,c\nd"_s}}},
        {.name = "text after closing quote joins", .text = u"\"a\"b,c"_s, .expected = {{u"ab"_s, u"c"_s}}},
        {.name = "spaces are a record", .text = u"  \n"_s, .expected = {{u"  "_s}}},
        {.name = "lone cr", .text = u"a\rb"_s, .expected = {{u"a"_s}, {u"b"_s}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CSVCore::parseRecords(row.text, QLatin1Char(',')), row.expected);
    }
}

// A user's file with broken quotes: each broken record is named by its first
// line and costs that line only; every record keeps the line it starts on.
TEST(CSVCoreTest, CheckedReadingNamesBrokenQuotesAndKeepsTheRest)
{
    using Numbered = CSVCore::NumberedRecord;
    struct Row {
        const char* name;
        QString text;
        QList<Numbered> records;
        QList<int> broken;
    };
    const Row rows[] = {
        {.name = "unclosed quote costs its own line", .text = u"a,b\n\"壊れた,行\nc,d\n"_s,
         .records = {{{u"a"_s, u"b"_s}, 1}, {{u"c"_s, u"d"_s}, 3}}, .broken = {2}},
        {.name = "unclosed quote on the last line", .text = u"a,b\r\n\"壊れた,行"_s,
         .records = {{{u"a"_s, u"b"_s}, 1}}, .broken = {2}},
        {.name = "text after a closing quote", .text = u"\"ab\"c,d\ne,f\n"_s,
         .records = {{{u"e"_s, u"f"_s}, 2}}, .broken = {1}},
        {.name = "a stray quote closed by a later line's quote", .text = u"\"壊れた,行\nほげ,ホゲ\n\"引用\",x\n"_s,
         .records = {{{u"ほげ"_s, u"ホゲ"_s}, 2}, {{u"引用"_s, u"x"_s}, 3}}, .broken = {1}},
        // Not broken
        {.name = "spaces after a closing quote", .text = u"\"ab\" ,c"_s,
         .records = {{{u"ab "_s, u"c"_s}, 1}}, .broken = {}},
        {.name = "a quoted line break moves the count on", .text = u"\"a\r\nb\",c\r\nd,e\r\n"_s,
         .records = {{{u"a\r\nb"_s, u"c"_s}, 1}, {{u"d"_s, u"e"_s}, 3}}, .broken = {}},
        {.name = "blank lines are counted", .text = u"a\n\n\r\nb"_s, .records = {{{u"a"_s}, 1}, {{u"b"_s}, 4}},
         .broken = {}},
        {.name = "doubled quotes and the guard", .text = u"\"a\"\"b\",'=1\n"_s,
         .records = {{{u"a\"b"_s, u"=1"_s}, 1}}, .broken = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Unlike parseRecords, this takes only the text: it finds the delimiter itself and has
        // already removed the guard, so '=1 arrives as =1.
        const CSVCore::CheckedTable table = CSVCore::readCheckedTable(row.text);
        EXPECT_EQ(table.records, row.records);
        EXPECT_EQ(table.brokenQuoteLines, row.broken);
    }
}

TEST(CSVCoreTest, EncodedFieldsReadBackUnchanged)
{
    // Cells that begin with an apostrophe of their own stand next to cells that get one as a
    // guard, so a reader that strips too much or too little shows up here.
    const Table table{{u"=1+1"_s, u"'a"_s, u"'"_s, QString(), u"a\r\nb"_s, u"@x"_s, u"-"_s, u"say \"x\""_s}};
    const auto text = CSVCore::decodeText(CSVCore::encode(table));
    ASSERT_TRUE(text);
    // parseRecords leaves the guard in place: =1+1 is written as '=1+1 and comes back that way, so
    // the loop below has to strip it cell by cell.
    Table back = CSVCore::parseRecords(*text, CSVCore::detectDelimiter(*text));
    for (auto& r : back)
        for (auto& f : r)
            f = CSVCore::stripFormulaInjectionGuard(f);
    EXPECT_EQ(back, table);
}

TEST(CSVCoreTest, DetectsTheDelimiterFromTheFirstLine)
{
    // The comma on the second line has no say. In the third check the first line holds one comma
    // and one tab, and the comma wins; it is also the answer for an empty text.
    EXPECT_EQ(CSVCore::detectDelimiter(u"a\tb\nc,d"_s), QLatin1Char('\t'));
    EXPECT_EQ(CSVCore::detectDelimiter(u"a b\nc,d"_s), QLatin1Char(','));
    EXPECT_EQ(CSVCore::detectDelimiter(u"a,b\tc"_s), QLatin1Char(','));
    EXPECT_EQ(CSVCore::detectDelimiter(QString()), QLatin1Char(','));
}

TEST(CSVCoreTest, StripsOnlyAGuardApostrophe)
{
    // The apostrophe goes when a character that needs guarding follows, as in '-1, or another
    // apostrophe. Before a plain letter, or alone in the cell, it belongs to the text and stays.
    EXPECT_EQ(CSVCore::stripFormulaInjectionGuard(u"'a"_s), u"'a"_s);
    EXPECT_EQ(CSVCore::stripFormulaInjectionGuard(u"'"_s), u"'"_s);
    EXPECT_EQ(CSVCore::stripFormulaInjectionGuard(QString()), QString());
    EXPECT_EQ(CSVCore::stripFormulaInjectionGuard(u"'-1"_s), u"-1"_s);
    EXPECT_EQ(CSVCore::stripFormulaInjectionGuard(u"''"_s), u"'"_s);
}

TEST(CSVCoreTest, DecodesWhatSpreadsheetsSaveAndRefusesInvalidBytes)
{
    const QString japanese = u"変換元,変換先\r\nヴェスカロ,Veskaro①\r\n"_s;
    // This copies the code units as they lie in memory, two bytes apiece, which gives
    // little-endian text on a little-endian machine. 変 is U+5909 and becomes 09 59.
    const QByteArray utf16le = QByteArray("\xFF\xFE")
        + QByteArray(reinterpret_cast<const char*>(japanese.utf16()), japanese.size() * 2);
    QByteArray utf16be("\xFE\xFF");
    // High byte first, whatever the machine's own order: 変 becomes 59 09.
    for (QChar c : japanese) {
        utf16be.append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() & 0xFF));
    }
    // "変換元,変換先\r\nヴェスカロ,Veskaro①\r\n" in Shift-JIS with the Windows
    // extensions (① is 87 40).
    const QByteArray sjis = QByteArray::fromHex("95cf8ab78cb32c95cf8ab790e60d0a839483468358834a838d2c5665736b61726f87400d0a");

    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<QString> expected;
    };
    // The byte 95 that starts the Shift-JIS text cannot start a UTF-8 character, so those bytes
    // fail as UTF-8 before they are read as Shift-JIS. 81 fails there too, and FF cannot follow it
    // in Shift-JIS, so nothing is left to try. An odd byte at the end of UTF-16 refuses the whole
    // text instead of being cut off.
    const Row rows[] = {
        {.name = "utf-8 with mark", .bytes = kMark + japanese.toUtf8(), .expected = japanese},
        {.name = "utf-8 without mark", .bytes = japanese.toUtf8(), .expected = japanese},
        {.name = "mark as a character too", .bytes = kMark + kMark + "a", .expected = u"a"_s},
        {.name = "utf-16 le", .bytes = utf16le, .expected = japanese},
        {.name = "utf-16 be", .bytes = utf16be, .expected = japanese},
        {.name = "shift-jis", .bytes = sjis, .expected = japanese},
        {.name = "utf-16 odd length", .bytes = utf16le + "x", .expected = std::nullopt},
        {.name = "neither utf-8 nor shift-jis", .bytes = QByteArray::fromHex("81ff"), .expected = std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CSVCore::decodeText(row.bytes), row.expected);
    }
}

// --- DictionaryCSV ---

TEST(DictionaryCSVTest, WritesRulesHintsAndLooseContextWords)
{
    File file;
    file.rules = {Rule{u"a"_s, u"b"_s, false, {}, true, {}, {}}};
    // The hint is compared without the spaces around it, which is why the bare 語 among the context
    // words below counts as the same word.
    file.hints = QList<Hint>{{u" 語 "_s, u"ご"_s, {}}};
    file.hints->append(Hint{u"が"_s, {}, {}});
    // The first and the third duplicate a hint (the third in decomposed form).
    file.contextWords = QStringList{u"語"_s, u"語\n"_s, u"か\u3099"_s};
    const QString text = *CSVCore::decodeText(DictionaryCSV::encode(file));
    // Rows end in a carriage return and a line feed, so the lone line feed inside the quoted 語
    // cell does not split its row.
    const QStringList lines = text.split(u"\r\n"_s);
    ASSERT_EQ(lines.size(), 6); // header, rule, two hints, one context word, final line end
    EXPECT_TRUE(lines[0].startsWith(u"変換元,変換先,読み,正規表現,メモ,有効,グループ,更新日時"_s));
    // A regex flag of false and an enabled flag of true are both written as empty cells. After a
    // and b come six empty cells, and the ninth, 種別, is left open by startsWith.
    EXPECT_TRUE(lines[1].startsWith(u"a,b,,,,,,,"_s));
    EXPECT_TRUE(lines[4].startsWith(u"\"語\n\""_s));

    EXPECT_EQ(*CSVCore::decodeText(DictionaryCSV::encode(File::empty())),
              u"変換元,変換先,読み,正規表現,メモ,有効,グループ,更新日時,種別\r\n"_s);
}

TEST(DictionaryCSVTest, TemplateReadsAsOneRuleAndOneHint)
{
    const auto file = DictionaryCSV::parse(*CSVCore::decodeText(DictionaryCSV::templateData()));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->rules.size(), 1);
    // The extra parentheses are needed because the macro would take the commas inside the braces
    // for its own.
    EXPECT_EQ(file->rules[0], (Rule{u"ヴェスカロ"_s, u"Veskaro"_s, {}, u"製品名の表記ゆれを修正"_s, true, u"仕事"_s, {}}));
    ASSERT_EQ(file->hints->size(), 1);
    EXPECT_EQ(file->hints->at(0), (Hint{u"尾瑠弁電"_s, u"おるべんでる"_s, {}}));
}

TEST(DictionaryCSVTest, ReadsHandWrittenFiles)
{
    struct Row {
        const char* name;
        QString text;
        std::optional<File> expected;
    };
    // A parsed file has a hint list even when no hint was found. An absent list would not compare
    // equal to an empty one, so the expected value spells it out.
    const auto rules = [](QList<Rule> r) { return File{std::move(r), std::nullopt, QList<Hint>()}; };
    // Without a 変換元 column, or without a single record, there is no result at all; a header alone
    // is a valid file with no rules. #tag with a correction is a rule, while the same word without
    // one is taken for a comment and dropped. In the flags row, YES sets the regex flag and ×
    // switches the rule off, the word maybe leaves the regex flag unset, and an empty 有効 cell
    // means on.
    const Row rows[] = {
        {.name = "english header", .text = u"From,To,Reading,Updated At\nx,y,,\n"_s,
         .expected = rules({Rule{u"x"_s, u"y"_s, {}, {}, true, {}, {}}})},
        {.name = "no pattern column", .text = u"to,reading\nx,y\n"_s, .expected = std::nullopt},
        {.name = "no records", .text = QString(), .expected = std::nullopt},
        {.name = "header only", .text = u"変換元,変換先\n"_s, .expected = rules({})},
        {.name = "left duplicate wins", .text = u"変換元,変換元,変換先\nL,R,x\n"_s,
         .expected = rules({Rule{u"L"_s, u"x"_s, {}, {}, true, {}, {}}})},
        {.name = "hashtag rule", .text = u"変換元,変換先\n#tag,タグ\n#tag,\n"_s,
         .expected = rules({Rule{u"#tag"_s, u"タグ"_s, {}, {}, true, {}, {}}})},
        {.name = "flags", .text = u"変換元,変換先,正規表現,有効\na,b,YES,×\nc,d,maybe,\n"_s,
         .expected = rules({Rule{u"a"_s, u"b"_s, true, {}, false, {}, {}}, Rule{u"c"_s, u"d"_s, {}, {}, true, {}, {}}})},
        {.name = "guard removed", .text = u"変換元,変換先\n'=x,y\n"_s,
         .expected = rules({Rule{u"=x"_s, u"y"_s, {}, {}, true, {}, {}}})},
        {.name = "reading on a rule row is lost", .text = u"変換元,変換先,読み\nA,B,えー\n"_s,
         .expected = rules({Rule{u"A"_s, u"B"_s, {}, {}, true, {}, {}}})},
        {.name = "cells trimmed", .text = u"変換元\t変換先\n  a \t b \n"_s,
         .expected = rules({Rule{u"a"_s, u"b"_s, {}, {}, true, {}, {}}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DictionaryCSV::parse(row.text), row.expected);
    }
}

// Rows are read as far as the header names their cells: a short row has
// empty cells where it stops, cells beyond the header are no part of it, and
// a date that cannot be kept is no date. Only a broken quote or a row without
// 変換元 is left out, named with its line and reason; blank and comment rows
// are left out without a word.
TEST(DictionaryCSVTest, ReadsRowsOfAnyWidthAndNamesTheBadOnes)
{
    using Reason = SkippedRow::Reason;
    struct Row {
        const char* name;
        QString text;
        QList<Rule> rules;
        QList<SkippedRow> skipped;
    };
    // Expected rules have the enabled flag set to true even where the file has no 有効 column, since
    // reading fills it in. The regex flag stays unset, also for a cell that says false.
    const Rule hogeRule{u"ほげ"_s, u"ホゲ"_s, {}, {}, true, {}, {}};
    const Rule fugaRule{u"ふが"_s, u"フガ"_s, {}, {}, true, {}, {}};
    // In the row ",,ふが" the filled cell lies beyond the two named columns, so what remains is
    // blank and is not reported; ",ホゲ" has a filled cell under 変換先 and is reported as lacking its
    // pattern. The comment "# メモ, カンマ入り" is left out although its second cell is filled, unlike
    // "#tag,タグ" in the test above.
    const Row rows[] = {
        // A user's own table: its header in the editor's words, a third
        // column, a short row and a broken quote.
        {.name = "the editor's words as the header",
         .text = u"誤認識される表記,正しい表記,正規表現\r\nほげ,ホゲ,false\r\nふが,フガ\r\n\"壊れた,行\r\nふが,フガ\r\n"_s,
         .rules = {hogeRule, fugaRule, fugaRule},
         .skipped = {{4, Reason::BrokenQuote}}},
        {.name = "a hand-written row under the template's eight columns",
         .text = u"変換元,変換先,読み,正規表現,メモ,有効,グループ,更新日時\nほげ,ホゲ\n"_s, .rules = {hogeRule}, .skipped = {}},
        {.name = "a row that stops before the 変換先 column is a hint",
         .text = u"変換元,読み,変換先\nほげ\nふが,,フガ\n"_s, .rules = {fugaRule}, .skipped = {}},
        {.name = "cells beyond the header", .text = u"変換元,変換先\nほげ,ホゲ,false,x\n,,ふが\n"_s, .rules = {hogeRule},
         .skipped = {}},
        {.name = "cells but no pattern", .text = u"変換元,変換先\n,ホゲ\n"_s, .rules = {}, .skipped = {{2, Reason::NoPattern}}},
        {.name = "lines after a broken quote still count", .text = u"変換元,変換先\n\"ほ\"げ,x\nほげ,ホゲ\n"_s,
         .rules = {hogeRule}, .skipped = {{2, Reason::BrokenQuote}}},
        // A year past 9999, which the export could not write back, or words
        // that are no date: no date, as for an empty cell.
        {.name = "dates that cannot be kept",
         .text = u"変換元,変換先,更新日時\nほげ,ホゲ,12012/03/01\nふが,フガ,20225-03-01 09:30\nほげ,ホゲ,last week\n"_s,
         .rules = {hogeRule, fugaRule, hogeRule}, .skipped = {}},
        {.name = "a marked rule with a year past 9999", .text = u"変換元,変換先,更新日時,種別\nほげ,ホゲ,99999-01-01,ルール\n"_s,
         .rules = {hogeRule}, .skipped = {}},
        // Left out without a word
        {.name = "blank and comment rows", .text = u"変換元,変換先\n,\n# メモ, カンマ入り\n\nほげ,ホゲ\n"_s,
         .rules = {hogeRule}, .skipped = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // read() gives the file together with the rows left out, where parse() gives the file
        // alone.
        const auto read = DictionaryCSV::read(row.text);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->file.rules, row.rules);
        EXPECT_EQ(read->skipped, row.skipped);
    }
    // The short row that reached no 変換先 is a hint with what it has.
    EXPECT_EQ(DictionaryCSV::read(u"変換元,読み,変換先\nほげ,ほげ\n"_s)->file.hints,
              (QList<Hint>{Hint{u"ほげ"_s, u"ほげ"_s, {}}}));
    // A broken first line leaves no header: not a dictionary CSV.
    EXPECT_FALSE(DictionaryCSV::read(u"\"変換元,変換先\nほげ,ホゲ\n"_s));
    // What this program writes reads back without a row left out.
    EXPECT_TRUE(DictionaryCSV::read(*CSVCore::decodeText(DictionaryCSV::templateData()))->skipped.isEmpty());
    EXPECT_EQ((SkippedRow{4, Reason::BrokenQuote}.description()), u"4行目: 引用符（\"）が閉じていません"_s);
}

TEST(DictionaryCSVTest, ExportedRulesComeBackTheSame)
{
    // A whole second, because the CSV date has no fraction and a finer time would not come back
    // equal.
    const QDateTime t = QDateTime(QDate(2025, 3, 1), QTime(0, 30, 0), veskaro::dates::kUtc);
    File file;
    // The enabled flag is set in each rule, as an unset one would come back as true and no longer
    // match. The first rule has no correction and would read as a hint in a file without marks;
    // the second is nothing but white space, which trimming would empty. The 種別 column that encode
    // writes tells such rows apart.
    file.rules = {
        Rule{u"えーと"_s, QString(), {}, {}, true, {}, t},                      // deletion rule
        Rule{u" "_s, u"\u3000"_s, {}, {}, false, {}, {}},                     // white space both sides
        Rule{u"# 見出し"_s, u"見出し"_s, {}, {}, true, u"仕事"_s, {}},         // looks like a comment
        Rule{u"(\\d+)円"_s, u"$1 yen"_s, true, u"メモ, \"引用\""_s, true, {}, t},
    };
    file.hints = QList<Hint>{{u"尾瑠弁電"_s, u"おるべんでる"_s, t}};
    const auto back = DictionaryCSV::parse(*CSVCore::decodeText(DictionaryCSV::encode(file)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rules, file.rules);
    EXPECT_EQ(back->hints, file.hints);
}

// A word that looks like a comment (a hashtag, a path) is a word all the same
// in a file this program wrote; an older file without the marks reads as before.
TEST(DictionaryCSVTest, WordsThatLookLikeCommentsComeBack)
{
    File file;
    file.hints = QList<Hint>{{u"#タグ"_s, {}, {}}, {u"// 注記"_s, u"ちゅうき"_s, {}}};
    // A context word has no list of its own in the CSV: it comes back as a third hint, after the
    // two real ones.
    file.contextWords = QStringList{u"//server/share"_s};
    const auto back = DictionaryCSV::parse(*CSVCore::decodeText(DictionaryCSV::encode(file)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hints, (QList<Hint>{{u"#タグ"_s, {}, {}}, {u"// 注記"_s, u"ちゅうき"_s, {}}, {u"//server/share"_s, {}, {}}}));

    // This header has no 種別 column, so the two words that look like comments are dropped and 語
    // alone is left as a hint.
    const auto older = DictionaryCSV::parse(u"変換元,変換先,読み\n#タグ,,\n//server/share,,\n語,,ご\n"_s);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->hints, (QList<Hint>{{u"語"_s, u"ご"_s, {}}}));
}

// --- EntryRecency ---

TEST(EntryRecencyTest, WritesAndReadsCSVDates)
{
    const QTimeZone tokyo("Asia/Tokyo");
    const QDateTime t(QDate(2025, 3, 1), QTime(0, 30, 0), veskaro::dates::kUtc);
    EXPECT_EQ(EntryRecency::csvText(std::nullopt, tokyo), QString());
    EXPECT_EQ(EntryRecency::csvText(t, tokyo), u"2025-03-01T09:30:00+09:00"_s);
    EXPECT_EQ(EntryRecency::csvText(t, QTimeZone::utc()), u"2025-03-01T00:30:00Z"_s);
    // The fraction is cut off, not rounded: 999 milliseconds still give second 00, not 01.
    EXPECT_EQ(EntryRecency::csvText(t.addMSecs(999), tokyo), u"2025-03-01T09:30:00+09:00"_s);
    // Only what the reader reads back is written; a date it cannot hold stays out.
    for (const QDateTime& far : {QDateTime(QDate(10'000, 1, 1), QTime(0, 0), veskaro::dates::kUtc),
                                 QDateTime(QDate(-5, 6, 1), QTime(0, 0), veskaro::dates::kUtc), QDateTime()}) {
        SCOPED_TRACE(far.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(EntryRecency::csvText(far, tokyo), QString());
    }

    // Old dates come back as the same moment: the calendar does not turn
    // Julian before 1582-10-15, and a zone whose offset then had seconds
    // (Tokyo's local mean time, +09:18:59) is written in UTC.
    for (const auto& [cell, zone] :
         {std::pair{u"1582-10-01 00:00"_s, QTimeZone::utc()}, std::pair{u"1582-10-01 00:00"_s, tokyo},
          std::pair{u"1500-01-01"_s, QTimeZone::utc()}, std::pair{u"0001-01-01 00:00:00"_s, QTimeZone::utc()},
          std::pair{u"1700-03-01T12:00:00+01:00"_s, tokyo}}) {
        SCOPED_TRACE(cell.toStdString() + " " + zone.id().toStdString());
        const auto imported = EntryRecency::dateFromCSV(cell, zone);
        ASSERT_TRUE(imported);
        // An offset in the text has hours and minutes but no seconds. Written as +09:18, Tokyo's
        // old time would come back 59 seconds off, and the comparison of moments below would fail.
        const QString exported = EntryRecency::csvText(imported, zone);
        ASSERT_FALSE(exported.isEmpty());
        const auto again = EntryRecency::dateFromCSV(exported, zone);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->toMSecsSinceEpoch(), imported->toMSecsSinceEpoch());
    }
    EXPECT_EQ(EntryRecency::csvText(QDateTime(QDate(1500, 1, 1), QTime(0, 0), veskaro::dates::kUtc), QTimeZone::utc()),
              u"1500-01-01T00:00:00Z"_s);
    EXPECT_EQ(EntryRecency::dateFromCSV(u"1582-10-01 00:00"_s, QTimeZone::utc()),
              QDateTime(QDate(1582, 10, 1), QTime(0, 0), veskaro::dates::kUtc));

    struct Row {
        const char* name;
        QString cell;
        std::optional<QDateTime> expected;
    };
    // A cell with its own offset ignores the zone passed in; one without is read as Tokyo time, so
    // 09:30 there is 00:30 UTC, the moment t. The date alone means midnight in Tokyo, which is
    // 15:00 UTC on the day before.
    const Row rows[] = {
        {.name = "iso offset", .cell = u"2025-03-01T09:30:00+09:00"_s, .expected = t},
        {.name = "iso fraction", .cell = u"2025-03-01T00:30:00.250Z"_s, .expected = t.addMSecs(250)},
        {.name = "slash minutes", .cell = u"2025/03/01 09:30"_s, .expected = t},
        {.name = "date only", .cell = u"2025-03-01"_s, .expected = QDateTime(QDate(2025, 3, 1), QTime(0, 0), tokyo)},
        {.name = "slash seconds", .cell = u"2025/03/01 09:30:15"_s, .expected = t.addSecs(15)},
        {.name = "line break trimmed", .cell = u"\n2025-03-01 09:30\n"_s, .expected = t},
        {.name = "empty", .cell = QString(), .expected = std::nullopt},
        {.name = "spaces", .cell = u"   "_s, .expected = std::nullopt},
        {.name = "words", .cell = u"last week"_s, .expected = std::nullopt},
        // Read as a date the export could not write back: none, and the import refuses the row.
        {.name = "five-digit year", .cell = u"12012/03/01"_s, .expected = std::nullopt},
        {.name = "five-digit year with time", .cell = u"20225-03-01 09:30"_s, .expected = std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = EntryRecency::dateFromCSV(row.cell, tokyo);
        // This has to stop the row on a mismatch, as the lines below read the expected value
        // whenever a date was found.
        ASSERT_EQ(got.has_value(), row.expected.has_value());
        if (got) {
            EXPECT_EQ(got->toMSecsSinceEpoch(), row.expected->toMSecsSinceEpoch());
            // Once through the export and back. The row with 250 milliseconds loses them on the
            // way, so the moments can agree in whole seconds only.
            const auto back = EntryRecency::dateFromCSV(EntryRecency::csvText(got, tokyo), tokyo);
            ASSERT_TRUE(back) << "the export writes it back";
            EXPECT_EQ(back->toSecsSinceEpoch(), got->toSecsSinceEpoch()); // to the second, as the form holds it
        }
    }
}

TEST(EntryRecencyTest, Orders)
{
    const QDateTime t1(QDate(2025, 1, 1), QTime(0, 0), veskaro::dates::kUtc);
    const QDateTime t2 = t1.addSecs(60);
    // Dated entries come first, the newest at the front, and undated ones after them. Among equals
    // the higher index goes first: the undated 3 before 0, and 2, 1, 0 for three equal dates.
    EXPECT_EQ(EntryRecency::newestFirstOrder({std::nullopt, t1, t2, std::nullopt}), (QList<qsizetype>{2, 1, 3, 0}));
    EXPECT_EQ(EntryRecency::newestFirstOrder({t1, t1, t1}), (QList<qsizetype>{2, 1, 0}));
    // B and C keep their places from the frozen order, and A, which is gone, drops out. D and E
    // are new and go to the front, the last one first.
    EXPECT_EQ(EntryRecency::applyingFrozenOrder<QString>({u"A"_s, u"B"_s, u"C"_s}, {u"B"_s, u"C"_s, u"D"_s, u"E"_s}),
              (QList<QString>{u"E"_s, u"D"_s, u"B"_s, u"C"_s}));
}

TEST(EntryRecencyTest, OnlyContentEditsCount)
{
    Rule rule{u"a"_s, u"b"_s, {}, {}, {}, {}, {}};
    Rule toggled = rule;
    toggled.enabled = false;
    // Switching a rule on or off leaves its content equal, so it does not count as an edit.
    EXPECT_EQ(EntryRecency::RuleContent(rule), EntryRecency::RuleContent(toggled));
    Rule emptyGroup = rule;
    emptyGroup.group = QString();
    // A group that is set but empty equals no group at all.
    EXPECT_EQ(EntryRecency::RuleContent(rule), EntryRecency::RuleContent(emptyGroup));
    Rule emptyComment = rule;
    emptyComment.comment = QString();
    // The comment is compared more strictly than the group: set but empty differs from unset.
    EXPECT_NE(EntryRecency::RuleContent(rule), EntryRecency::RuleContent(emptyComment));
}

TEST(DictionaryKanaOrderTest, SortsByCorrectionThenMisrecognitionThenIndex)
{
    // The first list holds the corrections and decides: a comes before b, and the empty one goes
    // last. The order y, x, z of the second list plays no part here.
    EXPECT_EQ(DictionaryKanaOrder::ruleOrder({QString(), u"b"_s, u"a"_s}, {u"x"_s, u"y"_s, u"z"_s}),
              (QList<qsizetype>{2, 1, 0}));
    // With equal corrections the second list decides, so a goes first; the two entries with b keep
    // their order by index, 0 before 2.
    EXPECT_EQ(DictionaryKanaOrder::ruleOrder({u"s"_s, u"s"_s, u"s"_s}, {u"b"_s, u"a"_s, u"b"_s}),
              (QList<qsizetype>{1, 0, 2}));
    // Digits are compared as numbers: 第2 comes before 第10, though character by character 1 would
    // sort before 2.
    EXPECT_EQ(DictionaryKanaOrder::ruleOrder({u"第10"_s, u"第2"_s}, {u"x"_s, u"x"_s}), (QList<qsizetype>{1, 0}));
    // A caller's mistake must not bring the program down.
    EXPECT_EQ(DictionaryKanaOrder::ruleOrder({u"b"_s, u"a"_s, u"c"_s}, {u"x"_s}), (QList<qsizetype>{0}));
}

} // namespace
} // namespace veskaro
