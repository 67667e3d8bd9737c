// SPDX-License-Identifier: MIT
// The snippet window on the test session's X server: its pieces and texts,
// the add form driven from the keyboard, edits and deletions in the list, the
// footer after an autosave and after a failed one, the line about a broken
// file, and its picture.
#include <gtest/gtest.h>

#include <functional>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app/editors/snippet_editor_model.h"
#include "app/editors/snippet_editor_table.h"
#include "core/dictionary/snippet_importer.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/files.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/placeholders.h"
#include "support/screenshot.h"
#include "ui/common/veskaro_style.h"
#include "ui/editors/growing_text_field.h"
#include "ui/editors/snippet_editor_window.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Snippet = SnippetStore::Snippet;

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Japanese reaches a field as an input method's commit, not as key presses.
void typeThroughInputMethod(QWidget* field, const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(field, &commit);
}

class SnippetEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(QFileInfo(SnippetStore::filePath()).absolutePath());
        QFile::remove(SnippetStore::filePath());
    }
    void storeTwo()
    {
        ASSERT_TRUE(store.save(SnippetStore::File{
            {Snippet{QStringLiteral("マイアドレス"), QStringLiteral("taro.yamada@example.jp"), QStringLiteral("仕事"),
                     QDateTime(QDate(2025, 5, 1), QTime(9, 0), veskaro::dates::kUtc)},
             Snippet{QStringLiteral("じゅうしょ"), QStringLiteral("東京都千代田区千代田1-1\n山田 太郎"), std::nullopt,
                     QDateTime(QDate(2025, 5, 2), QTime(9, 0), veskaro::dates::kUtc)}}}));
    }
    void open(SnippetEditorWindow& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    VirtualClock clock;
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    SnippetStore store{defaults, clock, notifications};
};

TEST_F(SnippetEditorWindowTest, AnEmptyFileShowsTheEmptyNoteAndTheFormWaitsForBothFields)
{
    SnippetEditorWindow window(clock, std::make_unique<SnippetEditorModel>(clock, store));
    open(window);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Veskaro 定型文"));
    EXPECT_GE(window.width(), 640);
    EXPECT_GE(window.height(), 440);
    EXPECT_TRUE(window.emptyNote()->isVisible());
    EXPECT_EQ(window.emptyNote()->text(), QStringLiteral("まだありません。上の入力欄から追加できます。"));
    EXPECT_EQ(window.status()->text(), QStringLiteral("変更は自動保存されます"));
    EXPECT_EQ(window.triggerField()->placeholderText(), QStringLiteral("合言葉（例: マイアドレス）"));
    test::expectPlaceholdersShownWhole(window);
    EXPECT_TRUE(window.contentField()->placeholderText().startsWith(QStringLiteral("挿入する定型文（例: ")));
    EXPECT_EQ(window.sortPicker()->currentText(), QStringLiteral("登録が新しい順"));
    EXPECT_FALSE(window.addButton()->isEnabled());

    // Line breaks are no white space here: a text of line breaks alone may be added.
    struct Case {
        QString trigger, content;
        bool ready;
    };
    for (const Case& c : {Case{QStringLiteral("  "), QStringLiteral("本文"), false},
                          Case{QStringLiteral("\u3000\u3000"), QStringLiteral("本文"), false},
                          Case{QStringLiteral("合言葉"), QStringLiteral(" \t\u3000"), false},
                          Case{QStringLiteral("合言葉"), QStringLiteral("\n\n"), true},
                          Case{QStringLiteral("\u3000合言葉"), QStringLiteral("本文"), true}}) {
        window.triggerField()->setText(c.trigger);
        window.contentField()->setPlainText(c.content);
        EXPECT_EQ(window.addButton()->isEnabled(), c.ready) << c.trigger.toStdString() << "|" << c.content.toStdString();
    }
    window.triggerField()->setText(QStringLiteral("  "));
    window.contentField()->setFocus();
    QTest::keyClick(window.contentField(), Qt::Key_Return);
    EXPECT_TRUE(window.model().snippets().isEmpty()) << "Enter adds nothing while the form is not ready";
}

