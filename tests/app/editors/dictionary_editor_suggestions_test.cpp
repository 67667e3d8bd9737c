// SPDX-License-Identifier: MIT
// The dictionary window's suggestions on the model: a scan of a real history
// folder off the main thread, accepting (a rule added and saved at once, or
// nothing when the rule exists), dismissing for good, the flags that make the
// tab scan again, and the evidence line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/editors/dictionary_editor_model.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/history_sidecar.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;
using Rule = UserDictionary::Rule;
using Suggestion = DictionarySuggestion;

// The fixture joins a DictionaryEditorModel to a virtual clock and to a dictionary file and
// history folder inside a temporary directory. A test writes history entries, starts a scan with
// loadSuggestions(), waits for loading() to turn false and only then reads list(). Accepting goes
// through the model because it adds a rule row, while dismissing goes straight to suggestions().
// The scan ends in real time, so waits use testing::waitFor and not the virtual clock, which only
// supplies dates here. The last test needs no model and checks the evidence text on suggestions
// built by hand.
const QString kWrong = u"来週の月曜日に大阪支店でベスカロの説明会を開きます"_s;
const QString kRight = u"来週の月曜日に大阪支店でVeskaroの説明会を開きます"_s;

// A file that cannot be opened gives the same empty bytes as an empty file.
QByteArray bytesAt(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a rule suggestion without a scan. The occurrence count and dates keep their defaults, so
// a test that reads them must set them itself.
Suggestion ruleSuggestion(const QString& wrong, const QString& right)
{
    Suggestion s;
    s.kind = Suggestion::Rule{wrong, right};
    return s;
}

class DictionaryEditorSuggestionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This path does not depend on the fixture's temporary directory, so a dismissal saved by
        // one test would otherwise hide the same pair in the next.
        QFile::remove(DismissedSuggestions::filePath());
        ASSERT_TRUE(dictionary.save(UserDictionary::File{{}, QStringList(), std::nullopt}));
    }
    std::unique_ptr<DictionaryEditorModel> open()
    {
        // The model is handed out by pointer so that a test can destroy it early. Otherwise it is
        // a local of the test body and is gone before the fixture members it was built from.
        auto model = std::make_unique<DictionaryEditorModel>(clock, dictionary, guard,
                                                             DictionaryEditorModel::Sources{.historyFolder = historyFolder});
        // Loading fills the rows but starts no scan: loaded() is still false after this.
        model->load();
        return model;
    }
    void writeHistory(const QDateTime& at, const QString& text)
    {
        // Both text arguments are the same, so the correction shows only between two entries and
        // not inside one.
        testing::writeHistorySidecar(historyFolder, at, text, text);
    }
    // Two entries 20 seconds apart, such as 09:00:00 and 09:00:20, whose sentences differ only in
    // ベスカロ against Veskaro. One call stands for one correction.
    void writeReDictation(const QDateTime& at)
    {
        writeHistory(at, kWrong);
        writeHistory(at.addSecs(20), kRight);
    }
    // loading() is already true when loadSuggestions() returns, so the wait cannot end before the
    // scan has begun. False means that the wait ran out.
    bool scan(DictionaryEditorModel& model)
    {
        model.loadSuggestions();
        return testing::waitFor([&] { return !model.suggestions().loading(); });
    }

    // The order of these members matters, as each is initialised from earlier ones: the history
    // folder and the dictionary path need dir, the guard needs the clock, and the dictionary needs
    // the defaults, clock and notifications.
    QTemporaryDir dir;
    QString historyFolder = dir.path() + u"/history"_s;
    // Later than the history dates used below, so the date in an accepted rule's comment can be
    // told from the date of the dictation.
    VirtualClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0))};
    RegexGuard guard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    UserDictionary dictionary{dir.path() + u"/dictionary.json"_s, defaults, clock, notifications};
};

