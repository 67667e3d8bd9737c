// SPDX-License-Identifier: MIT
// The snippet CSV: the round trip in every encoding the dictionary CSV
// reads, the header names, the template, and the import's merge and limits.
#include <gtest/gtest.h>

#include <memory>

#include <unicode/ucnv.h>

#include <QFile>
#include <QTimeZone>

#include "core/dictionary/csv_core.h"
#include "core/dictionary/snippet_csv.h"
#include "core/dictionary/snippet_importer.h"
#include "core/dictionary/snippet_store.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;
using Snippet = SnippetStore::Snippet;

// A missing comment or date is absent, not empty. The parser reports a blank comment cell in the
// same way, so whole snippets can be compared with ==.
Snippet snippet(const QString& trigger, const QString& content, std::optional<QString> comment = std::nullopt,
                 std::optional<QDateTime> updatedAt = std::nullopt)
{
    return Snippet{trigger, content, std::move(comment), std::move(updatedAt)};
}

// Converts through ICU to the named charset. The converters with a fixed byte order, UTF-16LE and
// UTF-16BE, write no byte order mark, so a caller that wants one puts it in front.
QByteArray encodeWith(const char* charset, const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The deleter closes the converter on each way out of the function.
    std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(charset, &status), ucnv_close);
    EXPECT_TRUE(U_SUCCESS(status));
    // ICU writes into the buffer it is given and does not grow it, so room is made first: four
    // bytes for each UTF-16 unit and a few to spare. A buffer that was too small would show up as
    // a failed status.
    QByteArray out(text.size() * 4 + 8, '\0');
    const int32_t n = ucnv_fromUChars(conv.get(), out.data(), int32_t(out.size()),
                                      reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    // Cuts off the unused zero bytes, which would otherwise be read as part of the file.
    out.resize(n);
    return out;
}

