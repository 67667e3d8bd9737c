// SPDX-License-Identifier: MIT
// Re-dictation suggestions mined from a history: the window, the similarity
// band, rules already covering a form, dismissed keys, back-and-forth pairs,
// counting, and a ranking that always comes out the same.
#include <gtest/gtest.h>

#include "learning_printers.h"

#include <QThread>

#include "core/dictionary/regex_guard.h"
#include "core/learning/suggestion_engine.h"
#include "support/pending_task.h"
#include "support/wait.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;
using Suggestion = DictionarySuggestion;

// Feeds small hand-made histories to SuggestionEngine and checks which corrections it proposes.
// The helpers place texts on a time line that starts at t0; rerecordSuggestions compares each
// dictation with its next neighbour and turns a small change of wording into a suggestion, unless
// the dictionary or a dismissed key rules it out. Similarity, the plausibility of a rewrite and
// the count of earlier occurrences are also tested on their own, and the background variant is
// held against the direct call.
const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), veskaro::dates::kUtc);
// Same sentence, one word changed: similarity about 0.59.
const QString kWrong = u"来週の月曜日に大阪支店でベスカロの説明会を開きます"_s;
// kWrong has 25 characters and so 24 neighbouring pairs, this text 28 and 27. They share 19, which
// gives 19 / (24 + 27 - 19) = 0.594.
const QString kRight = u"来週の月曜日に大阪支店でVeskaroの説明会を開きます"_s;
// Differs from kRight only in 説明 → 発表, so it yields a second rule when it directly follows kRight.
const QString kMeeting = u"来週の月曜日に大阪支店でVeskaroの発表会を開きます"_s;
const QString kOtherWrong = u"明後日は名古屋の工場でオルベンデの新製品を発表します"_s;
const QString kOtherRight = u"明後日は名古屋の工場で尾瑠弁電の新製品を発表します"_s;

// The id is the time down to the millisecond plus the suffix; records at the same moment need
// different suffixes to have distinct ids and a defined order.
HistoryRecord record(double seconds, const QString& text, bool isSnippet = false, const QString& suffix = {})
{
    const QDateTime date = t0.addMSecs(qint64(seconds * 1000));
    return HistoryRecord{date, date.toString(u"yyyyMMdd-HHmmsszzz"_s) + suffix, std::nullopt, text, isSnippet};
}

Suggestion::Kind rule(const QString& wrong, const QString& right)
{
    return Suggestion::Rule{wrong, right};
}

UserDictionary::Rule dictionaryRule(const QString& pattern, const QString& replacement, bool enabled)
{
    UserDictionary::Rule r;
    r.pattern = pattern;
    r.replacement = replacement;
    r.enabled = enabled;
    return r;
}

