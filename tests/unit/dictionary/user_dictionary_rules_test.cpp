// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/dictionary/regex_guard.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using Rule = UserDictionary::Rule;
using Hint = UserDictionary::Hint;
using File = UserDictionary::File;

// Leaves the third member unset, and that is what makes the rule a plain one. The `enabled` flag
// stays optional, so a test can tell an absent flag, which counts as on, from an explicit false.
Rule plain(const QString& p, const QString& r, std::optional<bool> enabled = {})
{
    return Rule{p, r, {}, {}, enabled, {}, {}};
}

// The same layout as `plain`, but with the third member set to true. Backslashes in `p` and `r`
// are already C++-escaped by the caller, so "\\d" reaches the rule as \d.
Rule regex(const QString& p, const QString& r)
{
    return Rule{p, r, true, {}, {}, {}, {}};
}

class UserDictionaryRulesTest : public ::testing::Test {
protected:
    // Declared before `guard`, which is built from it: members are constructed in declaration
    // order. GoogleTest makes a new fixture for each test, so whatever the guard remembers is
    // shared by the rows of one table but not between tests.
    VirtualClock clock;
    RegexGuard guard{clock};
};

TEST_F(UserDictionaryRulesTest, AppliesRulesInOrder)
{
    // The rows use designated initializers, which must follow this member order.
    struct Row {
        const char* name;
        QList<Rule> rules;
        QString text;
        QString expected;
    };
    // Serves the last row. If the regex rule ran on these 20,001 characters, each 1 would become 2
    // and the plain rule would find nothing; the expected run of 3s shows that the regex was
    // passed over and the plain rule was not.
    const QString longText = QStringLiteral("1").repeated(20'001);
    // A rule works on the output of the one before it: あ becomes い and then う, while in reverse
    // order the second rule's い comes too late to be changed. A rule does not rescan its own
    // output, so 猫と猫 ends as 猫猫と猫猫. Plain patterns match canonically equal text: U+304B U+3099 is
    // found by U+304C. In the row "compatibility ideograph matched" that pair, though not matched
    // itself, comes out composed as U+304C. For regex rules `\$$1` gives a literal dollar followed
    // by the group, so 5 becomes $5.
    const Row rows[] = {
        // Plain rules.
        {.name = "chained", .rules = {plain(u"あ"_s, u"い"_s), plain(u"い"_s, u"う"_s)}, .text = u"あ"_s, .expected = u"う"_s},
        {.name = "reverse order", .rules = {plain(u"い"_s, u"う"_s), plain(u"あ"_s, u"い"_s)}, .text = u"あ"_s, .expected = u"い"_s},
        {.name = "enabled absent", .rules = {plain(u"a"_s, u"b"_s)}, .text = u"a"_s, .expected = u"b"_s},
        {.name = "disabled", .rules = {plain(u"a"_s, u"b"_s, false)}, .text = u"a"_s, .expected = u"a"_s},
        {.name = "full stop is literal", .rules = {plain(u"."_s, u"。"_s)}, .text = u"a.b"_s, .expected = u"a。b"_s},
        {.name = "$1 is literal", .rules = {plain(u"x"_s, u"$1"_s)}, .text = u"x"_s, .expected = u"$1"_s},
        {.name = "one pass", .rules = {plain(u"猫"_s, u"猫猫"_s)}, .text = u"猫と猫"_s, .expected = u"猫猫と猫猫"_s},
        {.name = "canonical equivalence", .rules = {plain(u"\u304C"_s, u"X"_s)}, .text = u"\u304B\u3099!"_s, .expected = u"X!"_s},
        // A match elsewhere leaves a name's ideograph variant (神 U+FA19) as
        // written, while the ideograph itself still matches its unified form.
        {.name = "compatibility ideograph kept", .rules = {plain(u"\u304C"_s, u"X"_s)}, .text = u"\uFA19\u304B\u3099"_s, .expected = u"\uFA19X"_s},
        {.name = "compatibility ideograph matched", .rules = {plain(u"\u795E"_s, u"カミ"_s)}, .text = u"\uFA19\u304B\u3099\u795E"_s, .expected = u"カミ\u304Cカミ"_s},
        {.name = "empty plain pattern", .rules = {plain(QString(), u"x"_s)}, .text = u"ab"_s, .expected = u"ab"_s},
        // Regular-expression rules.
        {.name = "yen", .rules = {regex(u"(\\d+)円"_s, u"$1 yen"_s)}, .text = u"100円です"_s, .expected = u"100 yenです"_s},
        {.name = "anchor only at start", .rules = {regex(u"^えー"_s, u"あの"_s)}, .text = u"えー\nえー"_s, .expected = u"あの\nえー"_s},
        {.name = "escaped dollar", .rules = {regex(u"(\\d)"_s, u"\\$$1"_s)}, .text = u"5"_s, .expected = u"$5"_s},
        {.name = "uncompilable", .rules = {regex(u"("_s, u"x"_s)}, .text = u"(a"_s, .expected = u"(a"_s},
        {.name = "dangerous never runs", .rules = {regex(u"(a+)+$"_s, u"x"_s)}, .text = u"aa"_s, .expected = u"aa"_s},
        // The fixed part a match must contain lets a rule be passed over
        // without a run; these must still run.
        {.name = "case-insensitive", .rules = {regex(u"(?i)ABC"_s, u"x"_s)}, .text = u"abc"_s, .expected = u"x"_s},
        {.name = "combining mark in a class", .rules = {regex(u"[\u0301a]b"_s, u"x"_s)}, .text = u"ab"_s, .expected = u"x"_s},
        {.name = "alternatives", .rules = {regex(u"foo|bar"_s, u"x"_s)}, .text = u"bar"_s, .expected = u"x"_s},
        {.name = "optional part", .rules = {regex(u"ab?c"_s, u"x"_s)}, .text = u"ac"_s, .expected = u"x"_s},
        // An empty expression would put the replacement between every character.
        {.name = "empty regex pattern", .rules = {regex(QString(), u"x"_s)}, .text = u"ab"_s, .expected = u"ab"_s},
        {.name = "too long for regex, plain still applies",
         .rules = {regex(u"1"_s, u"2"_s), plain(u"1"_s, u"3"_s)}, .text = longText, .expected = QStringLiteral("3").repeated(20'001)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // QString compares code units, so a result that is only canonically equal to the expected
        // text fails. EXPECT keeps the loop going, and the trace names the row that failed.
        EXPECT_EQ(UserDictionary::apply(row.rules, row.text, guard), row.expected);
    }
}

TEST_F(UserDictionaryRulesTest, UncompilableRunsCountNoStrike)
{
    // The lone bracket is both pattern and text, so a plain search would find it; as an expression
    // it does not compile.
    const QList<Rule> rules{regex(u"("_s, u"x"_s)};
    (void)UserDictionary::apply(rules, u"("_s, guard);
    // A pattern that fails to compile must not be held against it as a strike, nor mark it as
    // poisoned. The same guard instance that `apply` was given is asked.
    EXPECT_EQ(guard.strikes(u"("_s), 0);
    EXPECT_FALSE(guard.isPoisoned(u"("_s));
}

TEST_F(UserDictionaryRulesTest, CountsMatchesOnTheUnchangedText)
{
    struct Row {
        const char* name;
        QList<Rule> rules;
        QString text;
        int expected;
    };
    // Matches do not overlap: aa is found in aaaa at offsets 0 and 2, giving 2 and not 3. Each
    // rule counts on the original text: in ab the two rules find one match each, whereas chaining
    // would turn the text into bb and give 3. The last row shows that a disabled rule is counted
    // too: \d finds the 1, and so does the plain rule that is switched off.
    const Row rows[] = {
        {.name = "ab in ababab", .rules = {plain(u"ab"_s, u"x"_s)}, .text = u"ababab"_s, .expected = 3},
        {.name = "aa in aaaa", .rules = {plain(u"aa"_s, u"x"_s)}, .text = u"aaaa"_s, .expected = 2},
        {.name = "empty patterns", .rules = {plain(QString(), u"x"_s), regex(QString(), u"x"_s)}, .text = u"abc"_s, .expected = 0},
        {.name = "rules do not see each other", .rules = {plain(u"a"_s, u"b"_s), plain(u"b"_s, u"c"_s)}, .text = u"ab"_s, .expected = 2},
        {.name = "regex and disabled", .rules = {regex(u"\\d"_s, u"x"_s), plain(u"1"_s, u"x"_s, false)}, .text = u"1a2"_s, .expected = 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UserDictionary::matchCount(row.rules, row.text, guard), row.expected);
    }
}

// --- Vocabulary ---

class UserDictionaryVocabularyTest : public testing::TempDirTest {
protected:
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    VirtualClock clock;
    // Writes the content through a real save, so the word lists are derived from what was stored.
    // The check is an EXPECT because ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    UserDictionary store(const File& file)
    {
        UserDictionary dict(path(u"dictionary.json"_s), defaults, clock, notifications);
        EXPECT_TRUE(dict.save(file));
        return dict;
    }
};

TEST_F(UserDictionaryVocabularyTest, DerivesTheThreeWordLists)
{
    File file;
    // The first word is wrapped in ideographic spaces (U+3000), which must be trimmed off in the
    // derived lists. The second word also appears among the context words, to check that
    // duplicates collapse into one.
    file.hints = QList<Hint>{{u"\u3000語\u3000"_s, u"ご"_s, {}}, {u"共通"_s, {}, {}}};
    file.contextWords = QStringList{u"共通"_s, u"x"_s.repeated(201), u"  "_s, u"Beta"_s};
    file.rules = {plain(u"a"_s, u"Alpha"_s), plain(u"b"_s, u"Gone"_s, false), regex(u"(\\d)"_s, u"$1円"_s)};
    const UserDictionary dict = store(file);

    // Joins hint words, context words and the replacements of enabled rules, in code unit order.
    // The 201-character word, the blank one and the disabled rule's "Gone" are left out.
    EXPECT_EQ(dict.contextWords(), (QStringList{u"$1円"_s, u"Alpha"_s, u"Beta"_s, u"共通"_s, u"語"_s}));
    // Rule replacements do not appear here, and the 201-character word stays; blanks are still
    // dropped.
    EXPECT_EQ(dict.keytermWords(),
              (QStringList{u"Beta"_s, u"x"_s.repeated(201), u"共通"_s, u"語"_s}));
    const auto sources = dict.recognitionHintSources();
    // The sources are handed over as stored: the hint keeps its U+3000 padding, and the context
    // words keep the blank and the long entry. Only the replacements are filtered, by leaving out
    // disabled rules, and they stay in rule order instead of being sorted.
    EXPECT_EQ(sources.hints, *file.hints);
    EXPECT_EQ(sources.legacyAI, *file.contextWords);
    EXPECT_EQ(sources.ruleReplacements, (QStringList{u"Alpha"_s, u"$1円"_s}));
}

TEST_F(UserDictionaryVocabularyTest, AnUndecodableFileGivesNoWords)
{
    // Written directly, because `store` would replace it with valid JSON.
    writeFile(u"dictionary.json"_s, "{");
    const UserDictionary dict(path(u"dictionary.json"_s), defaults, clock, notifications);
    EXPECT_TRUE(dict.contextWords().isEmpty());
    EXPECT_TRUE(dict.keytermWords().isEmpty());
    const auto sources = dict.recognitionHintSources();
    EXPECT_TRUE(sources.hints.isEmpty() && sources.legacyAI.isEmpty() && sources.ruleReplacements.isEmpty());
}

} // namespace
} // namespace veskaro
