// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include "core/dictionary/csv_core.h"
#include "core/dictionary/dictionary_csv.h"
#include "core/dictionary/dictionary_importer.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "core/kit/dates.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using Rule = UserDictionary::Rule;
using Hint = UserDictionary::Hint;
using File = UserDictionary::File;
using ImportError = UserDictionary::ImportError;
using ImportResult = UserDictionary::ImportResult;
using Safety = RegexRuleSafety::Safety;

// Everything apart from pattern and replacement stays absent, which is not the same as false or
// empty: a rule whose enabled is true does not compare equal to one without the member. The tests
// rely on that difference.
Rule plain(const QString& p, const QString& r)
{
    return Rule{p, r, {}, {}, {}, {}, {}};
}

// --- Recognising a file ---

TEST(UserDictionaryImportFormatTest, RecognisesFormats)
{
    // A missing expectation means that the bytes were not recognised at all. It differs from a
    // File without entries, and inside a File an absent list differs from an empty one.
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<File> expected;
    };
    // A dictionary CSV as spreadsheet programs save it back: Shift-JIS (CP932,
    // with ① as 87 40) and UTF-16 with a mark.
    const QString csv = u"変換元,変換先\r\nヴェスカロ,Veskaro①\r\n"_s;
    // The code units are copied as they lie in memory, two bytes each, hence size() * 2. That
    // order agrees with the mark FF FE on a little-endian machine.
    QByteArray utf16 = QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(csv.utf16()), csv.size() * 2);
    // What a dictionary CSV yields even with only two columns: enabled is true although no such
    // column exists, the hints are an empty list, and the context words are absent.
    const File fromSpreadsheet{{Rule{u"ヴェスカロ"_s, u"Veskaro①"_s, {}, {}, true, {}, {}}}, std::nullopt, QList<Hint>()};
    // An empty dictionary in JSON is not recognised, yet a CSV with nothing but its header is.
    // Words in an array are trimmed and blank ones dropped. Of the four objects only the from/to
    // and input/text pairs become rules: an empty corrected and a numeric to are passed over. In
    // plain text the # line is dropped, e,f,g splits at its first comma, and →x has no left side
    // and becomes a word.
    const Row rows[] = {
        {.name = "shift-jis csv",
         .bytes = QByteArray::fromHex("95cf8ab78cb32c95cf8ab790e60d0a839483468358834a838d2c5665736b61726f87400d0a"),
         .expected = fromSpreadsheet},
        {.name = "utf-16 csv", .bytes = utf16, .expected = fromSpreadsheet},
        {.name = "dictionary json", .bytes = R"({"rules":[{"pattern":"a","replacement":"b"}],"hints":[{"word":"w"}]})",
         .expected = File{{plain(u"a"_s, u"b"_s)}, std::nullopt, QList<Hint>{{u"w"_s, {}, {}}}}},
        {.name = "empty dictionary json", .bytes = R"({"rules":[],"contextWords":[]})", .expected = std::nullopt},
        {.name = "array of words", .bytes = R"([" 語 ", "", "b"])", .expected = File{{}, QStringList{u"語"_s, u"b"_s}, std::nullopt}},
        {.name = "array of objects",
         .bytes = R"([{"from":"a","to":"b"},{"original":"c","corrected":""},{"word":"d","to":1},{"input":"e","text":"f"}])",
         .expected = File{{plain(u"a"_s, u"b"_s), plain(u"e"_s, u"f"_s)}, std::nullopt, std::nullopt}},
        {.name = "other object", .bytes = R"({"x":1})", .expected = std::nullopt},
        {.name = "empty array", .bytes = "[]", .expected = std::nullopt},
        {.name = "numbers", .bytes = "[1,2]", .expected = std::nullopt},
        {.name = "invalid bytes", .bytes = QByteArray::fromHex("81ff"), .expected = std::nullopt},
        {.name = "csv with header only", .bytes = "変換元,変換先\r\n", .expected = File{{}, std::nullopt, QList<Hint>()}},
        {.name = "plain text lines",
         .bytes = "a\xE2\x86\x92" "b\nc\td\ne,f,g\n# note\n\xE2\x86\x92x\nsingle\n",
         .expected = File{{plain(u"a"_s, u"b"_s), plain(u"c"_s, u"d"_s), plain(u"e"_s, u"f,g"_s)},
                          QStringList{u"→x"_s, u"single"_s}, std::nullopt}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DictionaryImporter::parseData(row.bytes), row.expected);
    }
}

