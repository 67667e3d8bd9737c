// SPDX-License-Identifier: MIT
// The dictionary window's suggestions tab on the test session's X server:
// unreachable from the picker, it scans when it comes into view, shows the
// empty states, one row per suggestion with its evidence, and registers or
// dismisses from the row's buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/editors/dictionary_editor_model.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/history_sidecar.h"
#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/editors/dictionary_editor_window.h"
#include "ui/editors/dictionary_suggestions_tab.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;
using Content = DictionarySuggestionsTab::Content;

// Runs several rounds of events, since handling one event can queue or cause others. It does not
// wait for a scan; waitFor does that.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Searches all descendants, not only direct children, and leaves out hidden labels, so a text
// counts only when the user could see it.
QStringList labelTexts(const QWidget& root)
{
    QStringList out;
    for (const QLabel* l : root.findChildren<QLabel*>())
        if (l->isVisible())
            out.append(l->text());
    return out;
}

class DictionarySuggestionsTabTest : public ::testing::Test {
protected:
    // Dismissals are kept at a path outside this fixture's temporary folder, so those left by an
    // earlier test would hide pairs here.
    void SetUp() override { QFile::remove(DismissedSuggestions::filePath()); }
    void writeHistory(const QDateTime& at, const QString& text)
    {
        testing::writeHistorySidecar(historyFolder, at, text, text);
    }
    // Imitates a user who dictates a sentence, sees it misheard and says it again 20 seconds
    // later; the scan looks for such close pairs.
    void reDictation(const QDateTime& at, const QString& wrong, const QString& right)
    {
        writeHistory(at, wrong);
        writeHistory(at.addSecs(20), right);
    }
    // The model over the test's dictionary, its suggestions read from the test's history.
    std::unique_ptr<DictionaryEditorModel> editorModel()
    {
        return std::make_unique<DictionaryEditorModel>(clock, dictionary, guard,
                                                       DictionaryEditorModel::Sources{.historyFolder = historyFolder});
    }
    // Showing the tab starts the scan, and the function returns once loading has ended. It uses
    // EXPECT because gtest's ASSERT macros need a void function. The returned tab belongs to the
    // window and must not outlive it.
    DictionarySuggestionsTab& openOnSuggestions(DictionaryEditorWindow& window)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        window.showTab(DictionaryEditorWindow::Tab::Suggestions);
        settle();
        EXPECT_TRUE(testing::waitFor([&] { return !window.model().suggestions().loading(); }));
        settle();
        return *window.suggestionsTab();
    }

    // The folder is declared first because the history and dictionary paths are built from it; it
    // is therefore also destroyed last, after the dictionary.
    QTemporaryDir dir;
    QString historyFolder = dir.path() + u"/history"_s;
    // A fixed day shortly after the history entries of 1 to 5 March used below, so results do not
    // depend on the real date.
    VirtualClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0))};
    RegexGuard guard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    UserDictionary dictionary{dir.path() + u"/dictionary.json"_s, defaults, clock, notifications};
};

TEST_F(DictionarySuggestionsTabTest, ThePickerCannotReachItAndAnEmptyHistoryShowsTheCheckMark)
{
    DictionaryEditorWindow window(clock, editorModel());
    const auto segments = window.findChildren<QButtonGroup*>().first()->buttons();
    // The picker offers two segments although the window has three tabs.
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0]->text(), u"置換ルール"_s);
    EXPECT_EQ(segments[1]->text(), u"認識ヒント"_s);

    DictionarySuggestionsTab& tab = openOnSuggestions(window);
    EXPECT_TRUE(tab.isVisible());
    // While the suggestions are in view neither segment may look selected.
    EXPECT_FALSE(std::any_of(segments.begin(), segments.end(), [](QAbstractButton* b) { return b->isChecked(); }));
    const QStringList texts = labelTexts(tab);
    EXPECT_TRUE(texts.contains(u"登録候補（履歴から自動検出）"_s));
    EXPECT_TRUE(texts.contains(u"録音履歴の中の「言い直し」（同じ内容をすぐ録り直した箇所）から、誤変換とその直しらしいペアを見つけました。解析はすべて端末内で行い、外部には送信していません。登録すると置換ルールになり、以後は確実に直ります。"_s));
    EXPECT_EQ(tab.rescanButton()->text(), u"再スキャン"_s);
    EXPECT_TRUE(tab.rescanButton()->isEnabled());
    EXPECT_FALSE(tab.headerBusy()->isVisible());
    EXPECT_EQ(tab.content(), Content::Empty);
    EXPECT_TRUE(tab.emptyMark()->isVisible());
    EXPECT_EQ(tab.emptyTitle()->text(), u"いまのところ提案はありません"_s);
    EXPECT_EQ(tab.emptyDetail()->text(), u"言い直し（録り直し）が履歴にたまると、ここに候補が出ます。"_s);

    // A scan in progress: the busy states, the button off.
    window.model().load(); // not loaded any more
    window.model().loadSuggestions(); // checked before the scan can end
    EXPECT_EQ(tab.content(), Content::Loading);
    EXPECT_FALSE(tab.rescanButton()->isEnabled());
    EXPECT_TRUE(tab.headerBusy()->isVisible());
    // Lets the scan end before the window and the history folder are destroyed.
    ASSERT_TRUE(testing::waitFor([&] { return !window.model().suggestions().loading(); }));
}

