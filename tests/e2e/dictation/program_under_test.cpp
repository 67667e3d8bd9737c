// SPDX-License-Identifier: MIT
#include "program_under_test.h"

#include <QDir>
#include <QFile>

#include "core/history/history_folder.h"
#include "core/shell/diagnostic_log.h"
#include "headless_session.h"
#include "support/wait.h"

namespace veskaro::e2e {

ProgramUnderTest::ProgramUnderTest()
{
    const QByteArray base = m_home.path().toUtf8();
    qputenv("HOME", base);
    qputenv("XDG_DATA_HOME", QByteArray(base + "/data"));
    qputenv("XDG_CONFIG_HOME", QByteArray(base + "/config"));
    qputenv("XDG_CACHE_HOME", QByteArray(base + "/cache"));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
}

ProgramUnderTest::~ProgramUnderTest()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool ProgramUnderTest::start()
{
    // The log goes on across starts: a start is over at its own line.
    const QString ready = QStringLiteral("トレイにアイコンを表示しました");
    const qsizetype before = log().count(ready);
    m_process.start(QStringLiteral(VESKARO_PROGRAM), {});
    if (!m_process.waitForStarted(5000))
        return false;
    return testing::waitFor([&] { return log().count(ready) > before; }, 15000);
}

bool ProgramUnderTest::quit()
{
    m_process.terminate();
    if (!testing::waitFor([this] { return m_process.state() == QProcess::NotRunning; }, 10000))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString ProgramUnderTest::log() const
{
    QFile file(DiagnosticLog::path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString ProgramUnderTest::output()
{
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}

QString ProgramUnderTest::historyFolder() const
{
    return HistoryFolder::path();
}

QStringList ProgramUnderTest::historyFiles(const QString& extension) const
{
    return QDir(historyFolder()).entryList({QStringLiteral("*.") + extension}, QDir::Files, QDir::Name);
}

QString ProgramUnderTest::statusLine()
{
    const auto icon = trayIconOf(QStringLiteral("veskaro"));
    if (!icon)
        return {};
    // A tool tip shows the text of the moment it opened: leave the icon
    // until it closes, then point at it afresh.
    moveMouseTo(icon->x - 200, icon->y + 300);
    testing::waitFor([&] { return !toolTipOf(pid()); }, 3000);
    moveMouseTo(icon->x + icon->width / 2 - 1, icon->y + icon->height / 2 - 1);
    moveMouseTo(icon->x + icon->width / 2, icon->y + icon->height / 2);
    std::optional<QString> tip;
    testing::waitFor([&] { return (tip = toolTipOf(pid())).has_value(); }, 5000);
    const QString prefix = QStringLiteral("Veskaro — ");
    return tip && tip->startsWith(prefix) ? tip->mid(prefix.size()) : tip.value_or(QString());
}

} // namespace veskaro::e2e

namespace veskaro::e2e {

namespace {

// The program's windows on screen, by X window id.
std::optional<QStringList> programWindowsShown()
{
    return visibleWindowsOfClass(QStringLiteral("veskaro"));
}

QStringList visibleProgramWindows()
{
    return programWindowsShown().value_or(QStringList());
}

// Whether the window is one of the program's menus: not a tool tip of the
// icon under the pointer, nor the recording panel or the emoji palette (tool
// windows), which come and go with a dictation's notice while a menu opens.
bool isMenu(const QString& window)
{
    const auto type = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")});
    return type && !type->contains("_NET_WM_WINDOW_TYPE_TOOLTIP") && !type->contains("_NET_WM_WINDOW_TYPE_UTILITY");
}

} // namespace

bool ProgramUnderTest::openMenu()
{
    m_menuTrouble.clear();
    // The program says it showed its icon once it asked the tray host for a
    // place; the host embeds it a moment later, later still on a loaded
    // machine.
    auto icon = trayIconOf(QStringLiteral("veskaro"));
    (void)testing::waitFor(
        [&] {
            icon = trayIconOf(QStringLiteral("veskaro"));
            return icon.has_value() || m_process.state() == QProcess::NotRunning;
        },
        10000);
    if (!icon) {
        m_menuTrouble = m_process.state() == QProcess::NotRunning
                            ? QStringLiteral("no icon of the program in the tray: the program ended (%1, code %2)")
                                  .arg(m_process.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                                      : QStringLiteral("exited"))
                                  .arg(m_process.exitCode())
                            : QStringLiteral("no icon of the program in the tray, the program still running");
        return false;
    }
    // The menu closed with Esc a moment ago may still be on screen: xdotool
    // returns once the key is sent, and the program (slower than the test
    // under the sanitizers or a loaded machine) has not read it yet. A click
    // then closes that menu instead of opening it.
    const auto menuGone = [&] {
        const auto shown = programWindowsShown();
        return shown && !shown->contains(m_menuWindow);
    };
    if (!m_menuWindow.isEmpty() && !testing::waitFor(menuGone, 5000)) {
        m_menuTrouble = QStringLiteral("the menu last opened (window %1) is still on screen; on screen: %2")
                            .arg(m_menuWindow, visibleProgramWindows().join(QLatin1Char(' ')));
        return false;
    }
    const QStringList before = visibleProgramWindows();
    m_beforeMenu = before;
    if (!clickAt(icon->x + icon->width / 2, icon->y + icon->height / 2)) {
        m_menuTrouble = QStringLiteral("the click on the icon failed");
        return false;
    }
    // The menu is the window that comes up, whatever else shows.
    const bool opened = testing::waitFor(
        [&] {
            for (const QString& window : visibleProgramWindows()) {
                if (!before.contains(window) && isMenu(window)) {
                    m_menuWindow = window;
                    return true;
                }
            }
            return false;
        },
        5000);
    if (!opened)
        m_menuTrouble = QStringLiteral("no menu came up after the click; on screen before: %1, after: %2")
                            .arg(before.join(QLatin1Char(' ')), visibleProgramWindows().join(QLatin1Char(' ')));
    return opened;
}

bool ProgramUnderTest::menuShown() const
{
    // The menu and its submenus (Qt marks them as normal windows), whichever
    // windows they are now: what came up since the last opening.
    for (const QString& window : visibleProgramWindows())
        if (!m_beforeMenu.contains(window) && isMenu(window))
            return true;
    return false;
}

bool ProgramUnderTest::sendMenuKeys(const QStringList& keys)
{
    if (!openMenu())
        return false;
    if (run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys))
        return true;
    m_menuTrouble = QStringLiteral("xdotool failed to send the keys");
    return false;
}

int ProgramUnderTest::openedCount(const QString& sceneId) const
{
    return int(log().count(QStringLiteral("ウィンドウを開く: ") + sceneId + QLatin1Char('\n')));
}

bool ProgramUnderTest::chooseMenuRow(int rowsDown, const QString& sceneId, std::optional<int> submenuRowsDown)
{
    QStringList keys;
    for (int i = 0; i < rowsDown; ++i)
        keys << QStringLiteral("Down");
    if (submenuRowsDown) {
        keys << QStringLiteral("Right");
        for (int i = 0; i < *submenuRowsDown; ++i)
            keys << QStringLiteral("Down");
    }
    keys << QStringLiteral("Return");
    if (!sendMenuKeys(keys))
        return false;
    const QString opened = QStringLiteral("ウィンドウを開く: ") + sceneId + QLatin1Char('\n');
    return testing::waitFor([&] { return log().contains(opened); }, 10000);
}

} // namespace veskaro::e2e
