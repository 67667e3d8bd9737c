// SPDX-License-Identifier: MIT
// The custom-mode window on the test session's X server: its texts and
// pieces, rows typed into from the keyboard and saved half a second later,
// add, duplicate and delete from the buttons, the restructuring warning, a
// failed save in the footer, the save on close, and its picture; and the
// three editor windows open at once over one notifier, and the dictionary
// and snippet windows while their files are rewritten behind them.
#include <gtest/gtest.h>

#include <functional>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "app/editors/dictionary_editor_model.h"
#include "app/editors/snippet_editor_model.h"
#include "core/dictionary/regex_guard.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/clock.h"
#include "core/kit/files.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/screenshot.h"
#include "ui/common/veskaro_style.h"
#include "ui/editors/custom_mode_editor_window.h"
#include "ui/editors/dictionary_editor_window.h"
#include "ui/editors/growing_text_field.h"
#include "ui/editors/snippet_editor_window.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Mode = CustomFormatMode;

void settle()
{
    // Handling one event can post others, such as layout requests and queued signals, so the loop
    // makes several passes. It drains this thread's queue only: virtual time has to be moved with
    // the clock, and work on another thread needs its own wait.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Typed as the input method delivers committed text: key events carrying it.
void type(QWidget* widget, const QString& text)
{
    // Goes by UTF-16 code unit, one press and release for each, so a character outside the basic
    // plane would arrive as two halves. The texts typed in these tests stay within the plane.
    for (const QChar c : text) {
        // The field takes the text of the event, and the unknown key code keeps it from matching a
        // shortcut. sendEvent delivers synchronously and straight to the widget, so the field has
        // handled the whole text when this returns.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// Matches the whole text, not a part of it. isVisible also needs the parents to be shown, so a
// label in a window that has not been shown yet does not count.
bool hasLabel(const QWidget& root, const QString& text)
{
    const auto labels = root.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == text && l->isVisible(); });
}

// Holds what the windows borrow. The windows are locals of the test bodies or owned by them, so
// they go before the clock, the notifier and the list they refer to.
class CustomModeEditorWindowTest : public ::testing::Test {
protected:
    // Keeps the modes in a plain member instead of a file. The callbacks read the fixture when
    // they are called, so a test fills `published` before it builds the window and can switch
    // `failure` on and off while the window is open.
    CustomModesAccess access()
    {
        return {[this] { return published; },
                [this](const QList<Mode>& modes) -> std::optional<QString> {
                    // Counted before the failure check, so the number is that of attempted saves,
                    // failed ones included.
                    ++replacements;
                    if (failure)
                        return failure;
                    // Reached only on success: after a failed attempt the list still holds what
                    // was saved before.
                    published = modes;
                    return std::nullopt;
                },
                notifications, QString()};
    }
    // The list as a store keeps it in its file, as the controller hands it over.
    CustomModesAccess accessOver(CustomFormatModeStore& store)
    {
        // Both callbacks hold the store by reference, so it must outlive the window. The tests
        // declare the store first, which makes it go last.
        return {[&store] { return store.all(); },
                [&store](const QList<Mode>& list) -> std::optional<QString> {
                    // Turns the store's result into the form the window expects: a text is the
                    // reason for the failure, no value means saved.
                    if (auto saved = store.replaceAll(list); !saved)
                        return saved.error().description();
                    return std::nullopt;
                },
                notifications, store.filePath()};
    }
    void open(CustomModeEditorWindow& window)
    {
        // A fatal assertion in here leaves only this helper. The calling test runs on, with the
        // failure already recorded.
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    // Autosave delays run on this clock, which moves when a test advances it. The half second is
    // therefore checked exactly and without real waiting.
    VirtualClock clock;
    UserContentNotifications notifications;
    // What the window reads as the stored list and replaces when it saves. It can differ from the
    // rows on screen, since a mode without a name stays in the window only.
    QList<Mode> published;
    int replacements = 0;
    // While set, each save through access() fails with this text.
    std::optional<QString> failure;
};

TEST_F(CustomModeEditorWindowTest, WithoutModesItShowsTheHeaderAndTheAddButtonOnly)
{
    CustomModeEditorWindow window(clock, access());
    open(window);
    EXPECT_EQ(window.windowTitle(), u"Veskaro カスタムモード"_s);
    EXPECT_EQ(window.minimumSize(), QSize(640, 420));
    EXPECT_EQ(window.size(), QSize(680, 520));
    EXPECT_TRUE(hasLabel(window, u"カスタムモード"_s));
    EXPECT_TRUE(hasLabel(window, u"自分の用途に合わせた名前付きの整形モードを作れます。指示文はメニューで選んだときの整形スタイルとして効きます（忠実整形の原則・辞書の再適用・安全対策は全モードで変わりません）。"_s));
    EXPECT_TRUE(window.rows().isEmpty());
    EXPECT_EQ(window.addButton()->text(), u"モードを追加"_s);
    EXPECT_FALSE(window.addButton()->isFlat()) << "drawn as a button, not as a line of text";
    EXPECT_EQ(window.status()->text(), u"変更は自動保存されます"_s);
    // Four times the autosave delay: opening the window must not count as an edit and lead to a
    // save.
    clock.advance(2s);
    EXPECT_EQ(replacements, 0);
}

TEST_F(CustomModeEditorWindowTest, RowsAreTypedIntoAndSavedHalfASecondAfterTheLastKeystroke)
{
    // The last two flags are allowsRestructuring and introducesBlankLineParagraphs, in this order,
    // and the two modes have them the other way round. So the first row shows the plain note and
    // the second the warning, and mixing up the flags would fail the checks below.
    published = {Mode{u"A"_s, u"メール"_s, u"✉️"_s, u"敬語で、署名は付けない"_s, false, true},
                 Mode{u"B"_s, u"議事録"_s, u"📝"_s, u"見出しを付けて要点をまとめる"_s, true, false}};
    CustomModeEditorWindow window(clock, access());
    open(window);
    ASSERT_EQ(window.rows().size(), 2);
    // These references are used until the end of the test, across an autosave, so saving must
    // leave the row widgets in place and not rebuild them.
    CustomModeRow& mail = *window.rows()[0];
    CustomModeRow& minutes = *window.rows()[1];
    EXPECT_EQ(mail.iconField()->text(), u"✉️"_s);
    EXPECT_EQ(mail.iconField()->width(), 44);
    // The alignment also carries vertical bits, so it is masked before the comparison.
    EXPECT_EQ(mail.iconField()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(mail.iconField()->placeholderText(), u"⭐️"_s);
    EXPECT_EQ(mail.nameField()->placeholderText(), u"モード名（例: コード / 英訳 / SNS）"_s);
    EXPECT_EQ(mail.instructionsField()->placeholderText(), u"整形の指示文（例: 英単語・記号は変えず、句点も付けない）"_s);
    EXPECT_EQ(mail.duplicateButton()->toolTip(), u"このモードを複製"_s);
    EXPECT_EQ(mail.deleteButton()->toolTip(), u"このモードを削除"_s);
    EXPECT_EQ(mail.restructuringBox()->text(), u"構造化を許す（見出しの付与・並べ替え・削除）"_s);
    EXPECT_EQ(mail.restructuringNote()->text(), u"既定はオフ（話した内容を忠実に整形します）。"_s);
    // The expected colour is worked out from the label's own palette, so the check holds in a
    // light and in a dark theme.
    EXPECT_EQ(mail.restructuringNote()->palette().color(QPalette::WindowText),
              VeskaroColor::secondaryText(mail.restructuringNote()->palette()));
    EXPECT_EQ(minutes.restructuringNote()->text(),
              u"⚠️ 忠実整形のガードが外れます。話した内容が要約・削除・並べ替えされることがあります。"_s);
    EXPECT_EQ(minutes.restructuringNote()->palette().color(QPalette::WindowText),
              VeskaroColor::warningText(minutes.restructuringNote()->palette()));

    // The instruction field: two lines at least, eight at most.
    const int line = QFontMetrics(mail.instructionsField()->font()).lineSpacing();
    // The height with a short text, frame and margins included. What exceeds two line spacings is
    // the part that does not grow with the text.
    const int twoLines = mail.instructionsField()->height();
    EXPECT_GE(twoLines, 2 * line);
    mail.instructionsField()->setPlainText(u"一\n二\n三\n四\n五\n六\n七\n八\n九\n十\n十一"_s);
    // Eleven lines have been set, more than fit. The limit is eight lines plus the fixed part,
    // with one pixel for rounding: with a spacing of 17 and a two-line height of 42, the fixed
    // part is 8 and the limit 8 * 17 + 8 + 1 = 145.
    EXPECT_LE(mail.instructionsField()->height(), 8 * line + (twoLines - 2 * line) + 1);
    EXPECT_GT(mail.instructionsField()->height(), twoLines);
    // Restores the text before the save is checked. The clock has not moved since the first edit,
    // so these changes and the typing below end in a single save.
    mail.instructionsField()->setPlainText(u"敬語で、署名は付けない"_s);

    mail.nameField()->setFocus();
    // Puts the cursor at the end without selecting, so that the typed text is appended and
    // replaces nothing.
    mail.nameField()->end(false);
    type(mail.nameField(), u"（社外）"_s);
    // The model follows each keystroke at once; only the write to the store is delayed.
    EXPECT_EQ(window.model().modes()[0].name, u"メール（社外）"_s);
    // 400 ms must not save yet, and 100 ms more make exactly 500, at which the save is due. One
    // replacement for four typed characters shows that the keystrokes are collected into one
    // write.
    clock.advance(400ms);
    EXPECT_EQ(replacements, 0);
    clock.advance(100ms);
    EXPECT_EQ(replacements, 1);
    EXPECT_EQ(published[0].name, u"メール（社外）"_s);
    EXPECT_TRUE(published[0].introducesBlankLineParagraphs) << "the flag without a control keeps its value";
    EXPECT_TRUE(window.status()->text().startsWith(u"✓ 保存済み "_s));

    // Clicks 8 pixels from the left edge, on the box itself. The default is the centre of the
    // widget, which can lie beyond its text, where a check box does not react. The second mode
    // started with the flag on, so one click clears it.
    QTest::mouseClick(minutes.restructuringBox(), Qt::LeftButton, {}, QPoint(8, minutes.restructuringBox()->height() / 2));
    EXPECT_FALSE(window.model().modes()[1].allowsRestructuring);
    // No time has passed since the click: the note follows the box itself and does not wait for
    // the save.
    EXPECT_EQ(minutes.restructuringNote()->text(), u"既定はオフ（話した内容を忠実に整形します）。"_s);
    test::saveScreenshot(window, u"custom-modes-editor"_s);
}

TEST_F(CustomModeEditorWindowTest, TheButtonsAddDuplicateAndDeleteModes)
{
    published = {Mode{u"A"_s, u"メール"_s, u"✉️"_s, u"敬語で"_s, false, false}};
    CustomModeEditorWindow window(clock, access());
    open(window);

    QTest::mouseClick(window.rows()[0]->duplicateButton(), Qt::LeftButton);
    settle();
    // Asserted, not just expected, because the next lines index the new row.
    ASSERT_EQ(window.rows().size(), 2);
    EXPECT_EQ(window.rows()[1]->nameField()->text(), u"メールのコピー"_s);
    EXPECT_EQ(window.rows()[1]->iconField()->text(), u"✉️"_s);

    QTest::mouseClick(window.addButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(window.rows().size(), 3);
    // Looked up after the events have run, when the row for the new mode exists.
    CustomModeRow& added = *window.rows()[2];
    EXPECT_EQ(added.iconField()->text(), u"⭐️"_s);
    EXPECT_TRUE(added.nameField()->text().isEmpty());
    EXPECT_FALSE(added.restructuringBox()->isChecked());
    EXPECT_TRUE(added.nameField()->hasFocus()) << "the new row starts on its name";

    QTest::mouseClick(window.rows()[0]->deleteButton(), Qt::LeftButton);
    settle();
    // Three rows less the original leave the copy and the unnamed mode, so the copy moves up to
    // index 0.
    ASSERT_EQ(window.rows().size(), 2);
    EXPECT_EQ(window.rows()[0]->nameField()->text(), u"メールのコピー"_s);
    // The duplicate, the addition and the deletion all happened with the clock standing still, so
    // this one step writes their joint result. Two rows are on screen and one mode is stored.
    clock.advance(500ms);
    ASSERT_EQ(published.size(), 1) << "the unnamed mode is not stored";
    EXPECT_EQ(published[0].name, u"メールのコピー"_s);
}

TEST_F(CustomModeEditorWindowTest, AFailedSaveShowsInTheFooterAndClosingTriesAgain)
{
    published = {Mode{u"A"_s, u"メール"_s, u"✉️"_s, QString(), false, false}};
    // The window comes from a factory, so it is made by the host and reached through host.window()
    // once opened.
    CustomModeEditorWindowHost host([this] { return new CustomModeEditorWindow(clock, access()); });
    host.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window()));
    settle();
    CustomModeEditorWindow& window = *host.window();
    // Set after opening and before the edit, so that the first autosave is the one that fails.
    failure = u"カスタムモードを保存できませんでした"_s;
    type(window.rows()[0]->nameField(), u"２"_s);
    clock.advance(500ms);
    EXPECT_TRUE(window.status()->text().contains(u"カスタムモードを保存できませんでした"_s));
    EXPECT_EQ(window.status()->palette().color(QPalette::WindowText),
              VeskaroColor::errorText(window.status()->palette()));
    // A failed save must not cost the user the edit: the model still has the new name, ready for
    // the next attempt.
    EXPECT_EQ(window.model().modes()[0].name, u"メール２"_s);

    // The clock is not advanced from here on, so the save that follows comes from closing and not
    // from a timer. After the close only `published` is read, and the check does not depend on the
    // window still being there.
    failure.reset();
    window.close();
    settle();
    EXPECT_EQ(published[0].name, u"メール２"_s);
}

// The three editor windows share one notifier. Each reloads for a change of
// its own store by another writer and never for a save of another store: a
// reload drops the rows the stored file leaves out (a mode without a name, a
// rule without its replacement, a snippet without its text), replaces the
// file 「開いた時点に戻す」 goes back to, resets the footer and reorders rows
// just edited.
TEST_F(CustomModeEditorWindowTest, EachOpenEditorReloadsForAChangeOfItsOwnStoreOnly)
{
    using Rule = UserDictionary::Rule;
    using Snippet = SnippetStore::Snippet;
    // The stores work on their default paths here, so the folders are made first. mkpath also
    // succeeds when a folder is already there.
    QDir().mkpath(UserDictionary::directoryPath());
    QDir().mkpath(QFileInfo(SnippetStore::filePath()).absolutePath());
    FakeUserDefaults defaults;
    RegexGuard guard{clock};
    UserDictionary dictionary{UserDictionary::filePath(), defaults, clock, notifications};
    SnippetStore snippets{defaults, clock, notifications};
    CustomFormatModeStore modes{CustomFormatModeStore::defaultFilePath(), clock, notifications};
    // Sets the two fields the test looks at and leaves the optional ones without a value.
    const auto rule = [](const QString& pattern, const QString& replacement) {
        return Rule{pattern, replacement, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    };
    // Saved before the windows are built, so they start from these entries. Rules and snippets
    // come in pairs so that blanking one of them below still leaves one in the file.
    ASSERT_TRUE(dictionary.save(UserDictionary::File{
        {rule(u"べすかろ"_s, u"Veskaro"_s), rule(u"ぎじろく"_s, u"議事録"_s)}, std::nullopt, std::nullopt}));
    ASSERT_TRUE(snippets.save(SnippetStore::File{{Snippet{u"署名"_s, u"山田"_s, std::nullopt, std::nullopt},
                                                  Snippet{u"住所"_s, u"東京都"_s, std::nullopt, std::nullopt}}}));
    ASSERT_TRUE(modes.replaceAll({Mode{u"A"_s, u"メール"_s, u"✉️"_s, u"敬語で"_s, false, false}}));

    // Each window owns its model, and the models refer to the stores and the clock. Those are
    // declared earlier and so outlive the windows.
    DictionaryEditorWindow dictionaryWindow(clock, std::make_unique<DictionaryEditorModel>(clock, dictionary, guard));
    SnippetEditorWindow snippetWindow(clock, std::make_unique<SnippetEditorModel>(clock, snippets));
    CustomModeEditorWindow modeWindow(clock, accessOver(modes));
    // The element type is spelled out because the three pointers have different types, from which
    // a plain braced list could not be deduced.
    for (QWidget* window : std::initializer_list<QWidget*>{&dictionaryWindow, &snippetWindow, &modeWindow}) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    settle();
    DictionaryEditorModel& dictionaryModel = dictionaryWindow.model();
    SnippetEditorModel& snippetModel = snippetWindow.model();
    // The order matters: moving the clock starts the saves, the wait then lasts until the
    // dictionary is on disk, and the events run last to deliver what the save has posted. Waiting
    // before the clock moves would find no write to wait for.
    const auto waitForSaves = [&] {
        clock.advance(500ms);
        dictionaryModel.autosave().waitForWrite(); // the dictionary is written on a worker thread
        settle();
    };

    // In each window a row that its file leaves out, saved as far as it goes.
    QTest::mouseClick(modeWindow.addButton(), Qt::LeftButton);
    settle();
    // Only the instructions are filled in. The name stays empty, which keeps this mode out of the
    // file.
    type(modeWindow.rows().last()->instructionsField(), u"箇条書きにする"_s);
    // A copy of the row: clearing its replacement changes nothing in the model until updateRule
    // hands it back. The snippet below works the same way.
    DictionaryEditorModel::RuleRow blankRule = dictionaryModel.rules().first();
    blankRule.replacement.clear();
    dictionaryModel.updateRule(blankRule);
    SnippetEditorModel::SnippetRow blankSnippet = snippetModel.snippets().first();
    blankSnippet.content.clear();
    snippetModel.updateSnippet(blankSnippet);
    waitForSaves();
    // The windows now hold more than their files do. A needless reload would drop these extra
    // rows, which makes it visible in the steps below.
    ASSERT_EQ(modeWindow.model().modes().size(), 2);
    ASSERT_EQ(modes.all().size(), 1) << "the mode without a name is not stored";
    ASSERT_EQ(dictionary.load().rules.size(), 1);
    ASSERT_EQ(snippets.load().size(), 1);
    // The steps need this starting point: a reload puts the footer back to its first text, and
    // that can be told only if the footer shows something else before.
    for (const QLabel* footer : {dictionaryWindow.status(), snippetWindow.status(), modeWindow.status()})
        ASSERT_TRUE(footer->text().startsWith(u"✓ 保存済み "_s)) << footer->text().toStdString();

    // What a reload would disturb in the three windows. Since row ids are new after a load, equal
    // ids prove that none took place, even where the contents would be the same before and after.
    struct Seen {
        QList<QUuid> rules, words, snippets; // in display order; a load gives every row a new id
        QList<Mode> modes;
        std::optional<UserDictionary::File> dictionaryAsOpened;
        std::optional<SnippetStore::File> snippetsAsOpened;
        QString dictionaryFooter, snippetFooter, modeFooter;
    };
    // Returns values, not references, so a picture taken before a step is unaffected by what the
    // step does.
    const auto look = [&] {
        return Seen{dictionaryModel.displayedRuleIds(), dictionaryModel.displayedWordIds(), snippetModel.displayedIds(),
                    modeWindow.model().modes(), dictionaryModel.snapshot(), snippetModel.snapshot(),
                    dictionaryWindow.status()->text(), snippetWindow.status()->text(), modeWindow.status()->text()};
    };
    // Powers of two, so that a step can name several windows in one number: Snippets | Modes is 6,
    // and 6 & Dictionary is 0.
    enum Window { Dictionary = 1, Snippets = 2, Modes = 4 };
    // One change and what it may do to each window. A window that saves its own edit is in neither
    // set, because its rows and footer rightly change.
    struct Step {
        const char* name;
        std::function<void()> act;
        int kept;     // windows that must not notice
        int reloaded; // windows that must show their store afresh
        // Defaults to a function that does nothing, because the loop calls it for each step and
        // calling an empty std::function throws.
        std::function<void()> thenReloaded = [] {};
    };
    // The steps run in order on the same stores, and each starts from what the one before has
    // left, so the counts in them depend on the order.
    const Step steps[] = {
        {"the dictionary window saves a rule added from its form",
         [&] {
             dictionaryWindow.patternField()->setFocus();
             type(dictionaryWindow.patternField(), u"ぶいえす"_s);
             QTest::keyClick(dictionaryWindow.patternField(), Qt::Key_Return);
             type(dictionaryWindow.replacementField(), u"VS"_s);
             QTest::keyClick(dictionaryWindow.replacementField(), Qt::Key_Return);
             waitForSaves();
             // One rule was stored and the form adds one. The rule without a replacement is still
             // in the window and still not in the file.
             ASSERT_EQ(dictionary.load().rules.size(), 2);
         },
         Snippets | Modes, 0},
        {"the correction learner registers a rule",
         [&] {
             // Goes through the store and not through the window's model, so for the dictionary
             // window this is a change by someone else.
             ASSERT_TRUE(dictionary.merge(UserDictionary::File{{rule(u"るーる"_s, u"ルール"_s)}, std::nullopt, std::nullopt},
                                          clock.now()));
             // No time is advanced: the reload must come from the notification, not from an
             // autosave.
             settle();
         },
         Snippets | Modes, Dictionary,
         [&] {
             QStringList patterns;
             for (const auto& row : dictionaryModel.rules())
                 patterns.append(row.pattern);
             EXPECT_TRUE(patterns.contains(u"るーる"_s));
         }},
        {"the snippet window saves",
         [&] {
             snippetModel.appendSnippet(snippetModel.newSnippet(u"挨拶"_s, u"こんにちは"_s));
             waitForSaves();
             // One stored before plus the new one; the snippet with the blanked text is again left
             // out.
             ASSERT_EQ(snippets.load().size(), 2);
         },
         Dictionary | Modes, 0},
        {"the custom-mode window saves",
         [&] {
             // The first row is the named one. The row without a name comes after it and must
             // survive this save.
             modeWindow.rows().first()->nameField()->setFocus();
             modeWindow.rows().first()->nameField()->end(false);
             type(modeWindow.rows().first()->nameField(), u"（社外）"_s);
             waitForSaves();
             ASSERT_EQ(modes.all().first().name, u"メール（社外）"_s);
         },
         Dictionary | Snippets, 0},
        {"another writer changes the custom modes",
         [&] {
             // Marks the write as coming from another origin than the window's, so that the window
             // does not take it for a save of its own. The scope lasts until the lambda returns
             // and so covers the events run at its end.
             const UserContentNotifications::OriginScope elsewhere(UserContentNotifications::newOrigin());
             CustomFormatModeStore other(CustomFormatModeStore::defaultFilePath(), clock, notifications);
             // Read from the file, so the list lacks the window's unnamed mode. The window has two
             // rows before and two after, the unnamed one giving way to the new one, which is why
             // the lists are compared and not their sizes.
             QList<Mode> list = other.all();
             list.append(Mode{u"D"_s, u"議事録"_s, u"📝"_s, u"要点をまとめる"_s, false, false});
             ASSERT_TRUE(other.replaceAll(list));
             settle();
         },
         Dictionary | Snippets, Modes, [&] { EXPECT_EQ(modeWindow.model().modes(), modes.all()); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Taken anew for each step, so a step is compared with the state just before it and not
        // with the start of the test.
        const Seen before = look();
        step.act();
        const Seen after = look();
        if (step.kept & Dictionary) {
            EXPECT_EQ(after.rules, before.rules);
            EXPECT_EQ(after.words, before.words);
            // The file as opened is what the window would restore, so another store's save must
            // not move it.
            EXPECT_EQ(after.dictionaryAsOpened, before.dictionaryAsOpened);
            EXPECT_EQ(after.dictionaryFooter, before.dictionaryFooter);
        }
        if (step.kept & Snippets) {
            EXPECT_EQ(after.snippets, before.snippets);
            EXPECT_EQ(after.snippetsAsOpened, before.snippetsAsOpened);
            EXPECT_EQ(after.snippetFooter, before.snippetFooter);
        }
        if (step.kept & Modes) {
            EXPECT_EQ(after.modes, before.modes);
            EXPECT_EQ(after.modeFooter, before.modeFooter);
        }
        if (step.reloaded & Dictionary) {
            // The footer told of a finished save until now; the first text is back only because
            // the window has loaded its store again.
            EXPECT_EQ(after.dictionaryFooter, u"変更は自動保存されます"_s);
        }
        if (step.reloaded & Snippets) {
            EXPECT_EQ(after.snippetFooter, u"変更は自動保存されます"_s);
        }
        if (step.reloaded & Modes) {
            EXPECT_EQ(after.modeFooter, u"変更は自動保存されます"_s);
        }
        step.thenReloaded();
    }
}

// The file is rewritten behind the open window (by hand, by a sync program)
// and no one tells the program: coming back to the window shows the file as
// it is now when nothing is pending; with an edit pending, the edit is
// written and the other file is kept beside it, named in the window. The
// same in each of the three editors.
TEST_F(CustomModeEditorWindowTest, AnOpenEditorNeverWritesOverAChangeNobodyAnnounced)
{
    using Rule = UserDictionary::Rule;
    using Snippet = SnippetStore::Snippet;
    QDir().mkpath(UserDictionary::directoryPath());
    QDir().mkpath(QFileInfo(SnippetStore::filePath()).absolutePath());
    FakeUserDefaults defaults;
    RegexGuard guard{clock};
    UserDictionary dictionary{UserDictionary::filePath(), defaults, clock, notifications};
    SnippetStore snippets{defaults, clock, notifications};
    // All rules share one replacement, since the checks tell entries apart by their pattern alone.
    const auto rule = [](const QString& pattern) {
        return Rule{pattern, u"置換"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    };
    const auto snippet = [](const QString& trigger) { return Snippet{trigger, u"本文"_s, std::nullopt, std::nullopt}; };
    // One field of each entry, in order.
    const auto each = [](const auto& entries, auto field) {
        // Takes a pointer to a member, so one lambda reads the rows of the models as well as the
        // entries of the stores.
        QStringList out;
        for (const auto& entry : entries)
            out << entry.*field;
        return out;
    };
    CustomFormatModeStore modes{CustomFormatModeStore::defaultFilePath(), clock, notifications};
    // The name also serves as the first value, so modes with different names differ there too.
    const auto mode = [](const QString& name) { return Mode{name, name, u"⭐️"_s, u"敬語で"_s, false, false}; };
    DictionaryEditorWindow dictionaryWindow(clock, std::make_unique<DictionaryEditorModel>(clock, dictionary, guard));
    SnippetEditorWindow snippetWindow(clock, std::make_unique<SnippetEditorModel>(clock, snippets));
    CustomModeEditorWindow modeWindow(clock, accessOver(modes));

    // What the loop below needs from one editor, so that the same scenario runs on all three. The
    // callbacks refer to the windows and stores above by reference and are valid only within this
    // test.
    struct Side {
        QWidget* window;
        QString path;
        // Made with the store's own encoder, so it is a file the store can read, and kept as bytes
        // so that the file on disk can be compared exactly.
        QByteArray theirs;                      // what the other writer puts there
        std::function<void()> store;            // the file as the window opened it, through the store
        std::function<void()> editInWindow;     // an addition typed into the window's form
        std::function<QStringList()> shown;     // the window's rows, in stored order
        std::function<QStringList()> stored;    // the file's entries
        std::function<void()> waitForSave;
        QLabel* note;
    };
    // The edit fills the form as a user would: Return after the pattern, then Return after the
    // replacement, which adds the rule. It does not move the clock, so the rule is still unsaved
    // when the callback ends.
    const Side dictionarySide{
        &dictionaryWindow, UserDictionary::filePath(),
        UserDictionary::encode(UserDictionary::File{{rule(u"てでかいた"_s)}, std::nullopt, std::nullopt}),
        [&] { ASSERT_TRUE(dictionary.save(UserDictionary::File{{rule(u"もとの"_s)}, std::nullopt, std::nullopt})); },
        [&] {
            dictionaryWindow.patternField()->setFocus();
            type(dictionaryWindow.patternField(), u"まどで"_s);
            QTest::keyClick(dictionaryWindow.patternField(), Qt::Key_Return);
            type(dictionaryWindow.replacementField(), u"窓で"_s);
            QTest::keyClick(dictionaryWindow.replacementField(), Qt::Key_Return);
        },
        [&] { return each(dictionaryWindow.model().rules(), &DictionaryEditorModel::RuleRow::pattern); },
        [&] { return each(dictionary.load().rules, &Rule::pattern); },
        [&] {
            // First the clock, to start the write, then the wait for it, then the events it leads
            // to.
            clock.advance(500ms);
            dictionaryWindow.model().autosave().waitForWrite(); // written on a worker thread
            settle();
        },
        dictionaryWindow.fileNote()};
    const Side snippetSide{
        &snippetWindow, SnippetStore::filePath(), SnippetStore::encode(SnippetStore::File{{snippet(u"てでかいた"_s)}}),
        [&] { ASSERT_TRUE(snippets.save(SnippetStore::File{{snippet(u"もとの"_s)}})); },
        [&] {
            snippetWindow.triggerField()->setFocus();
            type(snippetWindow.triggerField(), u"まどで"_s);
            QTest::keyClick(snippetWindow.triggerField(), Qt::Key_Return);
            settle();
            type(snippetWindow.contentField(), u"窓で"_s);
            QTest::keyClick(snippetWindow.contentField(), Qt::Key_Return);
        },
        [&] { return each(snippetWindow.model().snippets(), &SnippetEditorModel::SnippetRow::trigger); },
        [&] { return each(snippets.load(), &Snippet::trigger); },
        [&] {
            clock.advance(500ms);
            settle();
        },
        snippetWindow.fileNote()};
    const Side modeSide{
        &modeWindow, modes.filePath(), CustomFormatModeStore::encode({mode(u"てでかいた"_s)}),
        [&] { ASSERT_TRUE(modes.replaceAll({mode(u"もとの"_s)})); },
        [&] {
            // The button adds a row without a name, and typing the name is what lets it be stored.
            // The instructions stay empty, which does not keep a mode out of the file.
            QTest::mouseClick(modeWindow.addButton(), Qt::LeftButton);
            settle();
            ASSERT_TRUE(modeWindow.rows().last()->nameField()->hasFocus());
            type(modeWindow.rows().last()->nameField(), u"まどで"_s);
        },
        [&] { return each(modeWindow.model().modes(), &Mode::name); },
        [&] { return each(modes.all(), &Mode::name); },
        [&] {
            clock.advance(500ms);
            settle();
        },
        modeWindow.fileNote()};

    // The windows already exist, so these saves reach them as announced changes.
    dictionarySide.store();
    snippetSide.store();
    modeSide.store();
    for (QWidget* window : std::initializer_list<QWidget*>{&dictionaryWindow, &snippetWindow, &modeWindow}) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    settle();

    // `other` is a second editor window that takes the focus, so that the one under test is really
    // left and entered again. The last two lists are what the window shows and what the file holds
    // at the end.
    struct Row {
        const char* name;
        const Side& side;
        const Side& other;
        bool pending;
        QStringList shownAfter, storedAfter;
    };
    // Each editor runs once without and once with an unsaved edit. With one, the window's own list
    // wins, so the entry of the other writer is in neither list and must be found in the copy.
    // Each row first stores its own starting file and so does not depend on the one before.
    const Row rows[] = {
        {"dictionary, nothing pending: shown afresh, nothing written", dictionarySide, snippetSide, false,
         {u"てでかいた"_s}, {u"てでかいた"_s}},
        {"dictionary, an edit pending: written, the other file kept beside", dictionarySide, snippetSide, true,
         {u"もとの"_s, u"まどで"_s}, {u"もとの"_s, u"まどで"_s}},
        {"snippets, nothing pending: shown afresh, nothing written", snippetSide, dictionarySide, false,
         {u"てでかいた"_s}, {u"てでかいた"_s}},
        {"snippets, an edit pending: written, the other file kept beside", snippetSide, dictionarySide, true,
         {u"もとの"_s, u"まどで"_s}, {u"もとの"_s, u"まどで"_s}},
        {"custom modes, nothing pending: shown afresh, nothing written", modeSide, dictionarySide, false,
         {u"てでかいた"_s}, {u"てでかいた"_s}},
        {"custom modes, an edit pending: written, the other file kept beside", modeSide, dictionarySide, true,
         {u"もとの"_s, u"まどで"_s}, {u"もとの"_s, u"まどで"_s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QFileInfo file(row.side.path);
        // Reads the folder at each call. For a file x.json it looks for x.changed-*.json beside
        // it.
        const auto copies = [&] {
            return QDir(file.absolutePath()).entryList({file.completeBaseName() + u".changed-*.json"_s}, QDir::Files);
        };
        // Copies left by earlier rows or runs would spoil the count of exactly one further down.
        for (const QString& name : copies())
            QFile::remove(file.absolutePath() + u"/"_s + name);
        row.side.store(); // announced: the window shows it
        settle();
        row.side.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(row.side.window));
        // Without this known start the lists at the end would prove nothing.
        ASSERT_EQ(row.side.shown(), QStringList{u"もとの"_s});
        // The clock stands still from the edit until waitForSave, so the edit is still pending
        // while the file is rewritten.
        if (row.pending)
            row.side.editInWindow();

        // The user goes elsewhere, the file is rewritten, the user comes back.
        row.other.window->activateWindow();
        // The window system changes the active window in its own time. Without this wait the file
        // could be rewritten, and the window asked to come back, before it had ever been left.
        ASSERT_TRUE(QTest::qWaitForWindowActive(row.other.window));
        // Writes the path directly and not through a store, so no notification goes out.
        ASSERT_TRUE(files::writeAtomically(row.side.path, row.side.theirs));
        row.side.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(row.side.window));
        settle();
        // Needed in both cases: a pending edit is written now, and with nothing pending the half
        // second shows that no late save overwrites the file.
        row.side.waitForSave();

        EXPECT_EQ(row.side.shown(), row.shownAfter);
        EXPECT_EQ(row.side.stored(), row.storedAfter);
        const QStringList kept = copies();
        if (!row.pending) {
            EXPECT_TRUE(kept.isEmpty()) << kept.join(u' ').toStdString();
            EXPECT_FALSE(row.side.note->isVisible());
            // Compared as bytes on disk: reading through the store would not tell an untouched
            // file from one written again with the same entries.
            QFile f(row.side.path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), row.side.theirs) << "the other writer's file stays as written";
            continue;
        }
        // Stops the test here if there is no copy, since the next line takes the first name in the
        // list.
        ASSERT_EQ(kept.size(), 1);
        const QString copy = file.absolutePath() + u"/"_s + kept.first();
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The copy has the other writer's exact bytes, so nothing of that version is lost although
        // the window's list went into the file.
        EXPECT_EQ(f.readAll(), row.side.theirs);
        EXPECT_TRUE(row.side.note->isVisible());
        // The note must give the full path, not just the file name, so that the user can find the
        // copy.
        EXPECT_TRUE(row.side.note->text().contains(copy)) << row.side.note->text().toStdString();
    }
}

} // namespace
} // namespace veskaro
