// SPDX-License-Identifier: MIT
// The tray menu's rows in a window, where no tray shows the icon: rendered on
// the test session's X server, its rows send the tray rows' commands.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/tray/tray_absence.h"
#include "app/tray/tray_menu_model.h"
#include "support/screenshot.h"
#include "ui/tray/tray_menu_window.h"

namespace veskaro {
namespace {

using Status = AppController::Status;

TrayMenuState idleState()
{
    TrayMenuState s;
    s.version = QStringLiteral("0.1.0");
    s.status = Status::idle();
    s.hotkeyLabel = QStringLiteral("Ctrl+Shift+Space");
    s.statusLine = QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）");
    s.selectedModeID = QStringLiteral("standard");
    return s;
}

TEST(MenuWindowTest, ShowsTheNoticeAndTheMenuRowsWhoseCommandsGoOutAsTheTrayRowsDo)
{
    TrayMenuWindow w(TrayAbsence::menuWindowNotice(DesktopKind::Gnome));
    w.setWindowTitle(QStringLiteral("Veskaro"));
    w.resize(440, 640);
    w.setRows(TrayMenuModel::rows(idleState()));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(w.notice()->isVisible());
    EXPECT_TRUE(w.notice()->text().contains(QStringLiteral("gnome-shell-extension-appindicator")));

    // The global key is shown beside its row, as in the tray menu's key column.
    ASSERT_NE(w.rowButton(QStringLiteral("録音開始")), nullptr);
    EXPECT_EQ(w.rowButton(QStringLiteral("録音開始"))->text(), QStringLiteral("録音開始（Ctrl+Shift+Space）"));

    QSignalSpy commands(&w, &TrayMenuWindow::commandRequested);
    struct Row {
        QString text;
        TrayCommand command;
        bool checked;
    };
    const Row rows[] = {
        {QStringLiteral("録音開始"), TrayCommand::ToggleRecording, false},
        {QStringLiteral("設定…"), TrayCommand::OpenSettings, false},
        {QStringLiteral("Veskaro を終了"), TrayCommand::Quit, false},
        // A toggle sends its new state.
        {QStringLiteral("プライバシーモード"), TrayCommand::SetPrivacyMode, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        QAbstractButton* button = w.rowButton(row.text);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        commands.clear();
        // Where the row's text begins, as a user clicks a row.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, button->height() / 2));
        ASSERT_EQ(commands.count(), 1);
        EXPECT_EQ(commands[0][0].value<TrayCommand>(), row.command);
        EXPECT_EQ(commands[0][2].toBool(), row.checked);
    }
    // A submenu opens as the tray's does, with the same rows.
    auto* more = qobject_cast<QPushButton*>(w.rowButton(QStringLiteral("ほかの機能")));
    ASSERT_NE(more, nullptr);
    ASSERT_NE(more->menu(), nullptr);
    QAction* stats = nullptr;
    for (QAction* a : more->menu()->actions())
        if (a->text() == QStringLiteral("統計を開く…"))
            stats = a;
    ASSERT_NE(stats, nullptr);
    commands.clear();
    stats->trigger();
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands[0][0].value<TrayCommand>(), TrayCommand::OpenStats);
    test::saveScreenshot(w, QStringLiteral("menu-window"));

    // It follows the menu: a recording turns the start row into the stop row.
    TrayMenuState recording = idleState();
    recording.status = Status::recording();
    w.setRows(TrayMenuModel::rows(recording));
    EXPECT_EQ(w.rowButton(QStringLiteral("録音開始")), nullptr);
    EXPECT_NE(w.rowButton(QStringLiteral("停止して入力")), nullptr);
}

} // namespace
} // namespace veskaro