// Files that once went in wrongly or not at all: a header taken for a rule,
// a broken quote read as a rule, a hand-written row refused for its width.
// A line whose quote is broken is left out and named; the rest comes in.
TEST(UserDictionaryImportFormatTest, NamesTheLinesItLeavesOut)
{
    using Reason = SkippedRow::Reason;
    using Recognised = DictionaryImporter::Recognised;
    // Recognised holds the file, the rows left out with their reasons, and a flag. In these rows
    // the flag is true where the text was read as plain lines and false where a CSV header was
    // found.
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<Recognised> expected;
    };
    const Row rows[] = {
        {.name = "a spreadsheet's CSV with its own header",
         .bytes = "\xEF\xBB\xBF誤認識される表記,正しい表記,正規表現\r\nほげ,ホゲ,false\r\nふが,フガ\r\n\"壊れた,行\r\n",
         .expected = Recognised{File{{Rule{u"ほげ"_s, u"ホゲ"_s, {}, {}, true, {}, {}},
                                      Rule{u"ふが"_s, u"フガ"_s, {}, {}, true, {}, {}}},
                                     std::nullopt, QList<Hint>()},
                                {{4, Reason::BrokenQuote}},
                                false}},
        {.name = "the template's header and a hand-written row",
         .bytes = "変換元,変換先,読み,正規表現,メモ,有効,グループ,更新日時\r\nほげ,ホゲ\r\n",
         .expected = Recognised{File{{Rule{u"ほげ"_s, u"ホゲ"_s, {}, {}, true, {}, {}}}, std::nullopt, QList<Hint>()},
                                {},
                                false}},
        {.name = "plain line with a broken quote",
         .bytes = "\"壊れた,行\na,b\n",
         .expected = Recognised{File{{plain(u"a"_s, u"b"_s)}, std::nullopt, std::nullopt},
                                {{1, Reason::BrokenQuote}},
                                true}},
        // Plain lines split at the first separator
        {.name = "plain lines with a third column",
         .bytes = "ほげ,ホゲ,false\nふが,フガ\n",
         .expected = Recognised{File{{plain(u"ほげ"_s, u"ホゲ,false"_s), plain(u"ふが"_s, u"フガ"_s)}, std::nullopt,
                                     std::nullopt},
                                {},
                                true}},
        {.name = "tab lines, CR LF counted once",
         .bytes = "a\tb\tc\r\nd\te\r\n",
         .expected = Recognised{File{{plain(u"a"_s, u"b\tc"_s), plain(u"d"_s, u"e"_s)}, std::nullopt, std::nullopt},
                                {},
                                true}},
        {.name = "the first cell quoted, the rest as written",
         .bytes = "\"a,\"\"b\"\"\",c,\"d\"\n5\"in,x,y\n",
         .expected = Recognised{File{{plain(u"a,\"b\""_s, u"c,\"d\""_s), plain(u"5\"in"_s, u"x,y"_s)}, std::nullopt,
                                     std::nullopt},
                                {},
                                true}},
        {.name = "an empty left side makes a word",
         .bytes = ",x,y\n",
         .expected = Recognised{File{{}, QStringList{u",x,y"_s}, std::nullopt}, {}, true}},
        // Read as before
        {.name = "a quoted comma is part of its side",
         .bytes = "\"a,b\",c\n",
         .expected = Recognised{File{{plain(u"a,b"_s, u"c"_s)}, std::nullopt, std::nullopt}, {}, true}},
        {.name = "an arrow line keeps its commas",
         .bytes = "a\xE2\x86\x92" "b,c,d\n",
         .expected = Recognised{File{{plain(u"a"_s, u"b,c,d"_s)}, std::nullopt, std::nullopt}, {}, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DictionaryImporter::recognise(row.bytes), row.expected);
    }
    EXPECT_TRUE(UserDictionary::description(ImportError::UnrecognizedFormat).contains(u"辞書CSV"_s));
}

