// SPDX-License-Identifier: MIT
// The dictionary window on the test session's X server: its pieces and texts,
// the add forms driven from the keyboard, dimmed switched-off rules, the
// regular-expression warning, the footer after an autosave, the reading of a
// word added at once, and its picture.
#include <gtest/gtest.h>

#include <functional>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>

#include "app/editors/dictionary_editor_model.h"
#include "app/editors/dictionary_editor_tables.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/placeholders.h"
#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/editors/dictionary_editor_window.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Rule = UserDictionary::Rule;

// Events handled in one pass can cause others, such as a repaint after a layout, so several passes
// run. Nothing here waits for a worker thread or moves the virtual clock; tests do that
// themselves.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Each test gets its own clock and dictionary object, but the dictionary file lies at the shared
// UserDictionary path, so what one test saves would reach the next if SetUp did not replace it.
class DictionaryEditorWindowTest : public ::testing::Test {
protected:
    // The three rules are stored oldest first (1, 2 and 3 May), the reverse of the order the
    // window should show, so a table that merely copied stored order would fail. A failed ASSERT
    // in here keeps the test body from running.
    void SetUp() override
    {
        QDir().mkpath(UserDictionary::directoryPath());
        QFile::remove(UserDictionary::filePath());
        // The fifth value is the switch: false turns this rule off, while the other two leave it
        // unset and count as on.
        Rule off{QStringLiteral("ていし"), QStringLiteral("停止"), std::nullopt, std::nullopt, false, std::nullopt,
                 QDateTime(QDate(2025, 5, 1), QTime(9, 0), veskaro::dates::kUtc)};
        // An unclosed parenthesis with the regular-expression flag set cannot compile, which is
        // what brings up the warning in the table.
        Rule regex{QStringLiteral("("), QStringLiteral("括弧"), true, std::nullopt, std::nullopt,
                   QStringLiteral("記号"), QDateTime(QDate(2025, 5, 2), QTime(9, 0), veskaro::dates::kUtc)};
        Rule plain{QStringLiteral("べすかろ"), QStringLiteral("Veskaro"), std::nullopt, std::nullopt, std::nullopt,
                   QStringLiteral("社名"), QDateTime(QDate(2025, 5, 3), QTime(9, 0), veskaro::dates::kUtc)};
        ASSERT_TRUE(dictionary.save(UserDictionary::File{
            {off, regex, plain}, std::nullopt,
            QList<UserDictionary::Hint>{{QStringLiteral("腎盂腎炎"), QStringLiteral("じんうじんえん"), std::nullopt}}}));
    }

    // Members are built in the order they are declared, and the guard and the dictionary take the
    // ones above them as arguments, so the clock, defaults and notifications must stay ahead of
    // the dictionary.
    VirtualClock clock;
    RegexGuard guard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    UserDictionary dictionary{UserDictionary::filePath(), defaults, clock, notifications};
};

