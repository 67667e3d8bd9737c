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
    m_process.start(QStringLiteral(VESKARO_PROGRAM), {});
    if (!m_process.waitForStarted(5000))
        return false;
    return testing::waitFor([this] { return log().contains(QStringLiteral("トレイにアイコンを表示しました")); }, 15000);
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

int visibleProgramWindows()
{
    const auto found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--class"), QStringLiteral("^veskaro$")});
    return found ? int(found->trimmed().split('\n').size()) : 0;
}

} // namespace

bool ProgramUnderTest::openMenu()
{
    const auto icon = trayIconOf(QStringLiteral("veskaro"));
    if (!icon)
        return false;
    const int before = visibleProgramWindows();
    if (!clickAt(icon->x + icon->width / 2, icon->y + icon->height / 2))
        return false;
    return testing::waitFor([&] { return visibleProgramWindows() > before; }, 5000);
}

bool ProgramUnderTest::sendMenuKeys(const QStringList& keys)
{
    return openMenu() && run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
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