// The dictionary lies in the temporary folder and not at the standard place, which is why an
// import here announces nothing.
class UserDictionaryImportTest : public testing::TempDirTest {
protected:
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    const QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), veskaro::dates::kUtc);
    // Lies well before now, so an updatedAt tells whether a merge left an entry alone or stamped
    // it.
    const QDateTime earlier = QDateTime(QDate(2025, 1, 1), QTime(12, 0), veskaro::dates::kUtc);
    VirtualClock clock{now};
    // Must stay below the members it is built from. C++ initialises members in the order of
    // declaration, so further up it would be given objects that do not exist yet.
    UserDictionary dict{path(u"dictionary.json"_s), defaults, clock, notifications};

    // A failed ASSERT in a helper leaves only the helper. The test is marked as failed but runs
    // on.
    void store(const File& file) { ASSERT_TRUE(dict.save(file)); }
    // Returns a value, and ASSERT works only in functions that return void; hence EXPECT and an
    // empty result when the merge fails. The verdicts may be left out where the file has no regex
    // rules.
    ImportResult merge(const File& file, const UserDictionary::RegexVerdicts& verdicts = {})
    {
        auto result = dict.merge(file, now, verdicts);
        EXPECT_TRUE(result);
        return result ? result.value() : ImportResult{};
    }
};

// The stored file has three rules and the incoming one six. Two are added (the regex twin and
// new), two updated (old, and new by its second copy), one is skipped as unsafe, and the first is
// identical and counts nowhere. Three plus two makes the five rules expected.
TEST_F(UserDictionaryImportTest, MergesRulesWithoutDeletingAnything)
{
    Rule kept = plain(u"same"_s, u"x"_s);
    kept.updatedAt = earlier;
    Rule changed = plain(u"old"_s, u"x"_s);
    changed.updatedAt = earlier;
    store(File{{kept, changed, plain(u"other"_s, u"o"_s)}, QStringList(), std::nullopt});

    // Has the pattern of a stored rule, but as a regex. Pattern and kind together identify a rule,
    // so this one is added beside the plain one and does not overwrite it.
    Rule regexTwin = plain(u"same"_s, u"regex"_s);
    regexTwin.isRegex = true;
    Rule unsafe = plain(u"(a+)+"_s, u"x"_s);
    unsafe.isRegex = true;
    Rule enabledTrue = plain(u"new"_s, u"n"_s);
    enabledTrue.enabled = true;
    const File incoming{{plain(u"same"_s, u"x"_s), plain(u"old"_s, u"y"_s), regexTwin, unsafe, enabledTrue,
                         plain(u"new"_s, u"n2"_s)},
                        std::nullopt, std::nullopt};
    // The verdicts are keyed by pattern and handed in ready made, so the outcome does not depend
    // on running the judgement. The rule judged Dangerous is left out and counted, and the rest of
    // the file still goes in.
    const ImportResult result = merge(incoming, {{u"same"_s, Safety::Safe}, {u"(a+)+"_s, Safety::Dangerous}});
    EXPECT_EQ(result, (ImportResult{.addedRules = 2, .updatedRules = 2, .addedWords = 0, .updatedReadings = 0,
                                    .skippedUnsafeRules = 1}));

    const File merged = dict.load();
    ASSERT_EQ(merged.rules.size(), 5);
    EXPECT_EQ(merged.rules[0], kept); // unchanged, its time kept
    EXPECT_EQ(merged.rules[1].replacement, u"y"_s);
    EXPECT_EQ(merged.rules[1].updatedAt, now);
    EXPECT_EQ(merged.rules[2].pattern, u"other"_s);
    EXPECT_EQ(merged.rules[3].isRegex, true);
    // Added with "enabled" true turned into absent, then updated by the second copy.
    EXPECT_EQ(merged.rules[4], (Rule{u"new"_s, u"n2"_s, {}, {}, {}, {}, now}));
}

TEST_F(UserDictionaryImportTest, ImportedEnabledAndCommentsUpdateOnlyWhenTheySay)
{
    Rule stored = plain(u"a"_s, u"b"_s);
    // Disabled with a comment, so an import that took absence for a value would show: it would
    // switch the rule on or wipe the comment.
    stored.enabled = false;
    stored.comment = u"old"_s;
    store(File{{stored}, QStringList(), std::nullopt});

    Rule same = plain(u"a"_s, u"b"_s);
    same.comment = QString(); // empty: changes nothing
    // enabled is absent in the incoming rule, and absence says nothing about it: the stored rule
    // stays off.
    EXPECT_TRUE(merge(File{{same}, std::nullopt, std::nullopt}).isEmpty());

    Rule on = plain(u"a"_s, u"b"_s);
    on.enabled = true;
    EXPECT_EQ(merge(File{{on}, std::nullopt, std::nullopt}).updatedRules, 1);
    // true is stored as absent, the same form that a newly added rule gets, so there is one way of
    // writing "enabled" in the file.
    EXPECT_EQ(dict.load().rules[0].enabled, std::nullopt);
}