TEST_F(DictionaryEditorSuggestionsTest, AScanFindsReDictationsAndAnEmptyHistoryFindsNothing)
{
    auto empty = open();
    EXPECT_FALSE(empty->suggestions().loaded());
    ASSERT_TRUE(scan(*empty));
    // A scan that finds nothing still counts as loaded, which is how an empty result differs from
    // no scan yet.
    EXPECT_TRUE(empty->suggestions().loaded());
    EXPECT_TRUE(empty->suggestions().list().isEmpty());

    // The same pair is corrected on two days. The scan folds both into one suggestion with a count
    // of 2 and the period 3/1 to 3/3.
    writeReDictation(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    writeReDictation(QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
    auto model = open();
    model->loadSuggestions();
    EXPECT_TRUE(model->suggestions().loading());
    model->loadSuggestions(); // ignored while one runs
    ASSERT_TRUE(testing::waitFor([&] { return !model->suggestions().loading(); }));
    ASSERT_EQ(model->suggestions().list().size(), 1);
    const Suggestion found = model->suggestions().list()[0];
    // Only the word that differs becomes the rule, not the whole sentence.
    EXPECT_EQ(found.kind, Suggestion::Kind(Suggestion::Rule{u"ベスカロ"_s, u"Veskaro"_s}));
    EXPECT_EQ(DictionarySuggestions::evidenceText(found), u"言い直しを 2 回検出・3/1\u301C3/3"_s);

    // A row change makes the tab scan again when it is shown; a reload empties the list.
    model->appendWord(model->newWord(u"腎盂腎炎"_s, QString()));
    // The row change clears the loaded flag but keeps the old list, so there is still something to
    // show until the next scan.
    EXPECT_FALSE(model->suggestions().loaded());
    EXPECT_EQ(model->suggestions().list().size(), 1);
    model->load();
    EXPECT_TRUE(model->suggestions().list().isEmpty());
}

TEST_F(DictionaryEditorSuggestionsTest, AcceptingAddsOneSavedRuleUnlessAPlainRuleAlreadyHasThePattern)
{
    auto model = open();
    Suggestion hint;
    hint.kind = Suggestion::Hint{u"腎盂腎炎"_s};
    const Suggestion pair = ruleSuggestion(u"ベスカロ"_s, u"Veskaro"_s);
    writeReDictation(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    ASSERT_TRUE(scan(*model));
    ASSERT_EQ(model->suggestions().list().size(), 1);

    model->acceptSuggestion(hint);
    EXPECT_EQ(model->suggestions().list().size(), 1) << "a hint changes nothing";
    EXPECT_TRUE(model->rules().isEmpty());

    // The suggestion comes from the scan here, so the test covers the whole way from history entry
    // to saved rule.
    model->acceptSuggestion(model->suggestions().list()[0]);
    EXPECT_TRUE(model->suggestions().list().isEmpty());
    ASSERT_EQ(model->rules().size(), 1);
    const auto& row = model->rules().last();
    EXPECT_EQ(row.pattern, u"ベスカロ"_s);
    EXPECT_EQ(row.replacement, u"Veskaro"_s);
    EXPECT_FALSE(row.isRegex);
    EXPECT_TRUE(row.enabled);
    EXPECT_TRUE(row.group.isEmpty());
    // The date is the virtual clock's day of acceptance, not 2026-03-01, when the words were
    // dictated.
    EXPECT_EQ(row.comment, std::optional<QString>(u"履歴から 2026-03-10"_s));
    // Saved without waiting for the autosave.
    ASSERT_EQ(dictionary.load().rules.size(), 1);
    EXPECT_EQ(dictionary.load().rules[0].comment, std::optional<QString>(u"履歴から 2026-03-10"_s));
    // The test never advances the clock, and the model has nothing left to save: accepting wrote
    // the file itself.
    EXPECT_FALSE(model->autosave().isDirty());

    // The pattern is a plain rule already: gone from the list, nothing added.
    const QByteArray before = bytesAt(dictionary.storePath());
    // The replacement differs on purpose (VESKARO against Veskaro). The pattern alone decides
    // whether a rule exists, and the existing replacement is kept.
    model->acceptSuggestion(ruleSuggestion(u"ベスカロ"_s, u"VESKARO"_s));
    EXPECT_EQ(model->rules().size(), 1);
    // Comparing bytes also catches a changed comment or date, which the row count would miss.
    EXPECT_EQ(bytesAt(dictionary.storePath()), before);

    // Only a regular-expression rule has the text: the plain rule is added.
    auto regexRow = model->newRule(u"オルベンデ"_s, u"尾瑠弁電"_s, /*isRegex=*/true);
    model->appendRule(regexRow);
    model->acceptSuggestion(ruleSuggestion(u"オルベンデ"_s, u"尾瑠弁電"_s));
    // Three rows: the accepted ベスカロ rule, the regular-expression rule and the new plain rule with
    // the same text.
    EXPECT_EQ(model->rules().size(), 3);
}

TEST_F(DictionaryEditorSuggestionsTest, ADismissedSuggestionStaysAwayAfterARescan)
{
    writeReDictation(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    auto model = open();
    ASSERT_TRUE(scan(*model));
    ASSERT_EQ(model->suggestions().list().size(), 1);
    const Suggestion found = model->suggestions().list()[0];
    model->suggestions().dismiss(found);
    EXPECT_TRUE(model->suggestions().list().isEmpty());
    // A new DismissedSuggestions object does the reading, so the key must have reached the stored
    // file and not just the model's memory.
    EXPECT_TRUE(DismissedSuggestions(clock).load().contains(found.key()));
    // The history entries are still there and would give the pair again. The stored key is what
    // keeps it out.
    ASSERT_TRUE(scan(*model));
    EXPECT_TRUE(model->suggestions().list().isEmpty());
}

TEST_F(DictionaryEditorSuggestionsTest, AScanEndsHarmlesslyAfterAReloadOrWithTheWindowGone)
{
    writeReDictation(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    auto model = open();
    model->loadSuggestions();
    model->load(); // started before the reload: still fills the list
    ASSERT_TRUE(testing::waitFor([&] { return !model->suggestions().loading(); }));
    // load() empties a finished list, as the first test shows, but it does not cancel a running
    // scan, whose result arrives afterwards.
    EXPECT_EQ(model->suggestions().list().size(), 1);
    EXPECT_TRUE(model->suggestions().loaded());

    auto closing = open();
    closing->loadSuggestions();
    closing.reset();
    // The condition is never true, so this waits out its whole limit and its result is ignored.
    // The test passes if the late end of the scan does no harm.
    testing::waitFor([] { return false; }, 300); // the scan's end finds no model
}

TEST(DictionaryEditorEvidenceTest, NamesOneDateOrThePeriod)
{
    // The dates are compared by day and not by time: 09:00 and 18:00 on 5/3 give one date, while
    // 5/1 and 5/3 give a period.
    struct Row {
        const char* name;
        int occurrences;
        QDateTime first;
        QDateTime last;
        QString expected;
    } rows[] = {
        {"seen once", 1, QDateTime(QDate(2026, 5, 3), QTime(9, 0)), QDateTime(QDate(2026, 5, 3), QTime(9, 0)),
         u"言い直しを 1 回検出・5/3"_s},
        {"several times on one day", 4, QDateTime(QDate(2026, 5, 3), QTime(9, 0)),
         QDateTime(QDate(2026, 5, 3), QTime(18, 0)), u"言い直しを 4 回検出・5/3"_s},
        {"over three days", 3, QDateTime(QDate(2026, 5, 1), QTime(9, 0)), QDateTime(QDate(2026, 5, 3), QTime(9, 0)),
         u"言い直しを 3 回検出・5/1\u301C5/3"_s},
        {"no leading zeros", 2, QDateTime(QDate(2026, 1, 9), QTime(9, 0)), QDateTime(QDate(2026, 12, 10), QTime(9, 0)),
         u"言い直しを 2 回検出・1/9\u301C12/10"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The words a and b do not appear in the expected texts, which depend only on the count
        // and the two dates.
        Suggestion s = ruleSuggestion(u"a"_s, u"b"_s);
        s.occurrences = row.occurrences;
        s.firstSeen = row.first;
        s.lastSeen = row.last;
        EXPECT_EQ(DictionarySuggestions::evidenceText(s), row.expected);
    }
}

} // namespace
} // namespace veskaro