TEST(SuggestionEngineTest, ProposesRulesFromReDictations)
{
    VirtualClock clock;
    RegexGuard guard{clock};
    const SuggestionEngine::Options options;
    const Suggestion::Kind katakana = rule(u"ベスカロ"_s, u"Veskaro"_s);
    const Suggestion::Kind meeting = rule(u"説明"_s, u"発表"_s); // ICU splits 説明|会
    const Suggestion::Kind kanji = rule(u"オルベンデ"_s, u"尾瑠弁電"_s);
    const QString example = kWrong + u" → "_s + kRight.left(40);
    struct Row {
        const char* name;
        QList<HistoryRecord> records = {};
        QList<UserDictionary::Rule> rules = {};
        QSet<QString> dismissed = {};
        // kind, occurrences, examples held
        QList<std::tuple<Suggestion::Kind, int, int>> expected = {};
        int maxSuggestions = 40;
    };
    // The window is 90 s, its end included. Records are ordered by time first and by id where
    // times are equal: in the row on equal scores and dates, "-a" (kRight) comes before "-b"
    // (kMeeting), so the pairs are kWrong → kRight and kRight → kMeeting, both last seen at 5 s.
    // Key order then puts ベスカロ (U+30D9) before 説明 (U+8AAC). In the back-and-forth row each
    // direction occurs once, and neither is proposed.
    const Row rows[] = {
        {.name = "exactly the window apart, any input order",
         .records = {record(90, kRight), record(0, kWrong)}, .expected = {{katakana, 1, 1}}},
        {.name = "a millisecond too late", .records = {record(0, kWrong), record(90.001, kRight)}, .expected = {}},
        {.name = "identical dictations", .records = {record(0, kWrong), record(5, kWrong)}, .expected = {}},
        {.name = "a snippet in between does not separate them",
         .records = {record(0, kWrong), record(3, u"署名"_s, true), record(6, kRight)}, .expected = {{katakana, 1, 1}}},
        {.name = "only neighbours are compared",
         .records = {record(0, kWrong), record(5, u"まったく別の文章です"_s), record(10, kRight)}, .expected = {}},
        {.name = "a rule already changes the wrong form",
         .records = {record(0, kWrong), record(5, kRight)},
         .rules = {dictionaryRule(u"ベスカ"_s, u"ベスカ"_s + u"!"_s, true)}, .expected = {}},
        {.name = "a disabled rule does not count",
         .records = {record(0, kWrong), record(5, kRight)},
         .rules = {dictionaryRule(u"ベスカ"_s, u"x"_s, false)}, .expected = {{katakana, 1, 1}}},
        {.name = "a dismissed key is never proposed",
         .records = {record(0, kWrong), record(5, kRight)},
         .dismissed = {Suggestion::makeKey(katakana)}, .expected = {}},
        {.name = "back and forth between two forms",
         .records = {record(0, kWrong), record(5, kRight), record(1000, kRight), record(1005, kWrong)},
         .expected = {}},
        {.name = "four sightings, three examples; the more frequent first",
         .records = {record(0, kWrong), record(5, kRight), record(1000, kWrong), record(1005, kRight),
                     record(2000, kWrong), record(2005, kRight), record(3000, kWrong), record(3005, kRight),
                     record(9000, kOtherWrong), record(9005, kOtherRight)},
         .expected = {{katakana, 4, 3}, {kanji, 1, 1}}},
        {.name = "equal scores: the more recent first",
         .records = {record(0, kOtherWrong), record(5, kOtherRight), record(1000, kWrong), record(1005, kRight)},
         .expected = {{katakana, 1, 1}, {kanji, 1, 1}}},
        {.name = "equal scores and dates: key order decides",
         .records = {record(5, kMeeting, false, u"-b"_s), record(0, kWrong), record(5, kRight, false, u"-a"_s)},
         .expected = {{katakana, 1, 1}, {meeting, 1, 1}}},
        {.name = "no more than asked for",
         .records = {record(0, kOtherWrong), record(5, kOtherRight), record(1000, kWrong), record(1005, kRight)},
         .expected = {{katakana, 1, 1}}, .maxSuggestions = 1},
        {.name = "a right form too much longer",
         .records = {record(0, kWrong), record(5, u"来週の月曜日に大阪支店でVeskaro音声入力の説明会を開きます"_s)},
         .expected = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UserDictionary::File dictionary = UserDictionary::File::empty();
        // A rule blocks a proposal as soon as it changes the wrong form, whatever it makes of it:
        // ベスカ → ベスカ! is enough to drop ベスカロ → Veskaro.
        dictionary.rules = row.rules;
        SuggestionEngine::Options o = options;
        o.maxSuggestions = row.maxSuggestions;
        const auto found = SuggestionEngine::rerecordSuggestions(row.records, dictionary, row.dismissed, o, guard);
        // A failure here leaves the whole test, which keeps expected[k] in range below but also
        // skips the remaining rows.
        ASSERT_EQ(found.size(), row.expected.size());
        for (qsizetype k = 0; k < found.size(); ++k) {
            const auto& [kind, occurrences, examples] = row.expected[k];
            EXPECT_EQ(found[k].kind, kind);
            EXPECT_EQ(found[k].occurrences, occurrences);
            // Each sighting adds 1 to the score, while the examples stop at three: four sightings
            // give 4.0 and three examples.
            EXPECT_EQ(found[k].score, double(occurrences));
            EXPECT_EQ(found[k].examples.size(), examples);
        }
    }

    // What one suggestion holds.
    const auto one = SuggestionEngine::rerecordSuggestions({record(0, kWrong), record(5, kRight)},
                                                           UserDictionary::File::empty(), {}, options, guard);
    ASSERT_EQ(one.size(), 1);
    // A single sighting already spans both dictations: first seen when the wrong form was spoken,
    // last seen with the right one 5 s later.
    EXPECT_EQ(one[0].firstSeen, t0);
    EXPECT_EQ(one[0].lastSeen, t0.addSecs(5));
    EXPECT_EQ(one[0].examples, QStringList{example});
    // Dismissed suggestions are matched by this text, so a change to its format would make keys
    // made earlier stop matching.
    EXPECT_EQ(one[0].key(), u"rule\tベスカロ\tVeskaro"_s);
    EXPECT_EQ(Suggestion::makeKey(Suggestion::Hint{u"語"_s}), u"hint\t語"_s);
}

TEST(SuggestionEngineTest, MinesALongHistoryOffTheCallingThread)
{
    VirtualClock clock;
    RegexGuard guard{clock};
    QList<HistoryRecord> records;
    for (int k = 0; k < 200; ++k) {
        // Pairs start 1000 s apart, leaving 995 s between one kRight and the next kWrong. That is
        // outside the 90 s window, so no reverse pair arises to cancel the rule, and all 200
        // sightings count in one direction.
        records.append(record(k * 1000.0, kWrong));
        records.append(record(k * 1000.0 + 5, kRight));
    }
    const auto expected = SuggestionEngine::rerecordSuggestions(records, UserDictionary::File::empty(), {}, {}, guard);
    testing::Pending<QList<Suggestion>> task(SuggestionEngine::rerecordSuggestionsInBackground(
        records, UserDictionary::File::empty(), {}, SuggestionEngine::Options{}, guard));
    ASSERT_TRUE(testing::waitFor([&] { return task.done(); }));
    EXPECT_EQ(task.result(), expected);
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(expected[0].occurrences, 200);
}

// Similarity is the number of shared neighbouring pairs divided by the number of distinct pairs in
// both texts together. abcde and abcxe share ab and bc out of ab, bc, cd, de, cx, xe: 2 / 6.
TEST(SuggestionEngineTest, MeasuresSimilarityByCharacterBigrams)
{
    struct Row {
        const char* name;
        QString a;
        QString b;
        double expected;
    };
    // Texts too short to form a pair still need a defined result: two empty ones count as equal,
    // one empty one as unrelated.
    const Row rows[] = {
        {.name = "both empty", .a = QString(), .b = QString(), .expected = 1.0},
        {.name = "one empty", .a = u"a"_s, .b = QString(), .expected = 0.0},
        {.name = "one character and two starting with it", .a = u"あ"_s, .b = u"あい"_s, .expected = 0.0},
        {.name = "five characters, the fourth differs", .a = u"abcde"_s, .b = u"abcxe"_s, .expected = 2.0 / 6.0},
        {.name = "twenty characters, one inner differs", .a = u"abcdefghijklmnopqrst"_s,
         .b = u"abcdefghiXklmnopqrst"_s, .expected = 17.0 / 21.0},
        {.name = "an emoji sequence is one character", .a = u"👍🏽"_s, .b = u"👍🏽"_s, .expected = 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(SuggestionEngine::similarity(row.a, row.b), row.expected);
    }
}

TEST(SuggestionEngineTest, JudgesPlausibleRewrites)
{
    SuggestionEngine::Options options;
    struct Row {
        const char* name;
        QString wrong;
        QString right;
        bool expected;
    };
    // In the row with thirteen characters the other side has twelve, so the difference in length
    // is only one and the refusal comes from the length itself. The last row grows from one
    // character to six, which is already too much.
    const Row rows[] = {
        {.name = "a word fix", .wrong = u"会議質"_s, .right = u"会議室"_s, .expected = true},
        {.name = "line feed", .wrong = u"a\nb"_s, .right = u"c"_s, .expected = false},
        {.name = "contains", .wrong = u"会議"_s, .right = u"会議室"_s, .expected = false},
        {.name = "only punctuation differs", .wrong = u"はい、です"_s, .right = u"はい。です"_s, .expected = false},
        {.name = "thirteen characters", .wrong = QString(13, u'あ'), .right = u"い"_s.repeated(12), .expected = false},
        {.name = "five longer", .wrong = u"あ"_s, .right = u"いいいいいい"_s, .expected = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SuggestionEngine::isPlausibleRewrite(row.wrong, row.right, options), row.expected);
    }
}

TEST(SuggestionEngineTest, CountsPastOccurrencesInRawTexts)
{
    QList<HistoryRecord> records{record(10, u"x"_s), record(0, u"y"_s), record(20, u"z"_s)};
    // The search word is put into raw only; the visible texts x, y and z do not contain it, so a
    // search of those would count nothing.
    records[0].raw = u"ベスカロを起動"_s;
    records[1].raw = QString(70, u'a') + u"ベスカロ"_s;
    // The limit of 1 caps the examples, not the count: both matches are counted and both dates
    // enter the range.
    const auto past = SuggestionEngine::pastOccurrences(u"ベスカロ"_s, records, 1);
    EXPECT_EQ(past.count, 2);
    EXPECT_EQ(past.firstSeen, t0);
    EXPECT_EQ(past.lastSeen, t0.addSecs(10));
    EXPECT_EQ(past.examples, QStringList{u"ベスカロを起動"_s});
    // An empty word would be found in any text, so it has to count as no occurrence at all.
    const auto none = SuggestionEngine::pastOccurrences(QString(), records, 3);
    EXPECT_EQ(none.count, 0);
    EXPECT_FALSE(none.firstSeen);
}

} // namespace
} // namespace veskaro
