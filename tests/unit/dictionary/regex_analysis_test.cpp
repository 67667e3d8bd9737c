// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/dictionary/regex_guard.h"
#include "core/dictionary/regex_safety.h"
#include "core/dictionary/regex_shape_analysis.h"
#include "core/dictionary/regex_structure_parser.h"

namespace veskaro {
namespace {

using SA = RegexStructureParser;
using Safety = RegexRuleSafety::Safety;
using QK = SA::Quant::Kind;

// Parses the pattern with a fresh analyzer and returns the top-level alternatives. The tree alone
// does not show how the parse ended, so a test that needs overflow() or atEnd() passes `out`,
// which is overwritten with the analyzer as the parse left it. Whatever `out` held before is lost.
SA::Alternatives parse(const QString& pattern, SA* out = nullptr)
{
    SA analyzer = SA::forPattern(pattern);
    auto alts = analyzer.parseAlternation();
    if (out)
        *out = analyzer;
    return alts;
}

// Builds the form in which a character set lists its members: one single-character string for each
// UTF-16 unit, duplicates folded. letters("aA") gives {"a", "A"}. A character outside the basic
// plane would split into two surrogate halves, so expectations written with this helper have to
// stay within it.
QSet<QString> letters(const QString& s)
{
    QSet<QString> out;
    for (QChar c : s)
        out.insert(QString(c));
    return out;
}

// --- Parser ---

TEST(RegexStructureParserTest, ReadsAlternativesAtomsAndAnchors)
{
    // An empty pattern is one alternative with no steps, not an empty list.
    EXPECT_EQ(parse(QString()), SA::Alternatives{SA::Sequence{}});

    const auto leadingBar = parse(QStringLiteral("|ab"));
    // Must hold before the indexing below. The bar at the very start still separates two
    // alternatives, the first of them empty, so "|ab" gives sizes 0 and 2.
    ASSERT_EQ(leadingBar.size(), 2u);
    EXPECT_TRUE(leadingBar[0].empty());
    EXPECT_EQ(leadingBar[1].size(), 2u);

    const auto anchors = parse(QStringLiteral(".^$"));
    ASSERT_EQ(anchors[0].size(), 3u);
    // The dot is a character set that takes anything. The anchors keep their places in the
    // sequence as elements of their own but consume nothing, which is why three characters give
    // three elements.
    EXPECT_TRUE(anchors[0][0].atom.chars.isAny);
    EXPECT_EQ(anchors[0][1].atom.kind, SA::Atom::Kind::ZeroWidth);
    EXPECT_EQ(anchors[0][2].atom.kind, SA::Atom::Kind::ZeroWidth);
}

TEST(RegexStructureParserTest, ReadsQuantifiers)
{
    struct Row {
        const char* name;
        QString pattern;
        SA::Quant quant;
        qsizetype elements; // a brace that is no count becomes ordinary characters
    };
    // A lazy or possessive suffix is swallowed with its quantifier: "a*?" is one element with a
    // plain Star, and "a++" one with a plain Plus. An inline comment between an atom and its
    // quantifier does not part them. Where the brace is no count, each character counts: "a{,5}"
    // becomes a, {, comma, 5 and }, five elements, the first still taken exactly once. A
    // full-width digit does not make a count either.
    const Row rows[] = {
        {.name = "exact", .pattern = QStringLiteral("a{12}"), .quant = SA::Quant::range(12, 12), .elements = 1},
        {.name = "open", .pattern = QStringLiteral("a{2,}"), .quant = SA::Quant::range(2, std::nullopt), .elements = 1},
        {.name = "bounded", .pattern = QStringLiteral("a{2,5}"), .quant = SA::Quant::range(2, 5), .elements = 1},
        {.name = "lazy", .pattern = QStringLiteral("a*?"), .quant = SA::Quant::of(QK::Star), .elements = 1},
        {.name = "possessive", .pattern = QStringLiteral("a++"), .quant = SA::Quant::of(QK::Plus), .elements = 1},
        {.name = "comment first", .pattern = QStringLiteral("a(?#note)?"), .quant = SA::Quant::of(QK::Opt), .elements = 1},
        // No count: the brace and what follows are read as characters.
        {.name = "comma first", .pattern = QStringLiteral("a{,5}"), .quant = SA::Quant::one(), .elements = 5},
        {.name = "letter", .pattern = QStringLiteral("a{x}"), .quant = SA::Quant::one(), .elements = 4},
        {.name = "space", .pattern = QStringLiteral("a{1 }"), .quant = SA::Quant::one(), .elements = 5},
        {.name = "full-width digits", .pattern = QStringLiteral("a{\uFF11}"), .quant = SA::Quant::one(), .elements = 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto alts = parse(row.pattern);
        ASSERT_EQ(alts.size(), 1u);
        // The number of elements tells a count from plain characters, and it has to be right
        // before [0][0] is read. The cast avoids comparing an unsigned size with a signed one.
        ASSERT_EQ(qsizetype(alts[0].size()), row.elements);
        // Only the first element is checked, the letter a. In the rows without a count it must
        // stay at one(), which shows that the brace was not applied to it.
        EXPECT_EQ(alts[0][0].quant, row.quant);
    }
}

TEST(RegexStructureParserTest, NestingBeyondSixtyFourGroupsOverflows)
{
    // Built from an empty pattern only to have an object for parse() to overwrite; its own state
    // plays no part in the checks.
    SA deep = SA::forPattern(QString());
    (void)parse(QStringLiteral("(").repeated(65) + QStringLiteral("a") + QStringLiteral(")").repeated(65), &deep);
    // 64 nested groups are the deepest the parser accepts, so 65 is the first depth that sets the
    // flag. The two patterns differ by that one level only.
    EXPECT_TRUE(deep.overflow());
    SA fine = SA::forPattern(QString());
    (void)parse(QStringLiteral("(").repeated(64) + QStringLiteral("a") + QStringLiteral(")").repeated(64), &fine);
    EXPECT_FALSE(fine.overflow());
    // The lack of an overflow alone would not prove a full read. Reaching the end means all 129
    // characters were consumed: 64 openers, the letter and 64 closers.
    EXPECT_TRUE(fine.atEnd());
}

TEST(RegexStructureParserTest, InlineCaseFlagFoldsLetters)
{
    // Both spellings must give the same result. Mentioning the letter i is enough to fold case,
    // even after a minus, so the set can come out wider than what the engine would match. A wider
    // set can add overlaps between steps but cannot hide one.
    for (const QString& pattern : {QStringLiteral("(?i)a"), QStringLiteral("(?-i)a")}) {
        SCOPED_TRACE(pattern.toStdString());
        const auto alts = parse(pattern);
        // The flag group takes up an element of its own, so the letter is found at index 1.
        ASSERT_EQ(alts[0].size(), 2u);
        EXPECT_EQ(alts[0][1].atom.chars.members, letters(QStringLiteral("aA")));
    }
    // The function takes the group as a list of single characters, parentheses included. The x is
    // reported although it stands after the minus, in line with the verdict table further down,
    // where "(?-x)ab" is as dangerous as "(?x)a b".
    const QStringList switchedOff{QStringLiteral("("), QStringLiteral("?"), QStringLiteral("-"), QStringLiteral("x"),
                                  QStringLiteral(")")};
    EXPECT_EQ(SA::inlineFlagLetters(switchedOff), letters(QStringLiteral("x")));
}

TEST(RegexStructureParserTest, ReadsBracketExpressionsAndEscapes)
{
    // `members` counts only where `any` is false; the rows that widen to any character leave it
    // empty.
    struct Row {
        const char* name;
        QString pattern;
        bool any;
        QSet<QString> members;
    };
    QSet<QString> az;
    // Both ends belong to the range, so this makes the 26 one-letter strings that "[a-z]" has to
    // expand to.
    for (char c = 'a'; c <= 'z'; ++c)
        az.insert(QString(QLatin1Char(c)));
    // A set is either listed exactly or widened to any character. Inside brackets, negation,
    // nesting, properties, hex escapes and quotation all widen it, as does a reversed range.
    // "[a-z]" is spelled out with 26 members, while U+0100 to U+0400 would need 769 and is
    // widened. Outside brackets "\x41" is resolved to A, but a surrogate code point is not. A
    // closing bracket in first place is a member, and a lone backslash at the end stands for
    // itself.
    const Row rows[] = {
        {.name = "range a-z", .pattern = QStringLiteral("[a-z]"), .any = false, .members = az},
        {.name = "closing bracket first", .pattern = QStringLiteral("[]a]"), .any = false, .members = letters(QStringLiteral("]a"))},
        {.name = "negated", .pattern = QStringLiteral("[^a]"), .any = true, .members = {}},
        {.name = "negated with a class", .pattern = QStringLiteral("[^\\sa]"), .any = true, .members = {}},
        {.name = "nested", .pattern = QStringLiteral("[a[b]]"), .any = true, .members = {}},
        {.name = "property", .pattern = QStringLiteral("[\\p{L}]"), .any = true, .members = {}},
        {.name = "hex in class", .pattern = QStringLiteral("[\\x41]"), .any = true, .members = {}},
        {.name = "quotation in class", .pattern = QStringLiteral("[\\Qab\\E]"), .any = true, .members = {}},
        {.name = "range too wide", .pattern = QStringLiteral("[\u0100-\u0400]"), .any = true, .members = {}},
        {.name = "range reversed", .pattern = QStringLiteral("[z-a]"), .any = true, .members = {}},
        {.name = "hex escape", .pattern = QStringLiteral("\\x41"), .any = false, .members = letters(QStringLiteral("A"))},
        {.name = "hex in braces", .pattern = QStringLiteral("\\x{41}"), .any = false, .members = letters(QStringLiteral("A"))},
        {.name = "surrogate in braces", .pattern = QStringLiteral("\\x{D800}"), .any = true, .members = {}},
        {.name = "trailing backslash", .pattern = QStringLiteral("\\"), .any = false, .members = letters(QStringLiteral("\\"))},
        {.name = "escaped newline", .pattern = QStringLiteral("\\n"), .any = false, .members = {QStringLiteral("\n")}},
        {.name = "back-reference", .pattern = QStringLiteral("\\1"), .any = true, .members = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto alts = parse(row.pattern);
        ASSERT_EQ(alts[0].size(), 1u);
        const auto& atom = alts[0][0].atom;
        // Back-references and escapes must come out as character atoms too, since `chars` is read
        // next.
        ASSERT_EQ(atom.kind, SA::Atom::Kind::Chars);
        EXPECT_EQ(atom.chars.isAny, row.any);
        // Once a set takes any character its list of members has no bearing, so the list is
        // compared for exact sets only.
        if (!row.any) {
            EXPECT_EQ(atom.chars.members, row.members);
        }
    }
}

TEST(RegexStructureParserTest, BackReferencesTakeAnyCharacter)
{
    struct Row {
        const char* name;
        QString pattern;
    };
    // Whatever the group, a back-reference may repeat anything.
    const Row rows[] = {
        {.name = "one-character group", .pattern = QStringLiteral("([*_])\\1")},
        {.name = "named group counts", .pattern = QStringLiteral("(?<m>x)(y)\\2")},
        {.name = "non-capturing does not", .pattern = QStringLiteral("(?:x)(y)\\1")},
        {.name = "longer group", .pattern = QStringLiteral("(ab)\\1")},
        {.name = "repeated group", .pattern = QStringLiteral("(a+)\\1")},
        {.name = "alternatives", .pattern = QStringLiteral("(a|b)\\1")},
        {.name = "group not yet closed", .pattern = QStringLiteral("(a\\1)")},
        {.name = "unknown group", .pattern = QStringLiteral("(a)\\2")},
        {.name = "two digits", .pattern = QStringLiteral("(a)\\10")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto alts = parse(row.pattern);
        // The bar in "(a|b)\1" belongs to the group, so the top level still has a single
        // alternative.
        ASSERT_EQ(alts.size(), 1u);
        // In this row the back-reference sits inside the group it names, so it is reached by going
        // down, not along: the group is the only top-level element, and the reference is the
        // second step of its first alternative. The search below would find no character atom at
        // the top level here, hence the `continue`.
        if (row.pattern == QStringLiteral("(a\\1)")) {
            ASSERT_EQ(alts[0].size(), 1u);
            EXPECT_TRUE(alts[0][0].atom.alternatives[0][1].atom.chars.isAny);
            continue;
        }
        // The back-reference is the first step after the groups.
        const auto it = std::find_if(alts[0].begin(), alts[0].end(),
                                     [](const SA::Element& e) { return e.atom.kind == SA::Atom::Kind::Chars; });
        // Guards the dereference below. Groups have a different atom kind, so in "(?<m>x)(y)\2"
        // the search passes both groups and stops at the reference. In "(a)\10" the first
        // character atom after the group is the one examined.
        ASSERT_NE(it, alts[0].end());
        EXPECT_TRUE(it->atom.chars.isAny);
    }
}

TEST(RegexStructureParserTest, QuotationWithoutEndQuotesTheRest)
{
    // Without a closing \E the quotation runs to the end of the pattern, so the plus is no
    // quantifier and the parenthesis opens no group.
    const auto alts = parse(QStringLiteral("\\Qa+(b"));
    // The quoted run arrives as one group element whose first alternative holds the characters as
    // separate steps. literalString() joins them again; had the plus or the parenthesis kept its
    // special meaning, the joined text would differ from "a+(b".
    ASSERT_EQ(alts[0].size(), 1u);
    const auto& group = alts[0][0].atom;
    ASSERT_EQ(group.kind, SA::Atom::Kind::Group);
    EXPECT_EQ(RegexShapeAnalysis::literalString(group.alternatives[0]), QStringLiteral("a+(b"));
}

// --- Shape analysis: verdicts on whole patterns ---

TEST(RegexRuleSafetyTest, StructuralVerdicts)
{
    struct Row {
        const char* name;
        QString pattern;
        bool dangerous;
    };
    // Many rows stand next to a near twin that gets the other verdict, so a change that moves the
    // line shows up on one side of it. "(a+)+$" is ambiguous: "aaa" can be split as aaa, a|aa,
    // aa|a or a|a|a, and each further letter doubles the ways to try. In "(a+b)*" the b fixes
    // where a pass ends. Three dot-stars in a row are accepted and a fourth is not. "{0,1}" runs
    // its body at most once, so it does not count as repetition, while "{2}" does. The row with 65
    // groups is one level past what the parser accepts.
    const Row rows[] = {
        // Nested unbounded repetition, with something after it that can fail.
        {.name = "(a+)+$", .pattern = QStringLiteral("(a+)+$"), .dangerous = true},
        {.name = "(a+)?", .pattern = QStringLiteral("(a+)?"), .dangerous = false},
        {.name = "(a+b)*", .pattern = QStringLiteral("(a+b)*"), .dangerous = false},
        {.name = "(\\d+\\.?\\d*)*x", .pattern = QStringLiteral("(\\d+\\.?\\d*)*x"), .dangerous = true},
        // Ambiguous alternation.
        {.name = "prefix words", .pattern = QStringLiteral("(ab|abc)*$"), .dangerous = true},
        {.name = "same first letter only", .pattern = QStringLiteral("(abc|abd)*"), .dangerous = false},
        {.name = "word and digits", .pattern = QStringLiteral("(ab|\\d)*"), .dangerous = false},
        {.name = "word class and letter", .pattern = QStringLiteral("(\\w|a)*!"), .dangerous = true},
        {.name = "empty alternative", .pattern = QStringLiteral("(|a)+$"), .dangerous = true},
        {.name = "case-folded twins", .pattern = QStringLiteral("(?i)(a|A)+$"), .dangerous = true},
        // Overlapping follow.
        {.name = "(a*a)*$", .pattern = QStringLiteral("(a*a)*$"), .dangerous = true},
        {.name = "(a*b)*", .pattern = QStringLiteral("(a*b)*"), .dangerous = false},
        {.name = "(ab*)*", .pattern = QStringLiteral("(ab*)*"), .dangerous = false},
        // Long overlapping runs.
        {.name = "four dot-stars", .pattern = QStringLiteral(".*.*.*.*"), .dangerous = true},
        {.name = "three dot-stars", .pattern = QStringLiteral(".*.*.*"), .dangerous = false},
        {.name = "separated dot-stars", .pattern = QStringLiteral(".*a.*b.*c.*"), .dangerous = false},
        {.name = "word/space alternating", .pattern = QStringLiteral("\\w*\\s*\\w*\\s*"), .dangerous = false},
        // Repeating counts.
        {.name = "{2} repeats", .pattern = QStringLiteral("(a|ab){2}"), .dangerous = true},
        {.name = "{0,1} does not", .pattern = QStringLiteral("(a|ab){0,1}"), .dangerous = false},
        // Depth.
        {.name = "inside look-ahead", .pattern = QStringLiteral("(?=(a+)+$)b"), .dangerous = true},
        {.name = "inner repeated group", .pattern = QStringLiteral("x((a+)+)y"), .dangerous = true},
        // The group's shape decides, whatever follows it: the end of the
        // pattern or of a look-ahead earns no credit.
        {.name = "(a+)+ at the end", .pattern = QStringLiteral("(a+)+"), .dangerous = true},
        {.name = "(a|a)* at the end", .pattern = QStringLiteral("(a|a)*"), .dangerous = true},
        {.name = "(a*)* at the end", .pattern = QStringLiteral("(a*)*"), .dangerous = true},
        {.name = "bounded outer count", .pattern = QStringLiteral("(a+){1,5}"), .dangerous = true},
        {.name = "optional steps after it", .pattern = QStringLiteral("(\\S.*\\S)*\\s*"), .dangerous = true},
        {.name = "at the end of a look-ahead", .pattern = QStringLiteral("(?=(a+)+)b"), .dangerous = true},
        {.name = "two passes required", .pattern = QStringLiteral("(a+){2,5}"), .dangerous = true},
        {.name = "an anchor after it", .pattern = QStringLiteral("(a+){1,5}$"), .dangerous = true},
        {.name = "a character after it", .pattern = QStringLiteral("(a|a)*b?c"), .dangerous = true},
        {.name = "a word boundary after it", .pattern = QStringLiteral("(a|a)*\\b"), .dangerous = true},
        {.name = "its body judged on its own", .pattern = QStringLiteral("((a+)+b)*"), .dangerous = true},
        {.name = "inside a group something follows", .pattern = QStringLiteral("((a|a)*)x"), .dangerous = true},
        // Back-references and negated sets may take any character.
        {.name = "rule line", .pattern = QStringLiteral("^([*\\-_])(?:\\s*\\1){2,}\\s*$"), .dangerous = true},
        {.name = "back-reference to a longer group", .pattern = QStringLiteral("^(ab)(?:\\s*\\1){2,}\\s*$"), .dangerous = true},
        {.name = "back-reference overlapping the spaces", .pattern = QStringLiteral("^([ _])(?:\\s*\\1){2,}$"), .dangerous = true},
        {.name = "fields split by spaces", .pattern = QStringLiteral("^[^#]([^ ]+ ){6}[^ ]+$"), .dangerous = true},
        {.name = "fields split by what they may hold", .pattern = QStringLiteral("^([^,]+a){6}$"), .dangerous = true},
        {.name = "negated alternatives that share", .pattern = QStringLiteral("^(?:[^\"]|\\\\.)*$"), .dangerous = true},
        {.name = "negated alternatives apart", .pattern = QStringLiteral("^\"(?:[^\"\\\\]|\\\\.)*\"$"), .dangerous = true},
        // An optional step between elastic ones shares all it can take.
        {.name = "httplib2", .pattern = QStringLiteral("^\\s*(?:,\\s*)?([^ \\t\\r\\n=]+)\\s*="), .dangerous = true},
        // Untrustworthy trees.
        {.name = "x flag", .pattern = QStringLiteral("(?x)a b"), .dangerous = true},
        {.name = "x flag switched off", .pattern = QStringLiteral("(?-x)ab"), .dangerous = true},
        {.name = "65 groups", .pattern = QStringLiteral("(").repeated(65) + QStringLiteral(")").repeated(65), .dangerous = true},
        {.name = "unmatched close", .pattern = QStringLiteral("a)b"), .dangerous = true},
        // From the ReDoS corpus, each checked against ICU.
        {.name = "owasp ^(a+)+$", .pattern = QStringLiteral("^(a+)+$"), .dangerous = true},
        {.name = "owasp ^([a-zA-Z]+)*$", .pattern = QStringLiteral("^([a-zA-Z]+)*$"), .dangerous = true},
        {.name = "owasp ^(a|aa)+$", .pattern = QStringLiteral("^(a|aa)+$"), .dangerous = true},
        {.name = "owasp email", .pattern = QStringLiteral("^([a-zA-Z0-9])(([\\-.]|[_]+)?([a-zA-Z0-9]+))*(@){1}[a-z0-9]+[.]{1}(([a-z]{2,3})|([a-z]{2,3}[.]{1}[a-z]{2,3}))$"), .dangerous = true},
        {.name = "owasp ^(.*a){12}$", .pattern = QStringLiteral("^(.*a){12}$"), .dangerous = true},
        {.name = "safe ^[0-9]+$", .pattern = QStringLiteral("^[0-9]+$"), .dangerous = false},
        {.name = "safe cookie", .pattern = QStringLiteral("\\s*([^=]*)=?([^;]*)(;|$)"), .dangerous = false},
        {.name = "safe ^((fi|bu)z{2}){1,2}$", .pattern = QStringLiteral("^((fi|bu)z{2}){1,2}$"), .dangerous = false},
        {.name = "safe names", .pattern = QStringLiteral("(?i)\\b(Oakland|San Francisco)\\b"), .dangerous = false},
        // Ordinary dictionary rules.
        {.name = "yen amount", .pattern = QStringLiteral("(\\d+)円"), .dangerous = false},
        {.name = "filler at start", .pattern = QStringLiteral("^えー"), .dangerous = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Compared in both directions: a harmless rule that is flagged fails just like a dangerous
        // one that is missed, because a flagged rule of the user's is not run.
        EXPECT_EQ(RegexRuleSafety::isStructurallyDangerous(row.pattern), row.dangerous);
    }
}

TEST(RegexRuleSafetyTest, QuickJudgement)
{
    struct Row {
        const char* name;
        QString pattern;
        Safety expected;
    };
    // The limit of 20,000 characters is inclusive. One more letter turns the same plain run of a's
    // into Dangerous, so length decides there, not shape. A pattern that does not compile has its
    // own verdict, while an empty one is accepted.
    const Row rows[] = {
        {.name = "empty", .pattern = QString(), .expected = Safety::Safe},
        {.name = "20,000 characters", .pattern = QStringLiteral("a").repeated(20'000), .expected = Safety::Safe},
        {.name = "20,001 characters", .pattern = QStringLiteral("a").repeated(20'001), .expected = Safety::Dangerous},
        {.name = "open parenthesis", .pattern = QStringLiteral("("), .expected = Safety::Uncompilable},
        {.name = "open bracket", .pattern = QStringLiteral("[a"), .expected = Safety::Uncompilable},
        {.name = "nested plus", .pattern = QStringLiteral("(a+)+"), .expected = Safety::Dangerous},
        {.name = "plain", .pattern = QStringLiteral("(\\d+)円"), .expected = Safety::Safe},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RegexRuleSafety::classify(row.pattern), row.expected);
    }
}

TEST(RegexRuleSafetyTest, DeepJudgementAgreesOnStaticVerdictsAndProbesTheRest)
{
    // The inputs repeat those of the quick judgement and must get the same verdicts, so the deeper
    // check may not soften one that the quick check has already given.
    EXPECT_EQ(RegexRuleSafety::deepClassify(QString()), Safety::Safe);
    EXPECT_EQ(RegexRuleSafety::deepClassify(QStringLiteral("a").repeated(20'001)), Safety::Dangerous);
    EXPECT_EQ(RegexRuleSafety::deepClassify(QStringLiteral("(")), Safety::Uncompilable);
    EXPECT_EQ(RegexRuleSafety::deepClassify(QStringLiteral("(a+)+")), Safety::Dangerous);
    EXPECT_EQ(RegexRuleSafety::deepClassify(QStringLiteral("(\\d+)円")), Safety::Safe);
}

TEST(RegexRuleSafetyTest, PivotsSkipEscapedAndSpecialCharacters)
{
    // Three fixed pivots come first: a, 1 and the space. Then follow the pattern's own plain
    // characters in order. "\d" and "\." are skipped as pairs, the plus is special, x and y are
    // added, and the final a is already in the list, which makes five.
    EXPECT_EQ(RegexRuleSafety::probePivots(QStringLiteral("\\d+x\\.ya")),
              (QStringList{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral(" "), QStringLiteral("x"),
                           QStringLiteral("y")}));
    // The list stops at ten entries. After the three fixed ones there is room for seven of the ten
    // letters, b to h, so i, j and k are dropped.
    const QStringList many = RegexRuleSafety::probePivots(QStringLiteral("bcdefghijk"));
    EXPECT_EQ(many.size(), 10);
    EXPECT_EQ(many.last(), QStringLiteral("h"));
}

TEST(RegexRuleSafetyTest, TimingProbeCatchesARealCatastrophe)
{
    // Not judged by shape here: the probe alone must find it, and stop it.
    EXPECT_TRUE(RegexRuleSafety::exceedsTimeBudget(QStringLiteral("(a+)+$"), RegexRuleSafety::kProbeBudget));
    // The same letter and anchor without the nested repetition must stay within the budget, so it
    // is the nesting that the probe reacts to.
    EXPECT_FALSE(RegexRuleSafety::exceedsTimeBudget(QStringLiteral("a+$"), RegexRuleSafety::kProbeBudget));
    // A pattern that does not compile cannot be run and so cannot overrun. The false says nothing
    // about its worth; classify() reports it as Uncompilable.
    EXPECT_FALSE(RegexRuleSafety::exceedsTimeBudget(QStringLiteral("("), RegexRuleSafety::kProbeBudget));
}

TEST(RegexRuleSafetyTest, WarningTexts)
{
    // Declared before the guard, which is built from it, so that it also outlives the guard.
    VirtualClock clock;
    RegexGuard guard{clock};
    EXPECT_EQ(RegexRuleSafety::warningText(QString(), guard), std::nullopt);
    // Ideographic space and tab count as blank like the ordinary space, so a rule that is only
    // blanks gets no warning.
    EXPECT_EQ(RegexRuleSafety::warningText(QStringLiteral(" \u3000\t"), guard), std::nullopt);
    EXPECT_EQ(RegexRuleSafety::warningText(QStringLiteral("\n"), guard), std::nullopt); // judged as it is: safe
    // Spaces around the parenthesis do not make the pattern blank, so the text for an uncompilable
    // pattern appears.
    EXPECT_EQ(RegexRuleSafety::warningText(QStringLiteral("  (  "), guard),
              QStringLiteral("正規表現として不正なため実行されません（「.」「(」などの記号を含む語は「正規表現」をオフに）。"));
    // A pattern that is merely too long gets the text about catastrophic backtracking; the length
    // limit has no wording of its own.
    EXPECT_EQ(RegexRuleSafety::warningText(QStringLiteral("a").repeated(20'001), guard),
              QStringLiteral("このパターンは入力によってアプリが固まる恐れがあるため実行されません（破滅的バックトラッキング）。"));
}

} // namespace
} // namespace veskaro