TEST(SnippetCSVTest, RoundTripsInEveryEncodingTheDictionaryReads)
{
    const QDateTime when(QDate(2026, 3, 1), QTime(9, 30), veskaro::dates::kUtc);
    // Each sample carries something that CSV handling can spoil: a line break with a comma,
    // quotation marks, a leading equals sign, a # that starts no comment, leading spaces, and a
    // circled digit that windows-31j has but plain Shift JIS lacks.
    const QList<Snippet> snippets{
        snippet(u"署名"_s, u"尾瑠弁電\n代表 山田, 太郎"_s, u"二行の\"本文\""_s, when),
        snippet(u"計算"_s, u"=SUM(A1)"_s), // formula-looking text comes back as written
        snippet(u"#タグ"_s, u"  字下げ"_s, u"メモ"_s),
        snippet(u"①番"_s, u"丸数字①"_s),
    };
    const QByteArray utf8 = SnippetCSV::encode(snippets);
    ASSERT_TRUE(utf8.startsWith("\xEF\xBB\xBF"));
    const QString text = *SnippetCSV::decodeText(utf8);
    EXPECT_TRUE(text.startsWith(u"合言葉,本文,メモ,更新日時\r\n"_s));

    // Drops a mark the decoder may have left, so that each row below starts with exactly the mark
    // it adds, or with none.
    const QString body = text.mid(text.startsWith(QChar(0xFEFF)) ? 1 : 0);
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    const Row rows[] = {
        {.name = "utf-8 with mark", .bytes = utf8},
        {.name = "utf-8 without mark", .bytes = body.toUtf8()},
        {.name = "utf-16 le with mark", .bytes = QByteArray("\xFF\xFE") + encodeWith("UTF-16LE", body)},
        {.name = "utf-16 be with mark", .bytes = QByteArray("\xFE\xFF") + encodeWith("UTF-16BE", body)},
        {.name = "shift-jis (windows)", .bytes = encodeWith("windows-31j", body)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = SnippetCSV::decodeText(row.bytes);
        ASSERT_TRUE(decoded);
        // Compares whole snippets, so the date and the absent comments have to survive as well as
        // the text.
        EXPECT_EQ(SnippetCSV::parse(*decoded), snippets);
    }
    // 0x81 opens a two-byte character in Shift JIS, but 0xFF cannot complete it, and the pair is
    // not valid UTF-8 either. Decoding must fail here and not return replacement characters.
    EXPECT_FALSE(SnippetCSV::decodeText(QByteArray::fromHex("81ff")));
}

TEST(SnippetCSVTest, ReadsHandWrittenFiles)
{
    // The two kinds of nothing differ: no value means that the text is not a snippet CSV, while an
    // empty list means a proper header with no usable rows.
    struct Row {
        const char* name;
        QString text;
        std::optional<QList<Snippet>> expected;
    };
    // Header names are compared without case, outer spaces or a stray byte order mark. In the
    // second row the columns "keyword" and "text" come before 合言葉 and 本文, so k and c are taken,
    // not k2 and c2. A date without a time means midnight in the system's time zone. "# 説明" is a
    // comment because a space follows the mark, while "#タグ" is a trigger. The apostrophe before
    // "=1+1" is taken off again.
    const Row rows[] = {
        {.name = "aliases, any case, spaces around",
         .text = u" Trigger ,\uFEFFBODY,note,Updated At\nあ,い,う,2026/03/01\n"_s,
         .expected = QList<Snippet>{snippet(u"あ"_s, u"い"_s, u"う"_s,
                                            QDateTime(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::systemTimeZone()))}},
        {.name = "first matching column of a key wins, unknown ones ignored",
         .text = u"keyword,x,text,合言葉,本文\nk,?,c,k2,c2\n"_s,
         .expected = QList<Snippet>{snippet(u"k"_s, u"c"_s)}},
        {.name = "tab separated, short rows", .text = u"合言葉\t本文\nk\tc\nonly\n"_s,
         .expected = QList<Snippet>{snippet(u"k"_s, u"c"_s)}},
        {.name = "comment rows and blank content dropped, # before a letter kept",
         .text = u"合言葉,本文\n# 説明,本文\n// 説明,本文\n#タグ,本文\nk,   \n,c\n"_s,
         .expected = QList<Snippet>{snippet(u"#タグ"_s, u"本文"_s)}},
        {.name = "content keeps its spaces, trigger and comment are trimmed",
         .text = u"合言葉,本文,メモ\n  k  ,  c  ,  \n"_s, .expected = QList<Snippet>{snippet(u"k"_s, u"  c  "_s)}},
        {.name = "guard apostrophe removed", .text = u"合言葉,本文\nk,'=1+1\n"_s,
         .expected = QList<Snippet>{snippet(u"k"_s, u"=1+1"_s)}},
        {.name = "header only", .text = u"合言葉,本文\n"_s, .expected = QList<Snippet>{}},
        // Not a snippet CSV
        {.name = "no trigger column", .text = u"本文,メモ\nc,m\n"_s, .expected = std::nullopt},
        {.name = "empty", .text = QString(), .expected = std::nullopt},
        {.name = "comment first", .text = u"# 合言葉,本文\nk,c\n"_s, .expected = std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SnippetCSV::parse(row.text), row.expected);
    }
}

// Rows are read as far as the header names their cells: a short row has
// empty cells where it stops, cells beyond the header are no part of it, and
// a date that cannot be kept is no date. A broken quote, a row without
// 合言葉 or without 本文 is left out, named with its line and reason; blank
// and comment rows are left out without a word.
TEST(SnippetCSVTest, ReadsRowsOfAnyWidthAndNamesTheBadOnes)
{
    using Reason = SkippedRow::Reason;
    struct Row {
        const char* name;
        QString text;
        QList<Snippet> snippets;
        QList<SkippedRow> skipped;
    };
    // The result that most rows below share, with no comment and no date.
    const Snippet sign = snippet(u"署名"_s, u"山田"_s);
    const Row rows[] = {
        {.name = "cells beyond the header", .text = u"合言葉,本文\n署名,山田,メモ\n,,x\n"_s, .snippets = {sign},
         .skipped = {}},
        {.name = "a row short of the template's header", .text = u"合言葉,本文,メモ,更新日時\n署名,山田\n"_s,
         .snippets = {sign}, .skipped = {}},
        {.name = "a row that stops before 本文", .text = u"合言葉,本文,メモ\n署名\n署名,山田,\n"_s, .snippets = {sign},
         .skipped = {{2, Reason::NoContent}}},
        {.name = "a broken quote costs its own line", .text = u"合言葉,本文\n住所,\"東京\n署名,山田\n"_s,
         .snippets = {sign}, .skipped = {{2, Reason::BrokenQuote}}},
        {.name = "no trigger, no content", .text = u"合言葉,本文\n,山田\n署名,  \n"_s, .snippets = {},
         .skipped = {{2, Reason::NoTrigger}, {3, Reason::NoContent}}},
        {.name = "dates that cannot be kept", .text = u"合言葉,本文,更新日時\n署名,山田,12012/03/01\n署名,山田,先週\n"_s,
         .snippets = {sign, sign}, .skipped = {}},
        // Left out without a word
        {.name = "blank and comment rows", .text = u"合言葉,本文\n,\n# 説明, カンマ入り\n\n署名,山田\n"_s,
         .snippets = {sign}, .skipped = {}},
        {.name = "a quoted line break is one row", .text = u"合言葉,本文\n署名,\"山田\n太郎\"\n,x\n"_s,
         .snippets = {snippet(u"署名"_s, u"山田\n太郎"_s)}, .skipped = {{4, Reason::NoTrigger}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = SnippetCSV::read(row.text);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->snippets, row.snippets);
        EXPECT_EQ(read->skipped, row.skipped);
    }
    // The template must not produce complaints when a user imports it, so its rows that are not
    // samples have to be of the kind left out silently.
    EXPECT_TRUE(SnippetCSV::read(*SnippetCSV::decodeText(SnippetCSV::templateData()))->skipped.isEmpty());
}

TEST(SnippetCSVTest, TemplateReadsAsItsTwoSamples)
{
    const QByteArray data = SnippetCSV::templateData();
    const QString text = *SnippetCSV::decodeText(data);
    EXPECT_EQ(text.count(u"\r\n"_s), 10); // the signature's line break inside quotes is a bare LF
    const auto parsed = SnippetCSV::parse(text);
    ASSERT_TRUE(parsed);
    // Ten rows end in CRLF. Take away the header and the two samples, and seven remain that must
    // vanish as blank or comment rows.
    ASSERT_EQ(parsed->size(), 2);
    EXPECT_EQ(parsed->at(0).trigger, u"マイアドレス"_s);
    EXPECT_EQ(parsed->at(1),
              snippet(u"署名"_s, u"尾瑠弁電\n代表 山田 太郎"_s, u"本文に改行やカンマを含めるときは値全体を \"\" で囲む"_s));
}

// --- Merge and import ---

TEST(SnippetMergeTest, MergesByExactThenNormalisedTrigger)
{
    // `now` marks what the merge has touched and `old` what it has left alone, so the dates in the
    // results show which path a snippet took.
    const QDateTime now(QDate(2026, 3, 1), QTime(9, 30), veskaro::dates::kUtc);
    const QDateTime old(QDate(2025, 1, 1), QTime(0, 0), veskaro::dates::kUtc);
    struct Row {
        const char* name;
        QList<Snippet> stored;
        QList<Snippet> incoming;
        QList<Snippet> expected;
        SnippetImporter::Result result;
    };
    // In the first row まいく is added, then マイク。 has the same normalised key and replaces it,
    // trigger included: one added, one updated. In the fourth, あい takes the stored snippet with
    // exactly that trigger although アイ stands first and shares its key; アイ。 then gets the one
    // still unmatched, and the stored order is kept. Dropping a comment counts as a change. An
    // incoming date does not: the row dated three years back is skipped and the stored date stays.
    const Row rows[] = {
        {.name = "kana kind and punctuation variants of one new trigger: the last wins",
         .stored = {},
         .incoming = {snippet(u"まいく"_s, u"1"_s), snippet(u"マイク。"_s, u"2"_s)},
         .expected = {snippet(u"マイク。"_s, u"2"_s, {}, now)},
         .result = {.added = 1, .updated = 1, .skipped = 0}},
        {.name = "identical rows", .stored = {},
         .incoming = {snippet(u"a"_s, u"x"_s), snippet(u"a"_s, u"x"_s)},
         .expected = {snippet(u"a"_s, u"x"_s, {}, now)},
         .result = {.added = 1, .updated = 0, .skipped = 1}},
        {.name = "unchanged stored snippet keeps its date; a changed comment is an update",
         .stored = {snippet(u"a"_s, u"x"_s, {}, old), snippet(u"b"_s, u"y"_s, u"m"_s, old)},
         .incoming = {snippet(u"a"_s, u"x"_s, {}, now.addYears(-3)), snippet(u"b"_s, u"y"_s)},
         .expected = {snippet(u"a"_s, u"x"_s, {}, old), snippet(u"b"_s, u"y"_s, {}, now)},
         .result = {.added = 0, .updated = 1, .skipped = 1}},
        {.name = "two stored snippets sharing a key are matched one by one, exact trigger first",
         .stored = {snippet(u"アイ"_s, u"1"_s), snippet(u"あい"_s, u"2"_s)},
         .incoming = {snippet(u"あい"_s, u"B"_s), snippet(u"アイ。"_s, u"A"_s)},
         .expected = {snippet(u"アイ。"_s, u"A"_s, {}, now), snippet(u"あい"_s, u"B"_s, {}, now)},
         .result = {.added = 0, .updated = 2, .skipped = 0}},
        {.name = "punctuation-only trigger passed over without a count", .stored = {},
         .incoming = {snippet(u"、。"_s, u"x"_s)}, .expected = {}, .result = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Works on plain lists with the limit and the time passed in, so no file is involved and
        // the dates are exact.
        const auto merged = SnippetImporter::merge(row.incoming, row.stored, SnippetStore::maxImportCount, now);
        ASSERT_TRUE(merged.hasValue());
        EXPECT_EQ(merged->snippets, row.expected);
        EXPECT_EQ(merged->result, row.result);
    }
}

// store() and importer() build a new object on the same path at each call. What one step leaves
// for the next has to pass through the file or the shared members, so a load after an import shows
// what was really written.
class SnippetImportTest : public testing::TempDirTest {
protected:
    SnippetStore store() { return SnippetStore(path(u"snippets.json"_s), defaults, clock, notifications); }
    SnippetImporter importer() { return SnippetImporter(store()); }
    // Puts the bytes into the temporary directory under the given name and returns the full path,
    // which is what importCSV() takes.
    QString csv(const QString& name, const QByteArray& bytes)
    {
        writeFile(name, bytes);
        return path(name);
    }

    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    VirtualClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 30), veskaro::dates::kUtc)};
};