TEST_F(UserDictionaryImportTest, ADecomposedFormOfTheStoredTextChangesNothing)
{
    // "が" stored composed, imported as "か" and the combining voiced mark.
    const QString composed = u"が"_s;
    // Two code units against the single one of the composed form. QString compares code units, so
    // a plain == would take the two for different texts.
    const QString decomposed = u"か\u3099"_s;
    Rule stored = plain(u"a"_s, composed);
    stored.comment = composed;
    stored.group = composed;
    stored.updatedAt = earlier;
    store(File{{stored}, QStringList(), QList<Hint>{{u"語"_s, composed, earlier}}});

    // Replacement, comment, group and the reading of the hint all arrive decomposed. A single one
    // compared as it stands would count as an update and put the time of the import on an entry
    // nobody had changed.
    Rule incoming = plain(u"a"_s, decomposed);
    incoming.comment = decomposed;
    incoming.group = decomposed;
    File file{{incoming}, std::nullopt, QList<Hint>{{u"語"_s, decomposed, {}}}};
    EXPECT_TRUE(merge(file).isEmpty());
    const File merged = dict.load();
    // Compares the whole rule, so the composed spelling and the old time must both have stayed.
    EXPECT_EQ(merged.rules[0], stored);
    EXPECT_EQ(merged.hints->at(0).updatedAt, earlier);
}

TEST_F(UserDictionaryImportTest, MergesHintsAndTurnsContextWordsIntoHints)
{
    store(File{{}, QStringList{u"語"_s, u"残る"_s}, QList<Hint>{{u"既存"_s, {}, earlier}}});
    File incoming;
    incoming.hints = QList<Hint>{
        {u" 語 "_s, u"ご"_s, {}},    // a stored context word with a reading: moves to the hints
        {u"残る"_s, {}, {}},         // a stored context word without a reading: nothing
        {u"既存"_s, u"きそん"_s, {}}, // a reading for a stored hint
        {u"新"_s, u" "_s, {}},       // new, its blank reading counts as none
        {u"  "_s, {}, {}},           // empty
    };
    // 新 has just come in as a hint and is not added again, and the doubled 別 counts once. Together
    // with 新 itself that makes two added words; the two readings are those of 語 and 既存.
    incoming.contextWords = QStringList{u"新"_s, u"別"_s, u"別"_s};
    const ImportResult result = merge(incoming);
    EXPECT_EQ(result, (ImportResult{.addedRules = 0, .updatedRules = 0, .addedWords = 2, .updatedReadings = 2,
                                    .skippedUnsafeRules = 0}));
    const File merged = dict.load();
    // 語 has left this list because its reading made it a hint, and a word stands in one place
    // only. 残る brought no reading and stays where it was.
    EXPECT_EQ(merged.contextWords, QStringList{u"残る"_s});
    // The stored hint keeps its place at the front. The moved and the new words follow in the
    // order of the import, hints before context words.
    EXPECT_EQ(*merged.hints, (QList<Hint>{{u"既存"_s, u"きそん"_s, now},
                                          {u"語"_s, u"ご"_s, now},
                                          {u"新"_s, {}, now},
                                          {u"別"_s, {}, now}}));
}

