// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "app/editors/dictionary_editor_model.h"
#include "app/editors/editor_autosave.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/files.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Rule = UserDictionary::Rule;
using Hint = UserDictionary::Hint;
using File = UserDictionary::File;
using RuleRow = DictionaryEditorModel::RuleRow;

// A fixed UTC date for rules that were dated before the test began. Tests tell a date that was
// kept from a fresh stamp by comparing with this one and with clock.now(), so the two have to
// differ.
const QDateTime kOld(QDate(2025, 6, 1), QTime(12, 0), veskaro::dates::kUtc);

// Sets the pattern, the replacement and, as the last field, the update time. The four optional
// fields between them stay nullopt, which means absent from the file rather than set to a default.
Rule rule(const QString& pattern, const QString& replacement, std::optional<QDateTime> at = std::nullopt)
{
    return Rule{pattern, replacement, std::nullopt, std::nullopt, std::nullopt, std::nullopt, at};
}

// The standard dictionary file of the test's private home, written afresh for each test.
class DictionaryEditorModelTest : public ::testing::Test {
protected:
    // Both removals are needed: some tests put a directory at the file's path to make writes fail,
    // and QFile::remove does not delete a directory. The kept copies beside the file are not
    // cleared here, so tests that count them clear them first.
    void SetUp() override
    {
        QDir().mkpath(UserDictionary::directoryPath());
        QFile::remove(UserDictionary::filePath());
        QDir(UserDictionary::filePath()).removeRecursively();
    }