TEST_F(SnippetImportTest, ImportsTheTemplateIntoTheSampleOnceAndThenChangesNothing)
{
    // Leaves a file that already holds one snippet. That is why the template's two samples count
    // as one update and one addition, and why two snippets are stored afterwards.
    store().ensureFileExists();
    const QString file = csv(u"template.csv"_s, SnippetCSV::templateData());
    const auto first = importer().importCSV(file);
    ASSERT_TRUE(first.hasValue());
    EXPECT_EQ(first->result, (SnippetImporter::Result{.added = 1, .updated = 1, .skipped = 0}));
    EXPECT_TRUE(first->skippedRows.isEmpty());
    const QList<Snippet> stored = store().load();
    ASSERT_EQ(stored.size(), 2);
    // The updated snippet is stamped with the clock's time of the import.
    EXPECT_EQ(stored[0].updatedAt, clock.now());

    const QByteArray bytes = readFile(u"snippets.json"_s);
    // With the clock an hour on, a needless rewrite with fresh dates would change the bytes
    // compared at the end.
    clock.advance(std::chrono::hours(1));
    const auto second = importer().importCSV(file);
    ASSERT_TRUE(second.hasValue());
    // Skipped rows do not make a result non-empty: both samples are skipped, yet nothing was added
    // or updated.
    EXPECT_TRUE(second->result.isEmpty());
    EXPECT_EQ(second->result.skipped, 2);
    EXPECT_FALSE(second->undo); // nothing was written, nothing to take back
    EXPECT_EQ(readFile(u"snippets.json"_s), bytes);
}

