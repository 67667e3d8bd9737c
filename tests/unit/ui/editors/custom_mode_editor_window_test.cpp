// SPDX-License-Identifier: MIT
// The custom-mode window on the test session's X server: its texts and
// pieces, rows typed into from the keyboard and saved half a second later,
// add, duplicate and delete from the buttons, the restructuring warning, a
// failed save in the footer, the save on close, and its picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "core/kit/clock.h"
#include "support/screenshot.h"
#include "ui/common/veskaro_style.h"
#include "ui/editors/custom_mode_editor_window.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Mode = CustomFormatMode;

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Typed as the input method delivers committed text: key events carrying it.
void type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

bool hasLabel(const QWidget& root, const QString& text)
{
    const auto labels = root.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == text && l->isVisible(); });
}

class CustomModeEditorWindowTest : public ::testing::Test {
protected:
    CustomModesAccess access()
    {
        return {[this] { return published; },
                [this](const QList<Mode>& modes) -> std::optional<QString> {
                    ++replacements;
                    if (failure)
                        return failure;
                    published = modes;
                    return std::nullopt;
                },
                notifications};
    }
    void open(CustomModeEditorWindow& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    VirtualClock clock;
    UserContentNotifications notifications;
    QList<Mode> published;
    int replacements = 0;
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
    clock.advance(2s);
    EXPECT_EQ(replacements, 0);
}

TEST_F(CustomModeEditorWindowTest, RowsAreTypedIntoAndSavedHalfASecondAfterTheLastKeystroke)
{
    published = {Mode{u"A"_s, u"メール"_s, u"✉️"_s, u"敬語で、署名は付けない"_s, false, true},
                 Mode{u"B"_s, u"議事録"_s, u"📝"_s, u"見出しを付けて要点をまとめる"_s, true, false}};
    CustomModeEditorWindow window(clock, access());
    open(window);
    ASSERT_EQ(window.rows().size(), 2);
    CustomModeRow& mail = *window.rows()[0];
    CustomModeRow& minutes = *window.rows()[1];
    EXPECT_EQ(mail.iconField()->text(), u"✉️"_s);
    EXPECT_EQ(mail.iconField()->width(), 44);
    EXPECT_EQ(mail.iconField()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(mail.iconField()->placeholderText(), u"⭐️"_s);
    EXPECT_EQ(mail.nameField()->placeholderText(), u"モード名（例: コード / 英訳 / SNS）"_s);
    EXPECT_EQ(mail.instructionsField()->placeholderText(), u"整形の指示文（例: 英単語・記号は変えず、句点も付けない）"_s);
    EXPECT_EQ(mail.duplicateButton()->toolTip(), u"このモードを複製"_s);
    EXPECT_EQ(mail.deleteButton()->toolTip(), u"このモードを削除"_s);
    EXPECT_EQ(mail.restructuringBox()->text(), u"構造化を許す（見出しの付与・並べ替え・削除）"_s);
    EXPECT_EQ(mail.restructuringNote()->text(), u"既定はオフ（話した内容を忠実に整形します）。"_s);
    EXPECT_EQ(mail.restructuringNote()->palette().color(QPalette::WindowText),
              VeskaroColor::secondaryText(mail.restructuringNote()->palette()));
    EXPECT_EQ(minutes.restructuringNote()->text(),
              u"⚠️ 忠実整形のガードが外れます。話した内容が要約・削除・並べ替えされることがあります。"_s);
    EXPECT_EQ(minutes.restructuringNote()->palette().color(QPalette::WindowText),
              VeskaroColor::warningText(minutes.restructuringNote()->palette()));

    // The instruction field: two lines at least, eight at most.
    const int line = QFontMetrics(mail.instructionsField()->font()).lineSpacing();
    const int twoLines = mail.instructionsField()->height();
    EXPECT_GE(twoLines, 2 * line);
    mail.instructionsField()->setPlainText(u"一\n二\n三\n四\n五\n六\n七\n八\n九\n十\n十一"_s);
    EXPECT_LE(mail.instructionsField()->height(), 8 * line + (twoLines - 2 * line) + 1);
    EXPECT_GT(mail.instructionsField()->height(), twoLines);
    mail.instructionsField()->setPlainText(u"敬語で、署名は付けない"_s);

    mail.nameField()->setFocus();
    mail.nameField()->end(false);
    type(mail.nameField(), u"（社外）"_s);
    EXPECT_EQ(window.model().modes()[0].name, u"メール（社外）"_s);
    clock.advance(400ms);
    EXPECT_EQ(replacements, 0);
    clock.advance(100ms);
    EXPECT_EQ(replacements, 1);
    EXPECT_EQ(published[0].name, u"メール（社外）"_s);
    EXPECT_TRUE(published[0].introducesBlankLineParagraphs) << "the flag without a control keeps its value";
    EXPECT_TRUE(window.status()->text().startsWith(u"✓ 保存済み "_s));

    QTest::mouseClick(minutes.restructuringBox(), Qt::LeftButton, {}, QPoint(8, minutes.restructuringBox()->height() / 2));
    EXPECT_FALSE(window.model().modes()[1].allowsRestructuring);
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
    ASSERT_EQ(window.rows().size(), 2);
    EXPECT_EQ(window.rows()[1]->nameField()->text(), u"メールのコピー"_s);
    EXPECT_EQ(window.rows()[1]->iconField()->text(), u"✉️"_s);

    QTest::mouseClick(window.addButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(window.rows().size(), 3);
    CustomModeRow& added = *window.rows()[2];
    EXPECT_EQ(added.iconField()->text(), u"⭐️"_s);
    EXPECT_TRUE(added.nameField()->text().isEmpty());
    EXPECT_FALSE(added.restructuringBox()->isChecked());
    EXPECT_TRUE(added.nameField()->hasFocus()) << "the new row starts on its name";

    QTest::mouseClick(window.rows()[0]->deleteButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(window.rows().size(), 2);
    EXPECT_EQ(window.rows()[0]->nameField()->text(), u"メールのコピー"_s);
    clock.advance(500ms);
    ASSERT_EQ(published.size(), 1) << "the unnamed mode is not stored";
    EXPECT_EQ(published[0].name, u"メールのコピー"_s);
}

TEST_F(CustomModeEditorWindowTest, AFailedSaveShowsInTheFooterAndClosingTriesAgain)
{
    published = {Mode{u"A"_s, u"メール"_s, u"✉️"_s, QString(), false, false}};
    CustomModeEditorWindowHost host([this] { return new CustomModeEditorWindow(clock, access()); });
    host.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window()));
    settle();
    CustomModeEditorWindow& window = *host.window();
    failure = u"カスタムモードを保存できませんでした"_s;
    type(window.rows()[0]->nameField(), u"２"_s);
    clock.advance(500ms);
    EXPECT_TRUE(window.status()->text().contains(u"カスタムモードを保存できませんでした"_s));
    EXPECT_EQ(window.status()->palette().color(QPalette::WindowText),
              VeskaroColor::errorText(window.status()->palette()));
    EXPECT_EQ(window.model().modes()[0].name, u"メール２"_s);

    failure.reset();
    window.close();
    settle();
    EXPECT_EQ(published[0].name, u"メール２"_s);
}

} // namespace
} // namespace veskaro