TEST_F(DictionaryEditorWindowTest, ShowsTheStoredRulesNewestFirstWithTheirStateAndTheFooter)
{
    // The window takes over the model, while the clock, dictionary and guard belong to the fixture
    // and outlive both.
    DictionaryEditorWindow window(clock, std::make_unique<DictionaryEditorModel>(clock, dictionary, guard));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Veskaro 辞書"));
    EXPECT_GE(window.width(), 640);
    EXPECT_GE(window.height(), 440);
    EXPECT_EQ(window.status()->text(), QStringLiteral("変更は自動保存されます"));
    // With both fields of the form empty there is nothing to add, so the button starts disabled.
    EXPECT_FALSE(window.addRuleButton()->isEnabled());

    auto& table = window.rulesTable();
    ASSERT_EQ(table.rowCount(), 3);
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return table.data(table.index(row, column), role);
    };
    // Row 0 is the rule of 3 May, which was stored last; the broken expression of 2 May follows in
    // row 1 and the switched-off rule of 1 May in row 2.
    EXPECT_EQ(cell(0, DictionaryRulesTable::Pattern).toString(), QStringLiteral("べすかろ"));
    EXPECT_EQ(cell(0, DictionaryRulesTable::Group).toString(), QStringLiteral("社名"));
    // The regular expression that will not run carries its warning.
    EXPECT_EQ(cell(1, DictionaryRulesTable::Warning, Qt::ToolTipRole).toString(),
              QStringLiteral("正規表現として不正なため実行されません（「.」「(」などの記号を含む語は「正規表現」をオフに）。"));
    // The switched-off rule is dimmed in its fields, not in its switch.
    EXPECT_EQ(cell(2, DictionaryRulesTable::Enabled, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The dimming is an opacity of 0.4; the tolerance absorbs the rounding of QColor's integer
    // channels.
    EXPECT_NEAR(cell(2, DictionaryRulesTable::Pattern, Qt::ForegroundRole).value<QColor>().alphaF(), 0.4, 0.01);
    // An invalid variant means the model sets no colour of its own, so the view falls back to the
    // normal text colour.
    EXPECT_FALSE(cell(2, DictionaryRulesTable::Enabled, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(cell(0, DictionaryRulesTable::Pattern, Qt::ForegroundRole).isValid());

    test::expectPlaceholdersShownWhole(window);
    test::saveScreenshot(window, QStringLiteral("dictionary-editor"));
    window.showTab(DictionaryEditorWindow::Tab::Words);
    settle();
    EXPECT_EQ(window.wordsTable().rowCount(), 1);
    test::expectPlaceholdersShownWhole(window);
    // Still whole at the smallest the window allows.
    window.resize(window.minimumSizeHint().expandedTo(window.minimumSize()));
    settle();
    test::expectPlaceholdersShownWhole(window);
    test::saveScreenshot(window, QStringLiteral("dictionary-editor-words"));
}

// Every load gives the rows new ids: the lists must be ordered again by
// their dates, not show the new ids as additions in reverse stored order.
TEST_F(DictionaryEditorWindowTest, AfterARevertOrAnotherWritersChangeBothListsAreNewestFirstAgain)
{
    // Dates differ only in the day of May 2025, so a larger number means newer.
    const auto at = [](int day) { return QDateTime(QDate(2025, 5, day), QTime(9, 0), veskaro::dates::kUtc); };
    const auto rule = [](const QString& pattern, std::optional<QDateTime> updated) {
        return Rule{pattern, QStringLiteral("x"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, updated};
    };
    using Hint = UserDictionary::Hint;
    // Stored order is not date order.
    const UserDictionary::File stored{
        {rule(QStringLiteral("b"), at(3)), rule(QStringLiteral("a"), at(1)), rule(QStringLiteral("c"), at(2))},
        std::nullopt,
        QList<Hint>{{QStringLiteral("二日"), std::nullopt, at(2)},
                    {QStringLiteral("一日"), std::nullopt, at(1)},
                    {QStringLiteral("日付なし"), std::nullopt, std::nullopt}}};
    // Days 3, 2, 1 give b, c, a, against a stored order of b, a, c.
    const QStringList storedRules{u"b"_s, u"c"_s, u"a"_s};
    // An entry without a date sorts after the dated ones.
    const QStringList storedWords{u"二日"_s, u"一日"_s, u"日付なし"_s};

    // Each case opens a window on the same stored file, runs act on it, then compares both lists
    // with rules and words.
    struct Case {
        const char* name;
        std::function<void(DictionaryEditorWindow&)> act;
        QStringList rules, words;
    };
    const Case cases[] = {
        {"開いた時点に戻す", [](DictionaryEditorWindow& w) { QTest::mouseClick(w.revertButton(), Qt::LeftButton); },
         storedRules, storedWords},
        {"another writer saves (a sync, an import)",
         [&](DictionaryEditorWindow&) {
             // The save runs under a freshly made origin, so it counts as somebody else's change
             // and not as the window's own. The scope must still be alive when save runs. A
             // failing ASSERT_TRUE leaves only this lambda; the comparisons after act still run.
             const UserContentNotifications::OriginScope elsewhere(UserContentNotifications::newOrigin());
             ASSERT_TRUE(dictionary.save(stored));
         },
         storedRules, storedWords},
        {"the correction learner registers a rule",
         [&](DictionaryEditorWindow&) {
             // The learned rule has no date of its own, and the time goes in as a separate
             // argument. It is still expected on top, unlike the undated word, which stays last.
             ASSERT_TRUE(dictionary.merge(UserDictionary::File{{rule(QStringLiteral("learned"), std::nullopt)},
                                                               std::nullopt, std::nullopt},
                                          clock.now()));
         },
         QStringList{u"learned"_s} + storedRules, storedWords},
    };
    // Saving the stored file again before each window opens undoes what the previous case did,
    // such as the learned rule, and fixes the state that the revert button goes back to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dictionary.save(stored));
        DictionaryEditorWindow window(clock, std::make_unique<DictionaryEditorModel>(clock, dictionary, guard));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        // Reads the texts through the table row by row, so the list has the order the user sees
        // and not the order of the model.
        const auto shown = [](const EditorTable& table, int column) {
            QStringList texts;
            for (int row = 0; row < table.rowCount(); ++row)
                texts.append(table.data(table.index(row, column), Qt::DisplayRole).toString());
            return texts;
        };
        // The order must be right before the act; otherwise a mismatch afterwards would say
        // nothing about the reload.
        ASSERT_EQ(shown(window.rulesTable(), DictionaryRulesTable::Pattern), storedRules);

        c.act(window);
        settle();
        EXPECT_EQ(shown(window.rulesTable(), DictionaryRulesTable::Pattern), c.rules);
        EXPECT_EQ(shown(window.wordsTable(), DictionaryWordsTable::Word), c.words);
        window.close();
    }
}

// Follows one added rule from the form through the model and the table to the file, then checks
// that its highlight and that of a word run on separate timers. Time moves only through
// clock.advance, so the 500 ms and 1.2 s limits are exact.
TEST_F(DictionaryEditorWindowTest, TheRuleFormAddsFromTheKeyboardAndTheAdditionIsSavedHalfASecondLater)
{
    DictionaryEditorWindow window(clock, std::make_unique<DictionaryEditorModel>(clock, dictionary, guard));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();

    // Spaces only (an ideographic one too) cannot be added: Enter keeps the focus.
    window.patternField()->setFocus();
    window.patternField()->setText(QStringLiteral(" \u3000"));
    QTest::keyClick(window.patternField(), Qt::Key_Return);
    // With the replacement filled in, the blank pattern is the only thing left that can block the
    // addition.
    QTest::keyClicks(window.replacementField(), QStringLiteral("X"));
    EXPECT_FALSE(window.addRuleButton()->isEnabled());
    // Enter is a second way to add besides the button, so it has to refuse a blank pattern itself;
    // the count stays at the three rules from SetUp.
    QTest::keyClick(window.replacementField(), Qt::Key_Return);
    EXPECT_EQ(window.model().rules().size(), 3);

    window.patternField()->setText(QStringLiteral("  ぶいえす "));
    window.replacementField()->setText(QStringLiteral("VS"));
    window.regexBox()->setChecked(true);
    window.patternField()->setText(QStringLiteral("  ぶいえす "));
    EXPECT_TRUE(window.addRuleButton()->isEnabled());
    // Enter in the replacement field, the last of the form, commits the rule.
    QTest::keyClick(window.replacementField(), Qt::Key_Return);
    settle();

    // The model appends the new rule at the end of its list, with the spaces around the pattern
    // trimmed, while the table puts the same id in row 0.
    ASSERT_EQ(window.model().rules().size(), 4);
    EXPECT_EQ(window.model().rules().last().pattern, QStringLiteral("ぶいえす"));
    // A successful addition resets the whole form, the regular-expression box included, so the
    // next rule does not inherit the setting.
    EXPECT_TRUE(window.patternField()->text().isEmpty());
    EXPECT_TRUE(window.replacementField()->text().isEmpty());
    EXPECT_FALSE(window.regexBox()->isChecked());
    EXPECT_EQ(window.rulesTable().idAt(0), window.model().rules().last().id) << "the new rule is on top";
    EXPECT_EQ(window.rulesTable().highlighted(), window.model().rules().last().id);

    // The autosave delay is 500 ms on the virtual clock. Advancing it only starts the write, so
    // the footer and the file can be checked only after waitForWrite.
    clock.advance(500ms);
    window.model().autosave().waitForWrite(); // the write runs on a worker thread
    // Only the start of the text is compared, as more follows the trailing space.
    EXPECT_TRUE(window.status()->text().startsWith(QStringLiteral("✓ 保存済み ")));
    // load() reads the stored file and not the window's model: three rules from SetUp plus the new
    // one.
    EXPECT_EQ(dictionary.load().rules.size(), 4);

    // A word added on the other tab meanwhile has its own highlight: the
    // rule's still ends 1.2 s after it was added, the word's 1.2 s after it.
    window.showTab(DictionaryEditorWindow::Tab::Words);
    window.wordField()->setText(QStringLiteral("山田製作所"));
    window.commitWord();
    settle();
    const QUuid word = window.model().words().last().id;
    EXPECT_EQ(window.wordsTable().highlighted(), word);
    // Counted from the rule's addition, the word came at 500 ms. This step reaches 1200 ms, where
    // the rule's highlight ends while the word's is 700 ms old; the next 500 ms bring the word to
    // its own 1200 ms.
    clock.advance(700ms);
    EXPECT_TRUE(window.rulesTable().highlighted().isNull());
    EXPECT_EQ(window.wordsTable().highlighted(), word);
    clock.advance(500ms);
    EXPECT_TRUE(window.wordsTable().highlighted().isNull());
    // The word's autosave came due during the advances above, so its write is awaited before the
    // window and the dictionary go away.
    window.model().autosave().waitForWrite();
}

// The window has to be shown first, because isVisible() is false for any child of a hidden window
// and the positive check could not pass.
TEST_F(DictionaryEditorWindowTest, TheWarningFollowsThePatternOnlyWhileRegularExpressionIsOn)
{
    DictionaryEditorWindow window(clock, std::make_unique<DictionaryEditorModel>(clock, dictionary, guard));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // With the box off the pattern is plain text, so a lone parenthesis is fine.
    window.patternField()->setText(QStringLiteral("("));
    EXPECT_FALSE(window.regexWarning()->isVisible());
    // Ticking the box has to check the text already in the field; no further typing triggers it.
    window.regexBox()->setChecked(true);
    EXPECT_TRUE(window.regexWarning()->isVisible());
    EXPECT_TRUE(window.regexWarning()->text().contains(QStringLiteral("正規表現として不正なため実行されません")));
    window.patternField()->setText(QStringLiteral("a|b"));
    EXPECT_FALSE(window.regexWarning()->isVisible());
}

TEST_F(DictionaryEditorWindowTest, TheReadingFollowsAKanjiWordUntilTheUserChangesIt)
{
    // Stands in for MeCab.
    const auto lookUp = [](const QString& word) -> std::optional<QString> {
        // Knows just two words, each with its own reading; for anything else it returns nullopt,
        // meaning no reading was found.
        if (word == QStringLiteral("東京"))
            return QStringLiteral("とうきょう");
        if (word == QStringLiteral("東京都"))
            return QStringLiteral("とうきょうと");
        return std::nullopt;
    };
    DictionaryEditorWindow window(clock, std::make_unique<DictionaryEditorModel>(
                                             clock, dictionary, guard, DictionaryEditorModel::Sources{.readingLookup = lookUp}));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Moves the clock past the pause that starts a lookup. The answer arrives some time later, so
    // callers wait for it instead of reading the field at once.
    const auto typeWord = [&](const QString& word) {
        window.wordField()->setText(word);
        clock.advance(DictionaryEditorModel::kReadingDelay);
    };
    typeWord(QStringLiteral("東京"));
    EXPECT_TRUE(testing::waitFor([&] { return window.readingField()->text() == QStringLiteral("とうきょう"); }));
    window.wordField()->setText(QStringLiteral("TOKYO")); // no kanji: the filled reading goes at once
    EXPECT_TRUE(window.readingField()->text().isEmpty());
    // Fills the reading again, so that the user's edit below replaces a looked-up reading and not
    // an empty field.
    typeWord(QStringLiteral("東京"));
    ASSERT_TRUE(testing::waitFor([&] { return window.readingField()->text() == QStringLiteral("とうきょう"); }));
    window.readingField()->setText(QStringLiteral("とーきょー"));
    // The spy is connected before the word changes so that the answer cannot be missed. Waiting
    // for it matters: without it, an unchanged reading field might only mean that the lookup had
    // not finished.
    QSignalSpy answered(&window.model(), &DictionaryEditorModel::readingReady);
    typeWord(QStringLiteral("東京都"));
    ASSERT_TRUE(testing::waitFor([&] { return answered.count() == 1; }));
    EXPECT_EQ(window.readingField()->text(), QStringLiteral("とーきょー")) << "the user's reading stays";
}

// The virtual clock never advances here, so the 500 ms autosave cannot come due; a word found in
// the file was written by the close.
TEST_F(DictionaryEditorWindowTest, ClosingTheWindowWritesThePendingEditAtOnce)
{
    DictionaryEditorWindowHost host([this] { return new DictionaryEditorWindow(clock, std::make_unique<DictionaryEditorModel>(clock, dictionary, guard)); });
    host.open();
    ASSERT_TRUE(host.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window()));
    host.window()->wordField()->setText(QStringLiteral("山田製作所"));
    host.window()->commitWord();
    host.window()->close();
    settle();
    // The hints are optional in the file, and a missing list is treated as empty, so the size
    // check fails cleanly instead of reading an unset optional.
    const auto hints = dictionary.load().hints.value_or(QList<UserDictionary::Hint>());
    // One hint comes from SetUp and one from this test.
    ASSERT_EQ(hints.size(), 2);
    EXPECT_EQ(hints.last().word, QStringLiteral("山田製作所"));
}

// The tip's rhythm: type a word, Enter at once. The reading is looked up
// only after a 150 ms pause in typing, so Enter comes first; the word is
// still stored with its own reading, never without one or with the reading
// of the shorter word the field showed a moment before.
TEST_F(DictionaryEditorWindowTest, EnterRightAfterTypingAKanjiWordStoresItWithItsOwnReading)
{
    // Stands in for MeCab.
    const auto lookUp = [](const QString& word) -> std::optional<QString> {
        // Every known word has a different reading, so storing the reading of 東京 for 東京都 would
        // show up as a mismatch.
        if (word == u"東京"_s)
            return u"とうきょう"_s;
        if (word == u"東京都"_s)
            return u"とうきょうと"_s;
        if (word == u"京都"_s)
            return u"きょうと"_s;
        if (word == u"東京都庁"_s)
            return u"とうきょうとちょう"_s;
        return std::nullopt;
    };
    DictionaryEditorWindowHost host([&] {
        return new DictionaryEditorWindow(clock, std::make_unique<DictionaryEditorModel>(
                                                     clock, dictionary, guard,
                                                     DictionaryEditorModel::Sources{.readingLookup = lookUp}));
    });
    host.open();
    ASSERT_TRUE(host.window());
    DictionaryEditorWindow& window = *host.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.showTab(DictionaryEditorWindow::Tab::Words);
    settle();

    // An empty shownFirst or typedReading skips that step; stored is the reading expected in the
    // file after the close.
    struct Case {
        const char* name;
        QString shownFirst{}; // a word typed earlier whose reading the field shows
        QString word{};       // then the word, and Enter at once
        QString typedReading{};
        std::optional<QString> stored{};
    };
    const Case cases[] = {
        {.name = "before any reading came", .word = u"東京"_s, .stored = u"とうきょう"_s},
        {.name = "while the field shows the reading of the word before a last keystroke",
         .shownFirst = u"東京"_s, .word = u"東京都"_s, .stored = u"とうきょうと"_s},
        {.name = "a reading the user typed stays", .word = u"京都"_s, .typedReading = u"みやこ"_s, .stored = u"みやこ"_s},
        {.name = "a word without kanji has none", .word = u"VESKARO"_s, .stored = std::nullopt},
    };
    // The cases share one window and add to one word list. SetUp's hint is row 0, so the first
    // case's word is row 1, the index used after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets the earlier word's lookup finish, so that its reading really is in the field when
        // the next word replaces it.
        if (!c.shownFirst.isEmpty()) {
            window.wordField()->setText(c.shownFirst);
            clock.advance(DictionaryEditorModel::kReadingDelay);
            ASSERT_TRUE(testing::waitFor([&] { return !window.readingField()->text().isEmpty(); }));
        }
        // The clock stays still from here to Enter, so the pause that would start a lookup for
        // this word has not passed.
        window.wordField()->setText(c.word);
        if (!c.typedReading.isEmpty())
            window.readingField()->setText(c.typedReading);
        QTest::keyClick(window.wordField(), Qt::Key_Return);
        // The row is added at once under the new word, whether or not its reading has arrived.
        ASSERT_EQ(window.model().words().last().word, c.word);
        EXPECT_TRUE(window.wordField()->text().isEmpty());
    }
    // The reading reaches the row it was looked up for while the window stays open.
    EXPECT_TRUE(testing::waitFor([&] { return window.model().words()[1].reading == u"とうきょう"_s; }));

    // Closing at once still waits for a reading on its way.
    window.wordField()->setText(u"東京"_s);
    // The second text replaces the first with no pause between, and Enter and the close follow at
    // once, so the reading must still be fetched while the window closes.
    window.wordField()->setText(u"東京都庁"_s);
    QTest::keyClick(window.wordField(), Qt::Key_Return);
    window.close();
    settle();

    // From here on only the file counts. The inner optional tells a word stored without a reading
    // from one with a reading.
    QHash<QString, std::optional<QString>> stored;
    for (const auto& hint : dictionary.load().hints.value_or(QList<UserDictionary::Hint>()))
        stored.insert(hint.word, hint.reading);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // value() gives nullopt for a missing key too, so without this check a lost VESKARO would
        // pass as a word stored without a reading.
        ASSERT_TRUE(stored.contains(c.word));
        EXPECT_EQ(stored.value(c.word), c.stored);
    }
    EXPECT_EQ(stored.value(u"東京都庁"_s), std::optional<QString>(u"とうきょうとちょう"_s));
}

} // namespace
} // namespace veskaro