TEST_F(SnippetImportTest, RefusesWhatItCannotTake)
{
    const QByteArray header = "合言葉,本文\n";
    QByteArray exact = header + "k,";
    // Fills one content cell until the file has exactly the permitted size. The 1 taken off leaves
    // room for the final line break, and the assertion below checks the sum.
    exact += QByteArray(SnippetImporter::kMaxFileBytes - exact.size() - 1, 'x') + "\n";
    ASSERT_EQ(exact.size(), SnippetImporter::kMaxFileBytes);

    using E = SnippetImporter::Error;
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<E> error;
    };
    // The size limit is inclusive: a file of exactly the maximum passes and one more byte is
    // refused. Bytes that decode but lack the needed header are a different error from bytes that
    // cannot be decoded.
    const Row rows[] = {
        {.name = "exactly 5 MiB", .bytes = exact, .error = std::nullopt},
        {.name = "one byte more", .bytes = exact + "x", .error = E::TooLarge},
        {.name = "no trigger column", .bytes = "本文\nx\n", .error = E::UnrecognizedFormat},
        {.name = "empty file", .bytes = "", .error = E::UnrecognizedFormat},
        {.name = "not text in any encoding", .bytes = QByteArray::fromHex("81ff"), .error = E::Unreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto imported = importer().importCSV(csv(u"in.csv"_s, row.bytes));
        EXPECT_EQ(imported.hasValue(), !row.error);
        // The error is read only when there is one; a mismatch between the two has already been
        // reported by the line above.
        if (row.error && !imported.hasValue()) {
            EXPECT_EQ(imported.error().importError, row.error);
        }
    }
    // A file that does not exist is reported like one whose bytes cannot be decoded.
    EXPECT_EQ(importer().importCSV(path(u"missing.csv"_s)).error().importError, E::Unreadable);
    EXPECT_EQ(SnippetImporter::description(E::TooManyEntries), u"定型文が多すぎます（最大 10000 件まで）"_s);
}