TEST_F(UserDictionaryImportTest, RefusesTooManyEntriesAndWritesNothing)
{
    // Writes a file first, so there are bytes to compare once the refusal is over.
    store(File::empty());
    const QByteArray before = readFile(u"dictionary.json"_s);
    File many;
    // The patterns "0" to "10000" are all different, so none folds into another and the count is
    // 10,001. Without the last one it is 10,000, which is still accepted: the limit itself is
    // allowed.
    for (int k = 0; k < 10'001; ++k)
        many.rules.append(plain(QString::number(k), u"x"_s));
    // Calls the dictionary directly, since the fixture's merge() takes a refusal for a failed
    // test.
    const auto refused = dict.merge(many, now, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().importError, ImportError::TooManyEntries);
    EXPECT_EQ(readFile(u"dictionary.json"_s), before);

    many.rules.removeLast();
    EXPECT_EQ(merge(many).addedRules, 10'000);
}

TEST_F(UserDictionaryImportTest, ImportFileSizeLimit)
{
    QByteArray exact = "a\n";
    // Two bytes of text filled up with spaces to exactly kMaxImportBytes. That size is still read,
    // and the one byte more in big.txt is refused.
    exact.append(QByteArray(UserDictionary::kMaxImportBytes - exact.size(), ' '));
    writeFile(u"exact.txt"_s, exact);
    EXPECT_TRUE(DictionaryImporter::readFile(path(u"exact.txt"_s)));
    writeFile(u"big.txt"_s, exact + " ");
    EXPECT_EQ(DictionaryImporter::readFile(path(u"big.txt"_s)).error(), ImportError::TooLarge);
    EXPECT_EQ(DictionaryImporter::readFile(path(u"missing.txt"_s)).error(), ImportError::Unreadable);
}

// Time moves only when it is looked at, so where the budget runs out depends on the number of
// looks and not on the speed of the machine.
TEST_F(UserDictionaryImportTest, JudgementStopsAtItsTotalBudget)
{
    // Every look at this clock costs a second of virtual time.
    class TickingClock final : public Clock {
    public:
        QDateTime now() const override { return {}; }
        std::chrono::nanoseconds monotonic() const override { return std::chrono::seconds(++m_ticks); }
        std::unique_ptr<ScheduledCall> schedule(Duration, std::function<void()>) override { return nullptr; }

    private:
        // monotonic() is const in the interface but has to count its calls, hence mutable.
        mutable int m_ticks = 0;
    };
    // Hides the fixture's clock of the same name for the rest of this test.
    TickingClock clock;
    File file;
    for (int k = 0; k < 5; ++k) {
        Rule r = plain(u"x%1"_s.arg(k), u"y"_s);
        r.isRegex = true;
        file.rules.append(r);
    }
    // The patterns are plain letters and digits, so a Dangerous verdict can come only from the
    // budget. With three seconds and a second for each look, x0 and x1 must still be judged and x4
    // must not. x2 and x3 are left open, because they depend on how many looks one rule takes.
    const auto verdicts = DictionaryImporter::judgeRegexRules(file, std::chrono::seconds(3), clock);
    EXPECT_EQ(verdicts.value(u"x0"_s), Safety::Safe);
    EXPECT_EQ(verdicts.value(u"x1"_s), Safety::Safe);
    EXPECT_EQ(verdicts.value(u"x4"_s), Safety::Dangerous); // not judged in time: left out
}

TEST_F(UserDictionaryImportTest, ImportRunsTheJudgementOffTheCallingThread)
{
    // Two regex rules, one harmless and one with a repetition inside a repetition. Unlike in the
    // merge tests no verdicts are given, so the import has to reach them by itself.
    writeFile(u"in.csv"_s, DictionaryCSV::encode(File{{Rule{u"(\\d+)円"_s, u"$1 yen"_s, true, {}, {}, {}, {}},
                                                         Rule{u"(a+)+"_s, u"x"_s, true, {}, {}, {}, {}}},
                                                        std::nullopt,
                                                        std::nullopt}));
    QSignalSpy changed(&notifications, &UserContentNotifications::veskaroUserContentDidChange);
    // Empty until the coroutine has finished, which makes it both the result and the sign that the
    // import is over.
    std::optional<Expected<UserDictionary::FileImport, UserDictionary::ImportFailure>> outcome;
    // The closure must outlive the coroutine that uses its captures.
    const auto run = [&]() -> QCoro::Task<> { outcome.emplace(co_await dict.importEntries(path(u"in.csv"_s))); };
    // A QCoro task starts running at once and returns at its first suspension. An import done
    // wholly within this call would have filled outcome already, and the next check would fail.
    auto task = run();
    // The caller got control back while the judgement was still on its way.
    EXPECT_FALSE(outcome.has_value());
    ASSERT_TRUE(testing::waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome);
    EXPECT_EQ((*outcome)->result.addedRules, 1);
    EXPECT_EQ((*outcome)->result.skippedUnsafeRules, 1);
    EXPECT_EQ(dict.load().rules.size(), 1);
    EXPECT_EQ(changed.count(), 0); // only the standard file announces
}

// The export succeeds although the dictionary cannot be decoded, and gives the header row alone,
// ending in CR LF.
TEST_F(UserDictionaryImportTest, ExportsCSVEvenOfABrokenDictionary)
{
    writeFile(u"dictionary.json"_s, "{ broken");
    ASSERT_TRUE(dict.exportCSV(path(u"out.csv"_s)));
    // Decoded before it is compared, so the expectation is about the text and not about the
    // encoding the file is written in.
    EXPECT_EQ(*CSVCore::decodeText(readFile(u"out.csv"_s)), u"変換元,変換先,読み,正規表現,メモ,有効,グループ,更新日時,種別\r\n"_s);
}

} // namespace
} // namespace veskaro
