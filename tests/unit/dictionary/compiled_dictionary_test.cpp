// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>

#include <QSignalSpy>

#include "core/dictionary/compiled_dictionary.h"
#include "core/dictionary/compiled_dictionary_keeper.h"
#include "core/dictionary/fixed_text_automaton.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/files.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using Rule = UserDictionary::Rule;

// Checks that a compiled list of replacement rules gives the same text as running the rules one
// after another, and that the keeper compiles again when the dictionary file changes. The
// automaton that marks which fixed texts occur is tested first, on its own. The keeper tests save
// a file, take current(), change the file and compare: the next current() has to hold the new
// rules, while a dictionary taken earlier keeps its old ones.
Rule plain(const QString& p, const QString& r)
{
    // The third place is the regex flag and the fifth the enabled flag. With both unset the rule
    // is plain and runs; a false in the fifth place switches it off.
    return Rule{p, r, {}, {}, {}, {}, {}};
}

Rule regex(const QString& p, const QString& r)
{
    return Rule{p, r, true, {}, {}, {}, {}};
}

TEST(FixedTextAutomatonTest, FindsEveryKeyThatOccurs)
{
    struct Row {
        const char* name;
        QList<QString> keys;
        QString text;
        qsizetype from = 0;
        // Minus one stands for the end of the text, so rows without a window search the whole of
        // it.
        qsizetype to = -1;
        std::vector<char> expected;
    };
    // Enough different first characters for the root's direct table.
    QList<QString> manyKeys;
    // The 40 keys take the indices 0 to 39, so あx, made from the second character, is key 1. The
    // two added after the loop are keys 40 and 41.
    for (char16_t c = u'\u3041'; c < u'\u3041' + 40; ++c) // ぁ onwards
        manyKeys << QString(QChar(c)) + u"x"_s;
    manyKeys << u"a"_s << u"\u3042xa"_s; // あxa
    std::vector<char> manyFound(manyKeys.size(), 0);
    manyFound[1] = 1; // あx
    manyFound[40] = 1;
    manyFound[41] = 1;
    // abcy follows the key abcx as far as c and then fails; the search has to fall back to the c
    // it has just read to find cy. In the window row, 1 to 4 leaves bcd, so ab is missed because
    // it starts one character too early.
    const Row rows[] = {
        {.name = "overlapping keys", .keys = {u"会議"_s, u"議事"_s, u"円"_s}, .text = u"会議の議事録"_s, .expected = {1, 1, 0}},
        {.name = "keys inside keys", .keys = {u"abcd"_s, u"bc"_s, u"c"_s, u"bcx"_s}, .text = u"xabcdx"_s, .expected = {1, 1, 1, 0}},
        {.name = "a key's suffix after a failed longer key", .keys = {u"abcx"_s, u"cy"_s}, .text = u"abcy"_s, .expected = {0, 1}},
        {.name = "the same key twice", .keys = {u"猫"_s, u"猫"_s}, .text = u"子猫"_s, .expected = {1, 1}},
        {.name = "empty key never occurs", .keys = {QString(), u"a"_s}, .text = u"a"_s, .expected = {0, 1}},
        {.name = "surrogate pairs", .keys = {u"\U0001F436"_s, u"\U0001F431"_s}, .text = u"犬\U0001F436"_s, .expected = {1, 0}},
        {.name = "only inside the window", .keys = {u"ab"_s, u"cd"_s, u"bc"_s}, .text = u"abcd"_s, .from = 1, .to = 4, .expected = {0, 1, 1}},
        {.name = "no keys", .keys = {}, .text = u"abc"_s, .expected = {}},
        {.name = "many first characters", .keys = manyKeys, .text = u"z\u3042xa"_s, .expected = manyFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FixedTextAutomaton automaton(row.keys);
        // One slot per key, by index, so a key given twice is marked in both places.
        std::vector<char> found(row.keys.size(), 0);
        automaton.markOccurring(row.text, found, row.from, row.to);
        EXPECT_EQ(found, row.expected);
    }
}

class CompiledDictionaryTest : public ::testing::Test {
protected:
    // The guard is built from the clock, so the clock has to be declared first.
    VirtualClock clock;
    RegexGuard guard{clock};
};

// What one rule writes may make a later rule match, and may take away what a
// later rule would have matched; both are found without reading the whole
// text again.
TEST_F(CompiledDictionaryTest, LaterRulesSeeWhatEarlierRulesWrote)
{
    struct Row {
        const char* name;
        QList<Rule> rules;
        QString text;
        QString expected;
    };
    // With 300 characters on both sides the change lies far from either end. 今日は becomes 明日は,
    // whose は the first rule did not write, so the second match reaches past the changed part.
    const QString padding = u"あ"_s.repeated(300);
    // acbcd becomes acccd through one changed character, and the next key needs two unchanged ones
    // on either side of it. In the decomposed row, xz turns into か, a combining mark and z; the
    // composed が of the second rule matches that pair and writes y, and yz then gives the
    // exclamation mark.
    const Row rows[] = {
        {.name = "new text across the edge of a change", .rules = {plain(u"今日"_s, u"明日"_s), plain(u"明日は"_s, u"あすは"_s)},
         .text = padding + u"今日は"_s + padding, .expected = padding + u"あすは"_s + padding},
        {.name = "a fixed text taken away", .rules = {plain(u"abc"_s, u"d"_s), plain(u"b"_s, u"Z"_s)}, .text = u"abc"_s, .expected = u"d"_s},
        {.name = "a regular expression's fixed text written by a plain rule",
         .rules = {plain(u"せいひん"_s, u"製品"_s), regex(u"製品([A-Z])"_s, u"product $1"_s)}, .text = u"せいひんA"_s, .expected = u"product A"_s},
        {.name = "a plain pattern written by a regular expression",
         .rules = {regex(u"(\\d+)えん"_s, u"$1円"_s), plain(u"円です"_s, u"yen"_s)}, .text = u"100えんです"_s, .expected = u"100yen"_s},
        {.name = "a regular expression's fixed text taken away",
         .rules = {plain(u"製品"_s, u"品"_s), regex(u"製品[A-Z]"_s, u"x"_s)}, .text = u"製品A"_s, .expected = u"品A"_s},
        {.name = "a change into a decomposed text and back",
         .rules = {plain(u"x"_s, u"\u304B\u3099"_s), plain(u"\u304C"_s, u"y"_s), plain(u"yz"_s, u"!"_s)}, .text = u"xz"_s, .expected = u"!"_s},
        {.name = "a key longer than the change", .rules = {plain(u"b"_s, u"c"_s), plain(u"acccd"_s, u"!"_s)}, .text = u"acbcd"_s, .expected = u"!"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CompiledDictionary(row.rules, guard).apply(row.text), row.expected);
    }
}

// Against the rules applied one by one with a plain replace-all, on texts and
// patterns from a small alphabet so that rules often feed each other.
TEST_F(CompiledDictionaryTest, AgreesWithReplacingRuleByRule)
{
    // The fixed seed gives the same rules and texts on each run with the same standard library, so
    // a failing round can be repeated by its number.
    std::mt19937 random(20261214);
    const QString alphabet = u"abcあい"_s;
    const auto word = [&](int minLength, int maxLength) {
        QString w;
        const int length = std::uniform_int_distribution(minLength, maxLength)(random);
        for (int k = 0; k < length; ++k)
            w += alphabet[std::uniform_int_distribution(0, int(alphabet.size()) - 1)(random)];
        return w;
    };
    for (int round = 0; round < 300; ++round) {
        QList<Rule> rules;
        const int count = std::uniform_int_distribution(1, 12)(random);
        // A pattern has at least one character, since QString::replace with an empty one inserts
        // the replacement around every character. The replacement may be empty, which deletes the
        // match.
        for (int k = 0; k < count; ++k)
            rules.append(plain(word(1, 3), word(0, 4)));
        const QString text = word(0, 40);
        QString expected = text;
        // QString::replace goes from left to right and does not read its own output again: aa to a
        // turns aaaa into aa, not into a. The compiled rules have to agree with that.
        for (const Rule& rule : rules)
            expected.replace(rule.pattern, rule.replacement);
        ASSERT_EQ(CompiledDictionary(rules, guard).apply(text), expected) << "round " << round;
    }
}

TEST_F(CompiledDictionaryTest, UnrunnablePatternsAreFoundWhenBuilt)
{
    const CompiledDictionary dictionary(
        {regex(u"("_s, u"x"_s), regex(u"(a+)+$"_s, u"x"_s), regex(u"\\d"_s, u"#"_s), plain(u"a"_s, u"b"_s),
         Rule{u"c"_s, u"d"_s, {}, {}, false, {}, {}}},
        guard);
    // The two are the unclosed bracket, which is no valid expression, and the nested repeat, which
    // is valid but refused. The switched-off rule is in neither count.
    EXPECT_EQ(dictionary.unrunnableRegexRuleCount(), 2);
    EXPECT_EQ(dictionary.runnableRuleCount(), 2);
    // The digit becomes # and the a becomes b, while c stays because its rule is off. The two
    // matches counted below are that digit and that a.
    EXPECT_EQ(dictionary.apply(u"(a1c"_s), u"(b#c"_s);
    EXPECT_EQ(dictionary.matchCount(u"(a1c"_s), 2);
}

class CompiledDictionaryKeeperTest : public testing::TempDirTest {
protected:
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    VirtualClock clock;
    RegexGuard guard{clock};
};

TEST_F(CompiledDictionaryKeeperTest, CompilesAgainWhenTheContentChangesAndNotDuringADictation)
{
    const QString file = path(u"dictionary.json"_s);
    const UserDictionary store(file, defaults, clock, notifications);
    ASSERT_TRUE(store.save(UserDictionary::File{{plain(u"ぐーぐる"_s, u"Google"_s)}, {}, {}}));
    CompiledDictionaryKeeper keeper(store, clock, guard);
    const auto held = keeper.current();
    const auto apply = CompiledDictionary::applier(held);

    // The file is gone: a dictation under way still has its rules.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(apply(u"ぐーぐる"_s), u"Google"_s);

    ASSERT_TRUE(store.save(UserDictionary::File{{plain(u"ぐーぐる"_s, u"グーグル"_s)}, {}, {}}));
    // The spy starts after the save, so it counts what the import notification sets off. The count
    // is read before current() is called again, as that call can compile by itself.
    QSignalSpy rebuilt(&keeper, &CompiledDictionaryKeeper::rebuilt);
    notifications.postDidImport();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(keeper.current()->apply(u"ぐーぐる"_s), u"グーグル"_s);
    EXPECT_EQ(apply(u"ぐーぐる"_s), u"Google"_s); // the dictation's own copy
}

timespec modifiedTime(const QString& file)
{
    struct stat st{};
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that has to return one.
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    return st.st_mtim;
}

void setModifiedTime(const QString& file, timespec time)
{
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // write time.
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

// Edited by hand or written by another program, with no notification: the
// next current() compiles what the file holds, however closely the new file
// resembles the old one.
TEST_F(CompiledDictionaryKeeperTest, CompilesAgainWhenTheFileChangesWithoutAWord)
{
    const QString file = path(u"dictionary.json"_s);
    // Of the same size: only the replacement differs.
    const QByteArray google = R"({"rules":[{"pattern":"ぐーぐる","replacement":"Google"}]})";
    const QByteArray gaagle = R"({"rules":[{"pattern":"ぐーぐる","replacement":"Gaagle"}]})";
    ASSERT_EQ(google.size(), gaagle.size());
    struct Row {
        const char* name;
        // A failed ASSERT in one of these ends the function it stands in, not the test, so the row
        // still goes on to its checks.
        std::function<void(const QString&, const QByteArray&)> write;
    };
    const Row rows[] = {
        {"put in place atomically, with the old file's write time",
         [](const QString& f, const QByteArray& bytes) {
             // Taken before the write and put back after it, so neither size nor write time tells
             // the two files apart.
             const timespec before = modifiedTime(f);
             ASSERT_TRUE(files::writeAtomically(f, bytes));
             setModifiedTime(f, before);
         }},
        {"rewritten in place within the same second",
         [](const QString& f, const QByteArray& bytes) {
             timespec time = modifiedTime(f);
             // One nanosecond away but in the same second: 500 becomes 499. Zero becomes 1, as one
             // less would be outside the range utimensat accepts.
             time.tv_nsec = time.tv_nsec == 0 ? 1 : time.tv_nsec - 1;
             QFile out(f);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_EQ(out.write(bytes), bytes.size());
             // Closed first, because bytes still in the buffer are written at close and would move
             // the write time set below.
             out.close();
             setModifiedTime(f, time);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before has removed the file, so it is written anew.
        ASSERT_TRUE(files::writeAtomically(file, google));
        CompiledDictionaryKeeper keeper(UserDictionary(file, defaults, clock, notifications), clock, guard);
        QSignalSpy rebuilt(&keeper, &CompiledDictionaryKeeper::rebuilt);
        const auto held = keeper.current();
        EXPECT_EQ(keeper.current(), held) << "an unchanged file is not compiled again";
        // The spy sees no signal for the first compile; a rebuild is reported when newer content
        // replaces a dictionary already held, as below.
        EXPECT_EQ(rebuilt.count(), 0);

        row.write(file, gaagle);
        EXPECT_EQ(keeper.current()->apply(u"ぐーぐる"_s), u"Gaagle"_s);
        EXPECT_EQ(rebuilt.count(), 1);
        EXPECT_EQ(held->apply(u"ぐーぐる"_s), u"Google"_s); // a dictation's own copy stays

        // A file taken away reads as no rules.
        ASSERT_TRUE(QFile::remove(file));
        EXPECT_EQ(keeper.current()->runnableRuleCount(), 0);
    }
}

} // namespace
} // namespace veskaro