TEST_F(SnippetEditorWindowTest, TheFormAddsFromTheKeyboardTheNewRowLeadsAndIsSavedHalfASecondLater)
{
    storeTwo();
    SnippetEditorWindow window(clock, std::make_unique<SnippetEditorModel>(clock, store));
    open(window);
    ASSERT_EQ(window.table().rowCount(), 2);
    EXPECT_FALSE(window.emptyNote()->isVisible());
    EXPECT_EQ(window.table().data(window.table().index(0, SnippetEditorTable::Trigger), Qt::DisplayRole).toString(),
              QStringLiteral("じゅうしょ"));

    // Enter in an empty trigger field still moves on to the text.
    window.triggerField()->setFocus();
    QTest::keyClick(window.triggerField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(window.contentField()->hasFocus());

    window.triggerField()->setFocus();
    window.triggerField()->setText(QStringLiteral("\u3000でんわ\u3000")); // typed through the input method
    QTest::keyClick(window.triggerField(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(window.contentField()->hasFocus());
    QTest::keyClicks(window.contentField(), QStringLiteral(" 03-0000-0000"));
    QTest::keyClick(window.contentField(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(window.model().snippets().size(), 2) << "Alt+Enter breaks the line, it does not add";
    QTest::keyClick(window.contentField(), Qt::Key_Return);
    settle();

    ASSERT_EQ(window.model().snippets().size(), 3);
    const auto& added = window.model().snippets().last();
    EXPECT_EQ(added.trigger, QStringLiteral("でんわ"));
    EXPECT_EQ(added.content, QStringLiteral(" 03-0000-0000\n")) << "the text is stored as typed";
    EXPECT_FALSE(added.comment.has_value());
    EXPECT_TRUE(window.triggerField()->text().isEmpty());
    EXPECT_TRUE(window.contentField()->toPlainText().isEmpty());
    EXPECT_TRUE(window.triggerField()->hasFocus());
    EXPECT_EQ(window.table().idAt(0), added.id) << "newest first: the new snippet is on top";
    EXPECT_EQ(window.table().highlighted(), added.id);

    clock.advance(500ms);
    EXPECT_TRUE(window.status()->text().startsWith(QStringLiteral("✓ 保存済み ")));
    EXPECT_EQ(store.load().size(), 3);
    clock.advance(700ms);
    EXPECT_TRUE(window.table().highlighted().isNull());

    window.sortPicker()->setCurrentIndex(0);
    settle();
    EXPECT_EQ(window.table().idAt(2), added.id) << "oldest first: it is last";
    EXPECT_TRUE(window.kanaNote()->isHidden());
    window.sortPicker()->setCurrentIndex(2);
    settle();
    EXPECT_FALSE(window.kanaNote()->isHidden());
    test::saveScreenshot(window, QStringLiteral("snippet-editor"));
}

// A snippet with an address or a signature: its row shows every line, and
// its text is edited in its own cell over several lines.
TEST_F(SnippetEditorWindowTest, ARowsTextIsEditedOverSeveralLinesInItsCellAndTheRowAndTheFormGrowWithIt)
{
    storeTwo();
    SnippetEditorWindow window(clock, std::make_unique<SnippetEditorModel>(clock, store));
    open(window);
    QTableView* list = window.list();
    auto& table = window.table();
    // Newest first: the two-line address, then the one-line mail address.
    ASSERT_EQ(table.data(table.index(1, SnippetEditorTable::Trigger), Qt::DisplayRole).toString(),
              QStringLiteral("マイアドレス"));
    const int oneLine = list->rowHeight(1);
    EXPECT_EQ(oneLine, list->verticalHeader()->defaultSectionSize()) << "a row of one line keeps the one-line height";
    EXPECT_GE(list->rowHeight(0), oneLine + QFontMetrics(list->font()).lineSpacing()) << "the address shows both lines";

    // A field grows a line at a time from its least lines up to twelve, then
    // scrolls. The lines are Japanese, whose font is taller than the field's own.
    const auto expectGrowsUpToTwelveLines = [](GrowingTextField* field, int minLines,
                                               const std::function<int()>& height) {
        int lines = int(field->toPlainText().count(u'\n')) + 1;
        settle();
        int last = height();
        while (lines < 14) {
            QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier);
            typeThroughInputMethod(field, QStringLiteral("%1行目の住所").arg(++lines));
            settle();
            SCOPED_TRACE(lines);
            const int now = height();
            if (lines <= minLines || lines > 12)
                EXPECT_EQ(now, last);
            else
                EXPECT_GT(now, last);
            EXPECT_EQ(field->verticalScrollBar()->maximum() > 0, lines > 12) << "every line shown up to twelve";
            last = now;
        }
    };
    {
        SCOPED_TRACE("the form's text, from four lines");
        GrowingTextField* form = window.contentField();
        form->setFocus();
        typeThroughInputMethod(form, QStringLiteral("東京都"));
        expectGrowsUpToTwelveLines(form, 4, [&] { return form->height(); });
        EXPECT_EQ(window.model().snippets().size(), 2) << "Alt+Enter in the form adds nothing";
    }

    // Opened as a user opens it: a click into the text.
    const QModelIndex text = table.index(1, SnippetEditorTable::Content);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(text).center());
    settle();
    GrowingTextField* cell = qobject_cast<GrowingTextField*>(list->indexWidget(text));
    ASSERT_TRUE(cell) << "the text is edited in a field of several lines";
    EXPECT_EQ(cell->toPlainText(), QStringLiteral("taro.yamada@example.jp"));
    EXPECT_EQ(cell->placeholderText(), QStringLiteral("挿入する定型文（改行は Alt＋Enter）"));

    QTest::keyClick(cell, Qt::Key_Return, Qt::AltModifier);
    typeThroughInputMethod(cell, QStringLiteral("山田 太郎"));
    EXPECT_EQ(window.model().snippets().first().content, QStringLiteral("taro.yamada@example.jp\n山田 太郎"))
        << "each change reaches the row as it is typed";
    ASSERT_EQ(list->indexWidget(text), cell) << "Alt+Enter breaks the line and the edit goes on";
    {
        SCOPED_TRACE("a row's text, from one line");
        expectGrowsUpToTwelveLines(cell, 1, [&] { return list->rowHeight(text.row()); });
        EXPECT_EQ(cell->height(), list->rowHeight(text.row()) - 4) << "the field fills its row";
    }

    // Enter alone ends the row's edit and breaks no line.
    const QString typed = cell->toPlainText();
    QTest::keyClick(cell, Qt::Key_Return);
    settle();
    EXPECT_EQ(list->indexWidget(text), nullptr) << "the edit ended";
    EXPECT_EQ(window.model().snippets().first().content, typed);
    clock.advance(500ms);
    EXPECT_EQ(store.load().first().content, typed);
}

TEST_F(SnippetEditorWindowTest, EditsAndDeletionsInTheListGoToTheModelAndClosingWritesThemAtOnce)
{
    storeTwo();
    SnippetEditorWindowHost host([this] { return new SnippetEditorWindow(clock, std::make_unique<SnippetEditorModel>(clock, store)); });
    host.open();
    ASSERT_TRUE(host.window());
    SnippetEditorWindow& window = *host.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();

    auto& table = window.table();
    ASSERT_TRUE(table.setData(table.index(1, SnippetEditorTable::Content), QStringLiteral("hanako@example.jp"),
                              Qt::EditRole));
    EXPECT_EQ(window.model().snippets().first().content, QStringLiteral("hanako@example.jp"));
    EXPECT_EQ(window.model().snippets().first().comment, QStringLiteral("仕事")) << "the hidden comment stays";

    const QRect trash = window.list()->visualRect(table.index(0, SnippetEditorTable::Delete));
    QTest::mouseClick(window.list()->viewport(), Qt::LeftButton, {}, trash.center());
    settle();
    ASSERT_EQ(window.model().snippets().size(), 1);
    EXPECT_EQ(table.rowCount(), 1);

    window.close();
    settle();
    const QList<Snippet> saved = store.load();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().trigger, QStringLiteral("マイアドレス"));
    EXPECT_EQ(saved.first().content, QStringLiteral("hanako@example.jp"));
}

// Every load gives the rows new ids: the list must be ordered again by the
// snippets' dates, not show the new ids as additions in reverse stored order.
TEST_F(SnippetEditorWindowTest, AfterARevertOrAnotherWritersChangeTheListIsNewestFirstAgain)
{
    const auto at = [](int day) { return QDateTime(QDate(2025, 5, day), QTime(9, 0), veskaro::dates::kUtc); };
    // Stored order is not date order.
    const SnippetStore::File stored{{Snippet{QStringLiteral("三日"), QStringLiteral("c"), std::nullopt, at(3)},
                                     Snippet{QStringLiteral("一日"), QStringLiteral("a"), std::nullopt, at(1)},
                                     Snippet{QStringLiteral("二日"), QStringLiteral("b"), std::nullopt, at(2)}}};
    const QStringList newestFirst{QStringLiteral("三日"), QStringLiteral("二日"), QStringLiteral("一日")};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("import.csv"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("合言葉,本文\n署名,山田\n");
    f.close();

    struct Case {
        const char* name;
        std::function<void(SnippetEditorWindow&)> act;
        QStringList expected;
    };
    const Case cases[] = {
        {"開いた時点に戻す", [](SnippetEditorWindow& w) { QTest::mouseClick(w.revertButton(), Qt::LeftButton); },
         newestFirst},
        {"another writer saves (a sync, another window)",
         [&](SnippetEditorWindow&) {
             const UserContentNotifications::OriginScope elsewhere(UserContentNotifications::newOrigin());
             ASSERT_TRUE(store.save(stored));
         },
         newestFirst},
        {"an import", [&](SnippetEditorWindow&) { ASSERT_TRUE(SnippetImporter(store).importCSV(csv)); },
         QStringList{QStringLiteral("署名")} + newestFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store.save(stored));
        SnippetEditorWindow window(clock, std::make_unique<SnippetEditorModel>(clock, store));
        open(window);
        const auto shown = [&] {
            QStringList triggers;
            for (int row = 0; row < window.table().rowCount(); ++row)
                triggers.append(window.table().data(window.table().index(row, SnippetEditorTable::Trigger),
                                                    Qt::DisplayRole).toString());
            return triggers;
        };
        ASSERT_EQ(shown(), newestFirst);
        c.act(window);
        settle();
        EXPECT_EQ(shown(), c.expected);
        window.close();
    }
}

TEST_F(SnippetEditorWindowTest, AFailedSaveShowsTheErrorInTheFooterAndKeepsTheEdit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SnippetStore unwritable(dir.filePath(QStringLiteral("blocker/snippets.json")), defaults, clock, notifications);
    SnippetEditorWindow window(clock, std::make_unique<SnippetEditorModel>(clock, unwritable));
    open(window);

    window.triggerField()->setText(QStringLiteral("あいさつ"));
    window.contentField()->setPlainText(QStringLiteral("お世話になっております。"));
    window.commitSnippet();
    clock.advance(500ms);
    EXPECT_TRUE(window.status()->text().startsWith(QStringLiteral("⚠ 保存できませんでした"))) << window.status()->text().toStdString();
    EXPECT_EQ(window.model().snippets().size(), 1);
}

// A hand edit broke the file: the window opens empty and says why, that the
// snippets are off for dictation until it is mended, and where the broken
// file will be kept; the first addition keeps it there and says so.
// 「開いた時点に戻す」 puts the broken file back as it was, so that it is
// told as broken again, and writes nothing before anything was written.
TEST_F(SnippetEditorWindowTest, ABrokenFileOpensEmptyWithTheReasonTheFirstAdditionNamesTheKeptCopyARevertPutsItBack)
{
    const QString file = SnippetStore::filePath();
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray broken = R"({"snippets":[{"trigger":"ひみつ"}]})";
    ASSERT_TRUE(files::writeAtomically(file, broken));
    const QString aside = StoredJSONFile::asidePath(file, clock.now());
    SnippetEditorWindow window(clock, std::make_unique<SnippetEditorModel>(clock, store));
    open(window);

    EXPECT_TRUE(window.model().snippets().isEmpty());
    ASSERT_TRUE(window.fileNote()->isVisible());
    EXPECT_EQ(window.fileNote()->text(),
              QStringLiteral("⚠ 定型文ファイル（") + file +
                  QStringLiteral("）が壊れていて読めないため、空の状態で表示しています。直すまで、定型文は音声入力に使われません。"
                                 "ここで編集すると、壊れたファイルは ") +
                  folder + QStringLiteral("/snippets.unreadable-<保存した日時>.json として残してから保存します。"));
    test::expectPlaceholdersShownWhole(window);
    test::saveScreenshot(window, QStringLiteral("snippet-editor-broken-file"));
    const QString brokenNote = window.fileNote()->text();
    const auto onDisk = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    QTest::mouseClick(window.revertButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(onDisk(), broken);
    EXPECT_FALSE(QFileInfo::exists(aside)) << "nothing was set aside: nothing was written";
    EXPECT_EQ(window.fileNote()->text(), brokenNote);

    window.triggerField()->setText(QStringLiteral("あいさつ"));
    window.contentField()->setPlainText(QStringLiteral("お世話になっております。"));
    window.commitSnippet();
    clock.advance(500ms);
    settle();
    EXPECT_EQ(store.load().size(), 1);
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), broken);
    EXPECT_EQ(window.fileNote()->text(), QStringLiteral("壊れていた定型文ファイルは ") + aside + QStringLiteral(" に残しました。"));
    EXPECT_TRUE(window.fileNote()->isVisible());

    QTest::mouseClick(window.revertButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(onDisk(), broken) << "byte for byte";
    EXPECT_TRUE(window.model().snippets().isEmpty());
    EXPECT_TRUE(window.fileNote()->text().startsWith(brokenNote)) << window.fileNote()->text().toStdString();
    EXPECT_EQ(window.fileNote()->palette().color(QPalette::WindowText),
              VeskaroColor::errorText(window.fileNote()->palette()));
    kept.remove();
}

} // namespace
} // namespace veskaro