TEST_F(DictionarySuggestionsTabTest, RowsShowTheirEvidenceAndRegisterOrDismiss)
{
    // The same pair occurs on 1 and 3 March and another once on 5 March, so six history entries
    // yield two suggestions, the first with a count of 2.
    reDictation(QDateTime(QDate(2026, 3, 1), QTime(9, 0)), u"来週の月曜日に大阪支店でベスカロの説明会を開きます"_s,
                u"来週の月曜日に大阪支店でVeskaroの説明会を開きます"_s);
    reDictation(QDateTime(QDate(2026, 3, 3), QTime(9, 0)), u"来週の月曜日に大阪支店でベスカロの説明会を開きます"_s,
                u"来週の月曜日に大阪支店でVeskaroの説明会を開きます"_s);
    reDictation(QDateTime(QDate(2026, 3, 5), QTime(9, 0)), u"明後日は名古屋の工場でオルベンデの新製品を発表します"_s,
                u"明後日は名古屋の工場で尾瑠弁電の新製品を発表します"_s);
    DictionaryEditorWindow window(clock, editorModel());
    DictionarySuggestionsTab& tab = openOnSuggestions(window);
    ASSERT_EQ(tab.content(), Content::List);
    ASSERT_EQ(tab.rows().size(), 2);
    const QStringList first = labelTexts(*tab.rows()[0]);
    EXPECT_TRUE(first.contains(u"「ベスカロ」 → 「Veskaro」"_s)) << first.join(u'|').toStdString();
    EXPECT_TRUE(first.contains(u"言い直しを 2 回検出・3/1\u301C3/3"_s));
    // The buttons are found by object name. Accept comes from the first row and dismiss from the
    // second, so each acts on a different pair.
    auto* accept = tab.rows()[0]->findChild<QPushButton*>(u"accept"_s);
    auto* dismiss = tab.rows()[1]->findChild<QPushButton*>(u"dismiss"_s);
    ASSERT_TRUE(accept && dismiss);
    EXPECT_EQ(accept->text(), u"登録"_s);
    EXPECT_EQ(accept->toolTip(), u"この置換ルールを辞書に登録します"_s);
    EXPECT_EQ(dismiss->text(), u"却下"_s);
    EXPECT_EQ(dismiss->toolTip(), u"この候補を今後提案しません"_s);
    test::saveScreenshot(window, u"dictionary-suggestions"_s);

    QTest::mouseClick(dismiss, Qt::LeftButton);
    settle();
    ASSERT_EQ(tab.rows().size(), 1);
    // The button is looked up again, so the click does not depend on the row widgets from before
    // the dismissal still existing.
    QTest::mouseClick(tab.rows()[0]->findChild<QPushButton*>(u"accept"_s), Qt::LeftButton);
    settle();
    EXPECT_TRUE(window.suggestionsTab()->isVisible()) << "the window stays on the tab";
    // The clock has not been advanced, so registering reaches the file without waiting for an
    // autosave delay.
    ASSERT_EQ(dictionary.load().rules.size(), 1);
    EXPECT_EQ(dictionary.load().rules[0].pattern, u"ベスカロ"_s);
    // The list is empty as before a scan, not as after one without results: the title invites a
    // rescan and the check mark is hidden.
    EXPECT_EQ(tab.content(), Content::Empty);
    EXPECT_EQ(tab.emptyTitle()->text(), u"「再スキャン」で履歴から候補を探します"_s) << "the new rule is a change";
    EXPECT_FALSE(tab.emptyMark()->isVisible());

    // Shown again after the change: it scans again; the dismissed pair stays away.
    window.showTab(DictionaryEditorWindow::Tab::Rules);
    window.showTab(DictionaryEditorWindow::Tab::Suggestions);
    settle();
    ASSERT_TRUE(testing::waitFor([&] { return !window.model().suggestions().loading(); }));
    settle();
    // The history still holds all six entries, yet neither pair returns: one is now a rule and the
    // other was dismissed.
    EXPECT_EQ(tab.content(), Content::Empty);
    EXPECT_EQ(tab.emptyTitle()->text(), u"いまのところ提案はありません"_s);
}

} // namespace
} // namespace veskaro
