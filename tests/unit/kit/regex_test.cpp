// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <thread>

#include "core/kit/regex.h"

using namespace std::chrono_literals;

namespace veskaro {
namespace {

QString u(const char16_t* s)
{
    return QString::fromUtf16(s);
}

Regex compiled(const QString& pattern, RegexOptions options = {})
{
    auto r = Regex::compile(pattern, options);
    EXPECT_TRUE(r.hasValue()) << pattern.toStdString();
    return r.hasValue() ? r.value() : Regex::builtIn(QStringLiteral("(?!)"));
}

TEST(RegexTest, CompileErrorsNameTheCauseAndOffset)
{
    auto r = Regex::compile(QStringLiteral("ab(c"));
    ASSERT_FALSE(r.hasValue());
    EXPECT_EQ(r.error().message, QStringLiteral("U_REGEX_MISMATCHED_PAREN"));
    EXPECT_GE(r.error().offset, 0);

    auto bad = Regex::compile(QStringLiteral("a{2,1}"));
    EXPECT_FALSE(bad.hasValue());
}

TEST(RegexTest, MatchesInIcusDialect)
{
    struct Row {
        const char* name;
        QString pattern;
        RegexOptions options;
        QString text;
        std::optional<QString> firstMatch;
    };
    const Row rows[] = {
        {"\\s matches the ideographic space", u(u"a\\sb"), {}, u(u"xa\u3000b"), u(u"a\u3000b")},
        {"look-behind", u(u"(?<=\u7B2C)\\d+"), {}, u(u"12 \u7B2C34\u56DE"), u(u"34")},
        {"negative look-behind", u(u"(?<!\\$)\\d+"), {}, u(u"$5 7"), u(u"7")},
        {"\\p{Han} includes supplementary kanji", u(u"\\p{Han}+"), {}, u(u"\u3042\U00020BB7\u91CE\u3044"),
         u(u"\U00020BB7\u91CE")},
        {"\\p{Hiragana}", u(u"\\p{Hiragana}+"), {}, u(u"\u6F22\u3072\u3089\u30AB"), u(u"\u3072\u3089")},
        {"case-insensitive", u(u"abc"), {.caseInsensitive = true}, u(u"xABC"), u(u"ABC")},
        {"multiline anchors", u(u"^b$"), {.multiline = true}, u(u"a\nb\nc"), u(u"b")},
        {"anchors without multiline", u(u"^b$"), {}, u(u"a\nb\nc"), std::nullopt},
        {"dot-all", u(u"a.b"), {.dotAll = true}, u(u"a\nb"), u(u"a\nb")},
        {"dot without dot-all", u(u"a.b"), {}, u(u"a\nb"), std::nullopt},
        {"free spacing", u(u"a b # comment"), {.comments = true}, u(u"ab"), u(u"ab")},
        {"no match", u(u"z"), {}, u(u"abc"), std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Regex re = compiled(r.pattern, r.options);
        auto m = re.firstMatch(r.text);
        ASSERT_TRUE(m.hasValue());
        ASSERT_EQ(m->has_value(), r.firstMatch.has_value());
        if (r.firstMatch) {
            EXPECT_EQ((*m)->captured(), *r.firstMatch);
        }
    }
}

TEST(RegexTest, ReportsUtf16OffsetsAndGroups)
{
    const Regex re = compiled(u(u"(\U00020BB7)(x)?(\u91CE)"));
    EXPECT_EQ(re.captureGroupCount(), 3);
    const QString text = u(u"\u3042\U00020BB7\u91CE");
    auto m = re.firstMatch(text);
    ASSERT_TRUE(m.hasValue() && m->has_value());
    const RegexMatch& match = **m;
    EXPECT_EQ(match.groupCount(), 3);
    EXPECT_EQ(match.start(), 1);
    EXPECT_EQ(match.end(), 4);
    EXPECT_EQ(match.start(1), 1);
    EXPECT_EQ(match.end(1), 3);
    EXPECT_EQ(match.start(2), -1); // did not take part
    EXPECT_EQ(match.captured(2), QString());
    EXPECT_EQ(match.start(3), 3);
    EXPECT_EQ(match.captured(3), u(u"\u91CE"));
    EXPECT_EQ(match.start(9), -1);
    EXPECT_EQ(match.captured(-1), QString());
}

TEST(RegexTest, FirstMatchFromAnOffsetStillSeesWhatCameBefore)
{
    const Regex re = compiled(QStringLiteral("(?<=a)b"));
    auto m = re.firstMatch(QStringLiteral("abab"), 1);
    ASSERT_TRUE(m.hasValue() && m->has_value());
    EXPECT_EQ((*m)->start(), 1);
    auto later = re.firstMatch(QStringLiteral("abab"), 2);
    ASSERT_TRUE(later.hasValue() && later->has_value());
    EXPECT_EQ((*later)->start(), 3);
    auto past = re.firstMatch(QStringLiteral("abab"), 10);
    ASSERT_TRUE(past.hasValue());
    EXPECT_FALSE(past->has_value());
}

TEST(RegexTest, AllMatchesAndWholeMatches)
{
    const Regex digits = compiled(QStringLiteral("\\d+"));
    auto all = digits.allMatches(QStringLiteral("a1b22c333"));
    ASSERT_TRUE(all.hasValue());
    QStringList found;
    for (const auto& m : *all)
        found << m.captured();
    EXPECT_EQ(found, (QStringList{QStringLiteral("1"), QStringLiteral("22"), QStringLiteral("333")}));

    // Empty matches advance instead of looping.
    auto empties = compiled(QStringLiteral("x*")).allMatches(QStringLiteral("ab"));
    ASSERT_TRUE(empties.hasValue());
    EXPECT_EQ(empties->size(), 3);

    EXPECT_TRUE(digits.matchesEntirely(QStringLiteral("123")).value());
    EXPECT_FALSE(digits.matchesEntirely(QStringLiteral("123a")).value());
}

TEST(RegexTest, ExpandsReplacementTemplates)
{
    struct Row {
        const char* name;
        QString pattern;
        QString replacement;
        QString expected;
    };
    // Every row replaces in "ab cd".
    const Row rows[] = {
        {"whole match", QStringLiteral("\\w+"), QStringLiteral("<$0>"), QStringLiteral("<ab> <cd>")},
        {"groups", QStringLiteral("(\\w)(\\w)"), QStringLiteral("$2$1"), QStringLiteral("ba dc")},
        {"$12 with one group is group 1 then 2", QStringLiteral("(\\w)\\w"), QStringLiteral("$12"),
         QStringLiteral("a2 c2")},
        {"$12 with twelve groups is group 12", QStringLiteral("(a)?(a)?(a)?(a)?(a)?(a)?(a)?(a)?(a)?(a)?(a)?(\\w)\\w"),
         QStringLiteral("[$12]"), QStringLiteral("[a] [c]")},
        {"$ naming no group stays", QStringLiteral("(\\w)\\w"), QStringLiteral("$5"), QStringLiteral("$5 $5")},
        {"escaped dollar", QStringLiteral("\\w+"), QStringLiteral("\\$1"), QStringLiteral("$1 $1")},
        {"US$ stays", QStringLiteral("\\w+"), QStringLiteral("US$"), QStringLiteral("US$ US$")},
        {"$ before a letter stays", QStringLiteral("\\w+"), QStringLiteral("$x"), QStringLiteral("$x $x")},
        {"escaped backslash", QStringLiteral("\\w+"), QStringLiteral("\\\\"), QStringLiteral("\\ \\")},
        {"trailing backslash stays", QStringLiteral("\\w+"), QStringLiteral("a\\"), QStringLiteral("a\\ a\\")},
        {"group that did not take part is empty", QStringLiteral("(x)?(\\w+)"), QStringLiteral("[$1$2]"),
         QStringLiteral("[ab] [cd]")},
        {"no match leaves the text", QStringLiteral("z"), QStringLiteral("$0$0"), QStringLiteral("ab cd")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto result = compiled(r.pattern).replaceAll(QStringLiteral("ab cd"), r.replacement);
        ASSERT_TRUE(result.hasValue());
        EXPECT_EQ(*result, r.expected);
    }
}

TEST(RegexTest, ReplacesWithAFunction)
{
    const Regex re = compiled(QStringLiteral("\\d+"));
    auto result = re.replaceAll(QStringLiteral("1 + 22 = 23"),
                                [](const RegexMatch& m) { return QString::number(m.captured().toInt() * 2); });
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(*result, QStringLiteral("2 + 44 = 46"));
}

TEST(RegexTest, EscapedLiteralsMatchThemselvesUnderEveryOption)
{
    const QString literals[] = {
        QStringLiteral("a.b*c+?"),
        QStringLiteral("\\E\\Q(x)\\E"),
        QStringLiteral("[^-]{1,2}|$^"),
        QStringLiteral("# not a comment"),
        u(u"\u3000\u5168\u89D2 \t\n\u2028\u200E"),
        QStringLiteral("\\"),
        QStringLiteral("&&~--::"),
        u(u"\U0001F600\\p{L}"),
    };
    const RegexOptions optionSets[] = {{}, {.caseInsensitive = true, .comments = true}, {.multiline = true, .dotAll = true}};
    for (const auto& literal : literals) {
        for (const auto& options : optionSets) {
            SCOPED_TRACE(literal.toStdString());
            auto re = Regex::compile(Regex::escape(literal), options);
            ASSERT_TRUE(re.hasValue()) << Regex::escape(literal).toStdString();
            const QString text = QStringLiteral("<") + literal + QStringLiteral(">");
            auto m = re->firstMatch(text);
            ASSERT_TRUE(m.hasValue() && m->has_value());
            EXPECT_EQ((*m)->start(), 1);
            EXPECT_EQ((*m)->captured(), literal);
        }
    }
}

TEST(RegexTest, BuiltInCompilesKnownPatterns)
{
    const Regex re = Regex::builtIn(QStringLiteral("[\\u3041-\\u3096]+"));
    EXPECT_EQ(re.pattern(), QStringLiteral("[\\u3041-\\u3096]+"));
    auto m = re.firstMatch(u(u"\u6F22\u3072\u3089"));
    ASSERT_TRUE(m.hasValue() && m->has_value());
    EXPECT_EQ((*m)->captured(), u(u"\u3072\u3089"));
}

#ifdef QT_NO_DEBUG
TEST(RegexTest, BuiltInThatDoesNotCompileNeverMatches)
{
    const Regex re = Regex::builtIn(QStringLiteral("(unclosed"));
    EXPECT_EQ(re.pattern(), QStringLiteral("(unclosed"));
    auto m = re.firstMatch(QStringLiteral("(unclosed"));
    ASSERT_TRUE(m.hasValue());
    EXPECT_FALSE(m->has_value());
    EXPECT_EQ(re.replaceAll(QStringLiteral("abc"), QStringLiteral("x")).value(), QStringLiteral("abc"));
}
#endif

// The one place where a real catastrophic match runs: the point is that the
// engine itself stops, which no virtual clock can show.
TEST(RegexLimitsTest, TimeLimitStopsCatastrophicBacktracking)
{
    const Regex re = compiled(QStringLiteral("(a+)+$"));
    const QString attack = QString(40, u'a') + u'b';
    const auto limit = 100ms;
    const auto started = std::chrono::steady_clock::now();
    auto first = re.firstMatch(attack, 0, {.timeLimit = limit});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(first.hasValue());
    EXPECT_EQ(first.error(), RegexRunError::TimedOut);
    // The limit is time, not a count of engine steps: the run is not cut short…
    EXPECT_GE(elapsed, limit);
    // …and stops soon after (generous slack for a loaded machine; without the
    // limit this runs for ages).
    EXPECT_LT(elapsed, limit + 1s);

    auto all = re.allMatches(attack, {.timeLimit = 50ms});
    ASSERT_FALSE(all.hasValue());
    EXPECT_EQ(all.error(), RegexRunError::TimedOut);
    auto replaced = re.replaceAll(attack, QStringLiteral("x"), {.timeLimit = 50ms});
    ASSERT_FALSE(replaced.hasValue());
    EXPECT_EQ(replaced.error(), RegexRunError::TimedOut);
    auto whole = compiled(QStringLiteral("(a|aa)+")).matchesEntirely(attack, {.timeLimit = 50ms});
    ASSERT_FALSE(whole.hasValue());
    EXPECT_EQ(whole.error(), RegexRunError::TimedOut);
}

TEST(RegexLimitsTest, ALimitLeavesOrdinaryMatchesAlone)
{
    const Regex re = compiled(QStringLiteral("(a+)+$"));
    auto m = re.firstMatch(QStringLiteral("baaa"), 0, {.timeLimit = 1s});
    ASSERT_TRUE(m.hasValue() && m->has_value());
    EXPECT_EQ((*m)->captured(), QStringLiteral("aaa"));
}

// The run would backtrack for ages: the flag, set while it runs, is what ends
// it. (A long scan without backtracking is polled at the same point, shown by
// its time limit below: from another thread its flag could come after a quick
// machine had finished the scan.)
TEST(RegexLimitsTest, CancelFlagStopsARunFromAnotherThread)
{
    const Regex re = compiled(QStringLiteral("(a+)+$"));
    const QString attack = QString(60, u'a') + u'b';
    std::atomic_bool cancel{false};
    std::atomic_bool started{false};
    std::optional<Expected<QList<RegexMatch>, RegexRunError>> result;
    std::thread worker([&] {
        started = true;
        result.emplace(re.allMatches(attack, {.cancel = &cancel}));
    });
    while (!started)
        std::this_thread::yield();
    cancel = true;
    worker.join(); // would hang if the flag were not polled
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->hasValue());
    EXPECT_EQ(result->error(), RegexRunError::Cancelled);
}

TEST(RegexLimitsTest, EngineFailuresAreReportedAsFailed)
{
    // Each "a" leaves a backtracking point until ICU's stack limit gives out.
    auto r = compiled(QStringLiteral("(a|b)*c")).firstMatch(QString(1'000'000, u'a') + u'd');
    ASSERT_FALSE(r.hasValue());
    EXPECT_EQ(r.error(), RegexRunError::Failed);
}

TEST(RegexLimitsTest, AlreadySetCancelFlagStopsAtOnce)
{
    const std::atomic_bool cancel{true};
    auto m = compiled(QStringLiteral("a")).firstMatch(QStringLiteral("a"), 0, {.cancel = &cancel});
    ASSERT_FALSE(m.hasValue());
    EXPECT_EQ(m.error(), RegexRunError::Cancelled);
}

TEST(RegexLimitsTest, TimeLimitStopsALongScan)
{
    auto r = compiled(QStringLiteral("z")).allMatches(QString(5'000'000, u'a'), {.timeLimit = 1ms});
    ASSERT_FALSE(r.hasValue());
    EXPECT_EQ(r.error(), RegexRunError::TimedOut);
}

TEST(RegexConcurrencyTest, OneRegexServesSeveralThreads)
{
    const Regex re = compiled(u(u"(\\p{Han}+)(\\p{Hiragana}*)"));
    const QString text = u(u"\u6F22\u5B57\u3068\u304B\u306A ").repeated(500);
    std::atomic_int wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                auto all = re.allMatches(text);
                if (!all.hasValue() || all->size() != 500 || all->front().captured(2) != u(u"\u3068\u304B\u306A"))
                    ++wrong;
                auto replaced = re.replaceAll(text, QStringLiteral("$2$1"));
                if (!replaced.hasValue() || !replaced->startsWith(u(u"\u3068\u304B\u306A\u6F22\u5B57 ")))
                    ++wrong;
                (void)t;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace veskaro