TEST_F(SnippetImportTest, AFullStoreTakesUpdatesButNoNewSnippet)
{
    QList<Snippet> full;
    // The triggers run from t0 up to one below the limit, so the store is exactly full and a
    // single new trigger would exceed it.
    for (int k = 0; k < SnippetStore::maxImportCount; ++k)
        full.append(snippet(u"t"_s + QString::number(k), u"c"_s));
    ASSERT_TRUE(store().save(SnippetStore::File{full}).hasValue());
    const QByteArray before = readFile(u"snippets.json"_s);

    // Both triggers exist already. t1 gets new content and t2 is identical, hence one update and
    // one skip, with the number of snippets unchanged.
    const auto updated = importer().importCSV(csv(u"a.csv"_s, "合言葉,本文\nt1,changed\nt2,c\n"));
    ASSERT_TRUE(updated.hasValue());
    EXPECT_EQ(updated->result, (SnippetImporter::Result{.added = 0, .updated = 1, .skipped = 1}));
    // Index 1 is t1, as t0 comes first; an update keeps the snippet's place.
    EXPECT_EQ(store().load()[1].content, u"changed"_s);

    // The baseline for the refusal below. It must differ from `before`, or the final comparison
    // would prove little.
    const QByteArray afterUpdate = readFile(u"snippets.json"_s);
    EXPECT_NE(afterUpdate, before);
    // The change to t3 would be allowed by itself, but the new trigger breaks the limit, so the
    // import is refused as a whole. The unchanged bytes show that t3 was not written either.
    const auto refused = importer().importCSV(csv(u"b.csv"_s, "合言葉,本文\nt3,changed\nnew,c\n"));
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error().importError, SnippetImporter::Error::TooManyEntries);
    EXPECT_EQ(readFile(u"snippets.json"_s), afterUpdate);
}

TEST_F(SnippetImportTest, ExportsWhatIsStored)
{
    // The comma in the content makes the export quote the cell; unquoted, "x,y" would come back as
    // two cells and shift the comment and the date.
    const QList<Snippet> snippets{snippet(u"a"_s, u"x,y"_s, u"m"_s, clock.now())};
    ASSERT_TRUE(store().save(SnippetStore::File{snippets}).hasValue());
    ASSERT_TRUE(importer().exportCSV(path(u"out.csv"_s)).hasValue());
    // Reads the exported file back through the import's own decoder and parser, so the two
    // directions have to agree on the header, the quoting and the date format.
    EXPECT_EQ(SnippetCSV::parse(*SnippetCSV::decodeText(readFile(u"out.csv"_s))), snippets);
}

} // namespace
} // namespace veskaro