    // ASSERT_TRUE in a helper leaves the helper alone, not the test that called it: after a failed
    // save the test is marked failed but runs on. The tests store before they open a model, so no
    // editor hears this save.
    void store(const File& file) { ASSERT_TRUE(dictionary.save(file)); }
    // Compares at the level of bytes, so a rewrite that decodes to the same rules in another
    // layout is noticed too. A file that cannot be opened gives an empty array, the same as an
    // empty file.
    QByteArray bytesOnDisk() const
    {
        QFile f(UserDictionary::filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Loading takes the rows and the file as opened, which revert goes back to; freezing then
    // fixes the newest-first order these rows are shown in. Without a call to writeInBackground
    // the saves finish inside clock.advance or flush, so the tests here can look at the file
    // straight afterwards without waiting.
    std::unique_ptr<DictionaryEditorModel> open()
    {
        auto model = std::make_unique<DictionaryEditorModel>(clock, dictionary, guard);
        model->load();
        model->freezeNewestFirstOrder();
        return model;
    }
    // Returns the first row with this pattern. A miss fails the test but does not stop it, so
    // there must still be a row to refer to: the static empty one, which outlives the call.
    const RuleRow& ruleNamed(const DictionaryEditorModel& model, const QString& pattern)
    {
        for (const RuleRow& row : model.rules())
            if (row.pattern == pattern)
                return row;
        ADD_FAILURE() << "no rule " << pattern.toStdString();
        static RuleRow none;
        return none;
    }

    // The order of these members matters: the guard and the dictionary take references to the ones
    // above them, and members are built from top to bottom and destroyed in reverse. Time moves
    // when a test calls advance, so the delayed saves run at exact, repeatable moments. Models are
    // locals of the tests and are gone before any of this.
    VirtualClock clock;
    RegexGuard guard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    UserDictionary dictionary{UserDictionary::filePath(), defaults, clock, notifications};
};

// --- Autosave ---

TEST_F(DictionaryEditorModelTest, OpeningWritesNothingAndABurstOfEditsIsWrittenOnceHalfASecondAfterTheLast)
{
    // The context word makes this a file that the window would write in another form, as hints, so
    // a needless save after opening would show up in the bytes.
    store(File{{rule(QStringLiteral("べすかろ"), QStringLiteral("Veskaro"), kOld)}, QStringList{QStringLiteral("社名")},
               std::nullopt});
    const QByteArray asStored = bytesOnDisk();
    auto model = open();
    // Two seconds is well past the half-second save delay, so a save scheduled by the load would
    // have been written by now.
    clock.advance(2s);
    EXPECT_EQ(bytesOnDisk(), asStored) << "a load is not a change";
    EXPECT_FALSE(model->autosave().isDirty());

    RuleRow row = model->rules().first();
    // The edits fall at 0, 300 and 600 ms and the checks at 300, 600 and 900 ms. Each edit has to
    // restart the half-second delay: counted from the first edit, the save would run at 500 ms and
    // the check at 600 ms would find it.
    for (const QString& typed : {QStringLiteral("V"), QStringLiteral("Ve"), QStringLiteral("Ves")}) {
        row.replacement = typed;
        model->updateRule(row);
        clock.advance(300ms);
        EXPECT_EQ(bytesOnDisk(), asStored) << "written before the typing paused";
    }
    // The last edit was made at 600 ms, so its save is due at 1100 ms, exactly where this step
    // from 900 ms arrives.
    clock.advance(200ms);
    EXPECT_EQ(dictionary.load().rules.first().replacement, QStringLiteral("Ves"));
    EXPECT_FALSE(model->autosave().isDirty());
    ASSERT_TRUE(model->autosave().lastSaved().has_value());
    // The equality is exact because the clock stops at the very moment the save ran.
    EXPECT_EQ(*model->autosave().lastSaved(), clock.now());
    EXPECT_TRUE(model->autosave().statusText().startsWith(QStringLiteral("✓ 保存済み ")));
}

// The footer's time is in the program's language, whatever the system's
// locale: no "9:05:09 PM" under an English or C locale.
TEST(EditorAutosaveTest, TheSavedTimeIsJapaneseUnderAnyLocale)
{
    // A default-constructed QLocale copies the current default. The default belongs to the whole
    // process, so it has to be put back at the end or later tests would run under the last locale
    // of the loop.
    const QLocale previous;
    // Built in local time, so the expected hour is the same in whatever time zone the test runs.
    const QDateTime at = QDateTime(QDate(2025, 2, 3), QTime(21, 5, 9)); // local time
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c(),
                                  QLocale(QLocale::Japanese, QLocale::Japan)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        EXPECT_EQ(EditorAutosave::timeOfDay(at), u"21:05:09"_s);
    }
    QLocale::setDefault(previous);
}

// The clock is not moved between the edit and the check, so the flush is what wrote the file. The
// flush also has to cancel the scheduled save.
TEST_F(DictionaryEditorModelTest, FlushWritesAPendingEditAtOnceAndTheTimerThenWritesNothingMore)
{
    store(File{{rule(QStringLiteral("a"), QStringLiteral("b"))}, std::nullopt, std::nullopt});
    auto model = open();
    // The spaces around the word and the line break after the reading check that a hint reaches
    // the file trimmed. Rule patterns are treated differently and keep their spaces.
    model->appendWord(model->newWord(QStringLiteral(" 腎盂腎炎 "), QStringLiteral("じんうじんえん\n")));
    model->flush();
    const File saved = dictionary.load();
    ASSERT_TRUE(saved.hints.has_value());
    ASSERT_EQ(saved.hints->size(), 1);
    EXPECT_EQ(saved.hints->first().word, QStringLiteral("腎盂腎炎"));
    EXPECT_EQ(saved.hints->first().reading, QStringLiteral("じんうじんえん"));
    // An empty schedule shows that the timer itself is gone, which is stronger than seeing that a
    // late save changed nothing.
    EXPECT_EQ(clock.pendingCount(), 0);
}

// The failed save has to leave three things as they were, the row, the dirty mark and the missing
// save time, because the retry in flush writes from the rows held in the window.
TEST_F(DictionaryEditorModelTest, AFailedWriteIsShownKeepsTheEditsAndTheDirtyMarkAndIsRetried)
{
    store(File{{rule(QStringLiteral("a"), QStringLiteral("b"))}, std::nullopt, std::nullopt});
    auto model = open();
    // A store that can no longer be read is never overwritten: the write fails.
    ASSERT_TRUE(QFile::remove(UserDictionary::filePath()));
    // A directory at the file's path can neither be read as a file nor replaced by one, so the
    // write fails whatever the permissions of the user running the test.
    ASSERT_TRUE(QDir().mkdir(UserDictionary::filePath()));

    model->appendRule(model->newRule(QStringLiteral("x"), QStringLiteral("y"), false));
    // 600 ms is past the 500 ms delay, so the autosave has already tried and failed when the
    // checks run.
    clock.advance(600ms);
    EXPECT_TRUE(model->autosave().isDirty());
    EXPECT_FALSE(model->autosave().lastSaved().has_value());
    EXPECT_TRUE(model->autosave().failure().has_value());
    EXPECT_TRUE(model->autosave().statusText().contains(QStringLiteral("保存できませんでした")));
    EXPECT_FALSE(model->autosave().statusText().contains(QStringLiteral("保存済み")));
    EXPECT_EQ(model->rules().size(), 2);

    ASSERT_TRUE(QDir(UserDictionary::filePath()).removeRecursively());
    // The path is empty now, so the file is created anew from the window's rows: the stored rule
    // and the one whose save failed, two in all.
    model->flush(); // closing the window tries again
    EXPECT_FALSE(model->autosave().isDirty());
    EXPECT_FALSE(model->autosave().failure().has_value());
    EXPECT_EQ(dictionary.load().rules.size(), 2);
}

// A revert that cannot write the file back changes nothing in the window:
// the rows and the unsaved edit stay, the footer says the revert failed
// (never "saved", never a retry that will not come), and the file as opened
// is kept, so a second try once the disk allows it still goes back to it.
TEST_F(DictionaryEditorModelTest, ARevertThatCannotWriteKeepsTheRowsAndTheFileAsOpenedForAnotherTry)
{
    const File opened{{rule(QStringLiteral("a"), QStringLiteral("b"))}, std::nullopt, std::nullopt};
    store(opened);
    auto model = open();
    model->appendRule(model->newRule(QStringLiteral("x"), QStringLiteral("y"), false));
    // Lets the first added rule be saved, so the file differs from the one opened and the revert
    // has something to write back. It also gives the footer an earlier success, which must not
    // show through after the failed revert.
    clock.advance(600ms);
    ASSERT_TRUE(model->autosave().lastSaved().has_value());
    model->appendRule(model->newRule(QStringLiteral("z"), QStringLiteral("w"), false)); // not saved yet
    // The file as opened can no longer be written back.
    ASSERT_TRUE(QFile::remove(UserDictionary::filePath()));
    ASSERT_TRUE(QDir().mkdir(UserDictionary::filePath()));

    model->revert();
    const QString footer = model->autosave().statusText();
    EXPECT_TRUE(footer.startsWith(QStringLiteral("⚠ 開いた時点に戻せませんでした（"))) << footer.toStdString();
    EXPECT_FALSE(footer.contains(QStringLiteral("保存済み")));
    EXPECT_FALSE(footer.contains(QStringLiteral("もう一度保存します")));
    // The three rows are the stored one, the saved addition and the addition still pending.
    EXPECT_EQ(model->rules().size(), 3) << "the rows shown stay";
    EXPECT_EQ(model->snapshot(), std::optional<File>(opened));
    EXPECT_TRUE(model->autosave().isDirty()) << "the edit not yet written is still unsaved";

    // Once the directory is gone the same call succeeds. That works because the failed attempt did
    // not give up the file as opened.
    ASSERT_TRUE(QDir(UserDictionary::filePath()).removeRecursively());
    model->revert();
    EXPECT_EQ(dictionary.load(), opened);
    EXPECT_EQ(model->rules().size(), 1);
    EXPECT_FALSE(model->autosave().isDirty());
    EXPECT_TRUE(model->autosave().statusText().startsWith(QStringLiteral("✓ 保存済み ")));
    // Longer than the save delay, so a timer left over from the dropped edit would have fired and
    // written its row.
    clock.advance(1s);
    EXPECT_EQ(dictionary.load(), opened) << "the dropped edit is not written later";
}

// The clock belongs to the fixture and outlives the model, so a callback it still holds must not
// reach into the destroyed object. The unchanged bytes also show that destroying a model does not
// save: a pending edit is lost unless flush is called first.
TEST_F(DictionaryEditorModelTest, ASaveTimerThatOutlivesItsModelDoesNothing)
{
    store(File{{rule(QStringLiteral("a"), QStringLiteral("b"))}, std::nullopt, std::nullopt});
    const QByteArray asStored = bytesOnDisk();
    {
        auto model = open();
        model->appendRule(model->newRule(QStringLiteral("x"), QStringLiteral("y"), false));
    }
    clock.advance(1s);
    EXPECT_EQ(bytesOnDisk(), asStored);
}

// --- Update times ---

TEST_F(DictionaryEditorModelTest, OnlyARealChangeOfContentMovesARowsUpdateTime)
{
    // The flag stamped tells whether the saved rule should carry the clock's time or keep kOld.
    struct Case {
        const char* name;
        std::function<void(RuleRow&)> edit;
        bool stamped;
    };
    // Switching a rule off changes whether it is used, not what it says, so its date stays. The
    // restored text ends equal to what was stored, so it counts as no change although the row was
    // updated twice.
    const Case cases[] = {
        {"switching off", [](RuleRow& r) { r.enabled = false; }, false},
        {"text restored before the save", [](RuleRow& r) { r.replacement = QStringLiteral("b"); }, false},
        {"group", [](RuleRow& r) { r.group = QStringLiteral("社名"); }, true},
        {"comment", [](RuleRow& r) { r.comment = QStringLiteral("メモ"); }, true},
        {"pattern", [](RuleRow& r) { r.pattern = QStringLiteral("aa"); }, true},
        {"regular expression", [](RuleRow& r) { r.isRegex = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(File{{rule(QStringLiteral("a"), QStringLiteral("b"), kOld)}, std::nullopt, std::nullopt});
        auto model = open();
        RuleRow row = model->rules().first();
        // This case needs a step in between: the text goes from b to bb here and back to b in the
        // edit below. The date may stay only if the row is compared with its stored content and
        // not with the previous update.
        if (std::string(c.name) == "text restored before the save") {
            row.replacement = QStringLiteral("bb");
            model->updateRule(row);
        }
        c.edit(row);
        model->updateRule(row);
        model->flush();
        const Rule saved = dictionary.load().rules.first();
        // The clock stands still between the edit and the flush, so the expected stamp is exactly
        // the current time.
        EXPECT_EQ(saved.updatedAt, c.stamped ? std::optional<QDateTime>(clock.now()) : std::optional<QDateTime>(kOld));
        clock.advance(1s);
    }
}

// --- Mapping to and from the file ---

TEST_F(DictionaryEditorModelTest, LoadsHintsBeforeContextWordsAndWritesThemBackAsHintsInTheWindowsForm)
{
    // Each entry covers one mapping rule: a pattern with spaces around it, a pattern that is
    // nothing but an ideographic space, a rule with its default flags written out and a group of
    // spaces, and the word B both as a context word and as a hint.
    File file{{rule(QStringLiteral("  p  "), QStringLiteral(" r ")), rule(QStringLiteral("\u3000"), QStringLiteral("r")),
               Rule{QStringLiteral("q"), QStringLiteral("s"), false, QStringLiteral("メモ"), true,
                    QStringLiteral("\u3000 "), std::nullopt}},
              QStringList{QStringLiteral("A"), QStringLiteral("B")},
              QList<Hint>{Hint{QStringLiteral("B"), QStringLiteral("びー"), kOld}}};
    store(file);
    auto model = open();
    // Three entries give two words: B is in both lists and appears once, from the hint, which has
    // the reading. The hints come first, so B stands before A although the context words list A
    // first.
    ASSERT_EQ(model->words().size(), 2);
    EXPECT_EQ(model->words()[0].word, QStringLiteral("B"));
    EXPECT_EQ(model->words()[0].reading, QStringLiteral("びー"));
    EXPECT_EQ(model->words()[1].word, QStringLiteral("A"));
    EXPECT_EQ(model->rules().size(), 3) << "a blank rule stays in the window";

    model->flush(); // nothing changed: nothing written
    EXPECT_EQ(dictionary.load(), file);

    // Changing one rule rewrites the whole file, so this single edit also turns the context words
    // into hints and drops the blank rule.
    RuleRow touched = model->rules()[2];
    touched.replacement = QStringLiteral("t");
    model->updateRule(touched);
    model->flush();
    const File saved = dictionary.load();
    EXPECT_FALSE(saved.contextWords.has_value());
    ASSERT_TRUE(saved.hints.has_value());
    ASSERT_EQ(saved.hints->size(), 2);
    EXPECT_EQ(saved.hints->at(0).word, QStringLiteral("B"));
    EXPECT_EQ(saved.hints->at(1).word, QStringLiteral("A"));
    EXPECT_FALSE(saved.hints->at(1).reading.has_value());
    ASSERT_EQ(saved.rules.size(), 2) << "the blank rule is left out";
    EXPECT_EQ(saved.rules[0].pattern, QStringLiteral("  p  ")) << "patterns are stored as typed";
    // With the blank rule left out, the third row of the window is now at index 1.
    EXPECT_EQ(saved.rules[1].comment, QStringLiteral("メモ"));
    // The flags were written out as false and true in the stored file. Both are the defaults, and
    // the window's form leaves defaults out.
    EXPECT_FALSE(saved.rules[1].isRegex.has_value());
    EXPECT_FALSE(saved.rules[1].enabled.has_value());
    EXPECT_FALSE(saved.rules[1].group.has_value()) << "a group of spaces is stored absent";
}

// --- Display order ---

TEST_F(DictionaryEditorModelTest, NewestFirstPutsAddedRowsOnTopAndKeepsEditedRowsInPlaceUntilTheNextFreeze)
{
    // The middle rule is a day newer than the first and the last has no date, so newest first
    // gives new, old, undated: a row without a date goes to the end.
    store(File{{rule(QStringLiteral("old"), QStringLiteral("1"), kOld),
                rule(QStringLiteral("new"), QStringLiteral("2"), kOld.addDays(1)),
                rule(QStringLiteral("undated"), QStringLiteral("3"))},
               std::nullopt, std::nullopt});
    auto model = open();
    const auto patterns = [&](const QList<QUuid>& ids) {
        QStringList out;
        for (const QUuid& id : ids)
            out.append(model->rule(id)->pattern);
        return out;
    };
    EXPECT_EQ(patterns(model->displayedRuleIds()), (QStringList{u"new"_s, u"old"_s, u"undated"_s}));

    model->appendRule(model->newRule(QStringLiteral("first"), QStringLiteral("x"), false));
    model->appendRule(model->newRule(QStringLiteral("second"), QStringLiteral("x"), false));
    // The step puts the coming edit a second after the two additions, so it is clearly the newest
    // row once the order is frozen again.
    clock.advance(1s);
    // The edit gives this row the newest date, yet it has to stay last for now: a row that jumped
    // to the top while being typed in would move away under the user. Added rows go above the
    // frozen ones, the latest first.
    RuleRow edited = ruleNamed(*model, QStringLiteral("undated"));
    edited.replacement = QStringLiteral("changed");
    model->updateRule(edited);
    model->removeRule(ruleNamed(*model, QStringLiteral("new")).id);
    clock.advance(1s);
    EXPECT_EQ(patterns(model->displayedRuleIds()), (QStringList{u"second"_s, u"first"_s, u"old"_s, u"undated"_s}));

    model->setRuleSort(EditorSortOrder::OldestFirst);
    // This order follows the rows as they lie in the list, not their dates: the edited row has the
    // newest date by now and still comes second, ahead of the two added after it.
    EXPECT_EQ(patterns(model->displayedRuleIds()), (QStringList{u"old"_s, u"undated"_s, u"first"_s, u"second"_s}));
    model->setRuleSort(EditorSortOrder::NewestFirst); // refreezes: the edit is now the newest
    EXPECT_EQ(patterns(model->displayedRuleIds()).first(), QStringLiteral("undated"));
}

// The file holds z, b, a, c and the result is c, a, b, z. The replacement あ comes before か, the
// two rules with か are settled by pattern, and the empty replacement goes last although it would
// sort first as plain text.
TEST_F(DictionaryEditorModelTest, KanaOrderPutsEmptyReplacementsLastAndTiesByPattern)
{
    store(File{{rule(QStringLiteral("z"), QString()), rule(QStringLiteral("b"), QStringLiteral("か")),
                rule(QStringLiteral("a"), QStringLiteral("か")), rule(QStringLiteral("c"), QStringLiteral("あ"))},
               std::nullopt, std::nullopt});
    auto model = open();
    model->setRuleSort(EditorSortOrder::Kana);
    QStringList patterns;
    for (const QUuid& id : model->displayedRuleIds())
        patterns.append(model->rule(id)->pattern);
    EXPECT_EQ(patterns, (QStringList{u"c"_s, u"a"_s, u"b"_s, u"z"_s}));
}

// --- Revert ---

TEST_F(DictionaryEditorModelTest, RevertWritesBackTheFileAsOpenedWithEveryFieldAndDropsThePendingEdit)
{
    // The context word matters: the window would write it as a hint, so the comparison of the
    // whole file fails if the revert saves the old rows instead of the file as it was opened.
    const File opened{{rule(QStringLiteral("a"), QStringLiteral("b"), kOld)}, QStringList{QStringLiteral("語")},
                      std::nullopt};
    store(opened);
    auto model = open();
    model->appendRule(model->newRule(QStringLiteral("x"), QStringLiteral("y"), false));
    // One edit is saved and the next is left pending, so the revert has to undo a write and also
    // cancel one.
    model->flush();
    model->appendRule(model->newRule(QStringLiteral("z"), QStringLiteral("w"), false));

    model->revert();
    EXPECT_EQ(dictionary.load(), opened);
    EXPECT_EQ(model->rules().size(), 1);
    EXPECT_EQ(model->autosave().lastSaved(), std::optional<QDateTime>(clock.now()));
    clock.advance(1s);
    EXPECT_EQ(dictionary.load(), opened) << "the dropped edit is not written later";
}

// --- Other writers ---

TEST_F(DictionaryEditorModelTest, AChangeFromAnotherOriginReloadsACleanEditorAndItsOwnSavesDoNot)
{
    store(File{{rule(QStringLiteral("a"), QStringLiteral("b"))}, std::nullopt, std::nullopt});
    auto model = open();
    RuleRow row = model->rules().first();
    row.replacement = QStringLiteral("c");
    model->updateRule(row);
    clock.advance(1s);
    // The row's id serves as the sign of a reload, since rows read again from the file get new
    // ids.
    EXPECT_EQ(model->rules().first().id, row.id) << "its own save did not reload it";

    // The learner merges a rule while the editor is clean.
    ASSERT_TRUE(dictionary.merge(File{{rule(QStringLiteral("learned"), QStringLiteral("学習"))}, std::nullopt,
                                      std::nullopt},
                                 clock.now()));
    // The merge ran outside the editor's own saves, so its notice reloads the clean editor before
    // merge returns, with no step of the clock.
    ASSERT_EQ(model->rules().size(), 2);
    EXPECT_EQ(model->rules()[1].pattern, QStringLiteral("learned"));
    model->flush();
    clock.advance(1s);
    EXPECT_EQ(dictionary.load().rules.size(), 2);
}

// Both sides are compared with the file as last read. A row changed on one side takes that change,
// rows added on either side stay, and the row removed there and untouched here goes, which is why
// the expected set has no entry for it.
TEST_F(DictionaryEditorModelTest, AConcurrentChangeIsMergedWithUnsavedEditsAndNeitherIsLost)
{
    store(File{{rule(QStringLiteral("mine"), QStringLiteral("1"), kOld), rule(QStringLiteral("theirs"), QStringLiteral("1"), kOld),
                rule(QStringLiteral("gone"), QStringLiteral("1"), kOld)},
               std::nullopt, std::nullopt});
    auto model = open();
    RuleRow mine = ruleNamed(*model, QStringLiteral("mine"));
    mine.replacement = QStringLiteral("edited here");
    model->updateRule(mine);
    model->appendRule(model->newRule(QStringLiteral("added here"), QStringLiteral("x"), false));

    // Another writer (a sync, another window) changes, removes and adds while the edit is pending.
    {
        // The scope marks the save as coming from someone else. The editor ignores notices that
        // carry its own origin, so the origin decides whether it takes the change in.
        const UserContentNotifications::OriginScope elsewhere(UserContentNotifications::newOrigin());
        ASSERT_TRUE(dictionary.save(File{{rule(QStringLiteral("mine"), QStringLiteral("1"), kOld),
                                          rule(QStringLiteral("theirs"), QStringLiteral("changed there"), kOld),
                                          rule(QStringLiteral("added there"), QStringLiteral("y"), kOld)},
                                         std::nullopt, std::nullopt}));
    }
    // Taking in the other writer's change updates the rows but does not write them, so the editor
    // stays dirty until its own delayed save runs.
    EXPECT_TRUE(model->autosave().isDirty());
    clock.advance(1s);

    // A hash compares the contents without regard to the order of the merged rows.
    QHash<QString, QString> saved;
    for (const Rule& r : dictionary.load().rules)
        saved.insert(r.pattern, r.replacement);
    const QHash<QString, QString> expected{{u"mine"_s, u"edited here"_s},
                                           {u"theirs"_s, u"changed there"_s},
                                           {u"added here"_s, u"x"_s},
                                           {u"added there"_s, u"y"_s}};
    EXPECT_EQ(saved, expected);
    // Relies on entries merged in from the other writer being placed after the editor's own rows,
    // so the last one is the rule added there.
    const Rule there = dictionary.load().rules.last();
    EXPECT_EQ(there.updatedAt, std::optional<QDateTime>(kOld)) << "a merged-in entry keeps its own date";
}

// The file was edited by hand or written by another program, with no word
// to the program: the open editor never writes its rows over that.
TEST_F(DictionaryEditorModelTest, AChangeNobodyAnnouncedIsReadAgainOrKeptBesideTheEdits)
{
    const File opened{{rule(u"a"_s, u"b"_s, kOld)}, std::nullopt, std::nullopt};
    const QByteArray theirs = UserDictionary::encode(File{{rule(u"by hand"_s, u"手で"_s, kOld)}, std::nullopt, std::nullopt});
    const QString folder = UserDictionary::directoryPath();
    const auto copies = [&](const QString& kind) {
        return QDir(folder).entryList({u"dictionary."_s + kind + u"-*.json"_s}, QDir::Files);
    };
    const auto bytesOf = [&](const QString& name) {
        QFile f(folder + u"/"_s + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto patterns = [](const QList<Rule>& rules) {
        QStringList out;
        for (const Rule& r : rules)
            out << r.pattern;
        return out;
    };
    enum class Edit { None, Pending, Revert };
    struct Row {
        const char* name;
        Edit edit;
        QByteArray behind;          // what the other writer puts in the file
        QStringList rowsAfter;      // the editor's rules afterwards
        QStringList fileAfter;      // the stored rules afterwards
        QByteArray changedCopy;     // kept beside as "dictionary.changed-…"; empty: none
        QByteArray brokenCopy;      // kept aside as "dictionary.unreadable-…"; empty: none
    };
    // What happens depends on whether the editor has something to write. With nothing pending it
    // takes the file's rows; otherwise its own rows win and the other file is kept, under the name
    // changed when it can be decoded and unreadable when it cannot.
    const Row rows[] = {
        {"nothing pending: read again, nothing written", Edit::None, theirs, {u"by hand"_s}, {u"by hand"_s}, {}, {}},
        {"an edit pending: the edit is written, their file kept beside", Edit::Pending, theirs,
         {u"a"_s, u"mine"_s}, {u"a"_s, u"mine"_s}, theirs, {}},
        {"a revert: the file as opened is written, their file kept beside", Edit::Revert, theirs, {u"a"_s}, {u"a"_s},
         theirs, {}},
        {"broken behind an edit: the save sets it aside as it does any broken file", Edit::Pending, "{",
         {u"a"_s, u"mine"_s}, {u"a"_s, u"mine"_s}, {}, "{"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Copies from earlier rows and tests lie in the same folder, and the counts below expect
        // at most one.
        for (const QString& kind : {u"changed"_s, u"unreadable"_s})
            for (const QString& name : copies(kind))
                QFile::remove(folder + u"/"_s + name);
        store(opened);
        auto model = open();
        if (row.edit == Edit::Pending)
            model->appendRule(model->newRule(u"mine"_s, u"私の"_s, false));
        // The addition is saved first, so the editor is clean and its file differs from the one
        // opened when the other writer replaces it.
        if (row.edit == Edit::Revert) {
            model->appendRule(model->newRule(u"mine"_s, u"私の"_s, false));
            model->flush();
        }
        // Writes past the dictionary object, so no change notice is posted and the editor has to
        // find the difference by itself.
        ASSERT_TRUE(files::writeAtomically(UserDictionary::filePath(), row.behind));

        // Back in front: only a clean editor reads the file again. (A revert
        // is pressed in a window already in front: the file is as opened.)
        if (row.edit == Edit::Revert)
            model->revert();
        else
            model->followChangeBehind();
        clock.advance(1s);
        // After the autosave this flush should find nothing left to write. A second save that took
        // the editor's own file for a foreign change would leave another copy and break the
        // counts.
        model->flush();

        QStringList shown;
        for (const RuleRow& r : model->rules())
            shown << r.pattern;
        EXPECT_EQ(shown, row.rowsAfter);
        EXPECT_EQ(patterns(dictionary.load().rules), row.fileAfter);
        if (row.edit == Edit::None) {
            EXPECT_EQ(bytesOnDisk(), row.behind) << "the other writer's file stays as written";
        }
        const QStringList changed = copies(u"changed"_s);
        const QStringList broken = copies(u"unreadable"_s);
        // An assertion rather than an expectation, because the checks below take the first entry
        // of the list.
        ASSERT_EQ(changed.size(), row.changedCopy.isEmpty() ? 0 : 1) << changed.join(u' ').toStdString();
        ASSERT_EQ(broken.size(), row.brokenCopy.isEmpty() ? 0 : 1) << broken.join(u' ').toStdString();
        if (!changed.isEmpty()) {
            EXPECT_EQ(bytesOf(changed.first()), row.changedCopy);
            EXPECT_EQ(model->fileNote(), u"ほかで変更された辞書ファイルは "_s + folder + u"/"_s + changed.first() +
                                             u" に残し、この画面の内容で保存しました。"_s);
        }
        if (!broken.isEmpty()) {
            EXPECT_EQ(bytesOf(broken.first()), row.brokenCopy);
            EXPECT_EQ(model->fileNote(), u"壊れていた辞書ファイルは "_s + folder + u"/"_s + broken.first() + u" に残しました。"_s);
        }
        if (changed.isEmpty() && broken.isEmpty()) {
            EXPECT_EQ(model->fileNote(), std::nullopt);
        }
    }
}

// A file a hand edit broke reads as empty and its rules are off: the editor
// says so, and where the broken file goes when the editor first saves.
TEST_F(DictionaryEditorModelTest, ABrokenFileOpensEmptyWithTheReasonAndTheFirstSaveNamesWhereItWasKept)
{
    const QString file = UserDictionary::filePath();
    const QString folder = UserDictionary::directoryPath();
    struct Row {
        const char* name;
        std::function<void()> breakIt;
        QString opened;                      // the line on opening
        std::optional<QString> afterAnEdit;  // the line after saving an edit; nullopt: the save fails
    };
    // The name of the kept copy comes from the time of the save. The path can be worked out once
    // for both rows because this test does not advance the clock.
    const QString aside = StoredJSONFile::asidePath(file, clock.now());
    // The two kinds of failure differ in what a save may do. A file that can be read but not
    // decoded, here a rule without a replacement, is moved aside and replaced. One that cannot be
    // opened, here a directory, is left alone and the save fails.
    const Row rows[] = {
        {"undecodable", [&] { ASSERT_TRUE(files::writeAtomically(file, R"({"rules":[{"pattern":"秘密"}]})")); },
         u"⚠ 辞書ファイル（"_s + file +
             u"）が壊れていて読めないため、空の状態で表示しています。直すまで、辞書の置換ルールと認識ヒントは音声入力に使われません。"
             u"ここで編集すると、壊れたファイルは "_s + folder + u"/dictionary.unreadable-<保存した日時>.json として残してから保存します。"_s,
         u"壊れていた辞書ファイルは "_s + aside + u" に残しました。"_s},
        {"unreadable", [&] { ASSERT_TRUE(QDir().mkdir(file)); },
         u"⚠ 辞書ファイル（"_s + file +
             u"）を開けないため、空の状態で表示しています。開けるようになるまで、辞書の置換ルールと認識ヒントは音声入力に使われません。"
             u"開けないファイルは上書きしません。"_s,
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The path may hold a file or a directory from the row before, and each needs its own
        // call. The old copy goes too, so finding it later proves that this row's save made it.
        QFile::remove(file);
        QDir(file).removeRecursively();
        QFile::remove(aside);
        row.breakIt();
        auto model = open();
        EXPECT_TRUE(model->rules().isEmpty());
        EXPECT_EQ(model->fileNote(), row.opened);
        EXPECT_TRUE(model->fileNoteIsWarning());

        model->appendRule(model->newRule(u"x"_s, u"y"_s, false));
        model->flush();
        if (row.afterAnEdit) {
            EXPECT_FALSE(model->autosave().failure().has_value());
            EXPECT_EQ(model->fileNote(), row.afterAnEdit);
            EXPECT_FALSE(model->fileNoteIsWarning()) << "the file reads again: its rules are on";
            EXPECT_TRUE(QFileInfo::exists(aside));
        } else {
            // The note has to stay as it was on opening: the file is still unreadable and the edit
            // exists in the window alone.
            EXPECT_TRUE(model->autosave().failure().has_value());
            EXPECT_EQ(model->fileNote(), row.opened) << "nothing was written";
        }
        QDir(file).removeRecursively();
    }
}

// 「開いた時点に戻す」 in an editor opened on a broken file puts back that
// file, not the empty rows shown in its place: an empty file would read as
// healthy, and its rules would stay off with no word about it.
TEST_F(DictionaryEditorModelTest, ARevertOnABrokenFilePutsItBackByteForByteOrWritesNothing)
{
    const QString file = UserDictionary::filePath();
    const QByteArray broken = R"({"rules":[{"pattern":"秘密"}]} )" "\n"; // no replacement; spaced as no writer of ours spaces it
    const QString folder = UserDictionary::directoryPath();
    const auto asideCopies = [&] {
        return QDir(folder).entryList({u"dictionary.unreadable-*.json"_s}, QDir::Files);
    };
    enum class Edit { None, Pending, Saved };
    struct Row {
        const char* name;
        Edit edit;
        // One copy remains in the saved case: the edit's save moved the broken file aside, and the
        // revert puts the bytes back without deleting that copy.
        int asideCopiesAfter; // the copy the edit's save kept stays
    };
    const Row rows[] = {
        {"nothing changed: nothing is written", Edit::None, 0},
        {"an edit not yet saved: nothing is written", Edit::Pending, 0},
        {"an edit saved: the broken file is put back", Edit::Saved, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& name : asideCopies())
            QFile::remove(folder + u"/"_s + name);
        ASSERT_TRUE(files::writeAtomically(file, broken));
        auto model = open();
        const std::optional<QString> brokenNote = model->fileNote();
        ASSERT_TRUE(model->fileNoteIsWarning());
        if (row.edit != Edit::None)
            model->appendRule(model->newRule(u"x"_s, u"y"_s, false));
        if (row.edit == Edit::Saved) {
            model->flush();
            // Makes sure the save really replaced the broken file; otherwise the comparison after
            // the revert would hold without the revert doing anything.
            ASSERT_NE(bytesOnDisk(), broken);
        }

        model->revert();
        clock.advance(1s);
        EXPECT_EQ(bytesOnDisk(), broken);
        EXPECT_EQ(asideCopies().size(), row.asideCopiesAfter);
        EXPECT_TRUE(model->rules().isEmpty());
        EXPECT_FALSE(model->autosave().isDirty());
        EXPECT_TRUE(model->fileNoteIsWarning()) << "the rules are off again, and the window says so";
        // Compares the beginning, so the note may say more after the revert as long as it opens
        // with the same warning.
        EXPECT_TRUE(model->fileNote()->startsWith(*brokenNote)) << model->fileNote()->toStdString();
        // The footer reports a save exactly in the case where the revert wrote to the disk. In the
        // other two the broken file was still in place.
        EXPECT_EQ(model->autosave().statusText().startsWith(u"✓ 保存済み "_s), row.edit == Edit::Saved)
            << model->autosave().statusText().toStdString();
    }
}

// The merge announces itself before it reads, and the editor answers by writing its pending edit.
// Without that the import would start from the old file and the typed rule would be missing from
// its result. The clock is not moved, so the delayed save cannot be what wrote it.
TEST_F(DictionaryEditorModelTest, AnImportWhileAnEditIsPendingStartsFromTheEdit)
{
    store(File{{rule(QStringLiteral("a"), QStringLiteral("b"))}, std::nullopt, std::nullopt});
    auto model = open();
    model->appendRule(model->newRule(QStringLiteral("typed"), QStringLiteral("just now"), false));

    ASSERT_TRUE(dictionary.merge(File{{rule(QStringLiteral("imported"), QStringLiteral("i"))}, std::nullopt,
                                      std::nullopt},
                                 clock.now()));
    QStringList patterns;
    for (const Rule& r : dictionary.load().rules)
        patterns.append(r.pattern);
    EXPECT_EQ(patterns, (QStringList{u"a"_s, u"typed"_s, u"imported"_s}));
    // The edit was written ahead of the import, so nothing is pending, and the change notice then
    // reloads the editor with all three rules.
    EXPECT_FALSE(model->autosave().isDirty());
    EXPECT_EQ(model->rules().size(), 3);
}

} // namespace
} // namespace veskaro
