// SPDX-License-Identifier: MIT
// The real program started in a scratch home prepared like a user's: its
// settings file written beforehand, its keys in the session's key ring. The
// test follows it from outside: its diagnostic log, its history folder, its
// recording stream and its menu.
#pragma once

#include <optional>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace veskaro::e2e {

class ProgramUnderTest {
public:
    // Points HOME and the XDG folders of this process (and so of every
    // program it starts) at a new scratch home.
    ProgramUnderTest();
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    [[nodiscard]] bool isValid() const { return m_home.isValid(); }
    [[nodiscard]] QString home() const { return m_home.path(); }

    // Starts the program and waits until its icon is in the tray.
    bool start();
    // Asks it to quit and waits for its end; whether it ended with code 0.
    bool quit();
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

    [[nodiscard]] QString log() const;
    // What the program printed on its standard output and error.
    [[nodiscard]] QString output();
    // The history folder's WAV and text files, by name.
    [[nodiscard]] QStringList historyFiles(const QString& extension) const;
    [[nodiscard]] QString historyFolder() const;
    // The status line the icon shows (its tool tip, which repeats the menu's
    // first line), read by pointing at the icon.
    [[nodiscard]] QString statusLine();
    // Opens the tray menu with a click on the icon, moves `rowsDown` rows
    // down from the keyboard and chooses that row (with `submenuRowsDown`:
    // opens that row's submenu on its first row and moves down that many);
    // whether the program then opened the window `sceneId`.
    bool chooseMenuRow(int rowsDown, const QString& sceneId, std::optional<int> submenuRowsDown = std::nullopt);
    // Opens the tray menu with a click on the icon; whether it showed.
    bool openMenu();
    // Whether the menu last opened or one of its submenus is on screen.
    [[nodiscard]] bool menuShown() const;
    // Why the last openMenu() failed, for a failure message.
    [[nodiscard]] QString menuTrouble() const { return m_menuTrouble; }
    // Opens the menu and sends these keys (xdotool's names) to it.
    bool sendMenuKeys(const QStringList& keys);
    // How many times the log says the window `sceneId` was opened.
    [[nodiscard]] int openedCount(const QString& sceneId) const;

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_output;
    // The X window of the menu last opened.
    QString m_menuWindow;
    QString m_menuTrouble;
    // The program's windows on screen before that menu opened.
    QStringList m_beforeMenu;
};

} // namespace veskaro::e2e
