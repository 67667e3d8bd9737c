// SPDX-License-Identifier: MIT
#include "platform/linux/xdg/xdg_url_launcher.h"

#include <QProcess>
#include <QStandardPaths>

namespace veskaro {

namespace {
constexpr int kQueryLimitMilliseconds = 3000;
}

bool XdgUrlLauncher::hasHandler(const QString& scheme)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        return false;
    QProcess query;
    query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    if (!query.waitForFinished(kQueryLimitMilliseconds)) {
        query.kill();
        query.waitForFinished(500);
        return false;
    }
    // It prints the .desktop file's name, or nothing at all.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

bool XdgUrlLauncher::open(const QString& url)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (tool.isEmpty())
        return false;
    return QProcess::startDetached(tool, {url});
}

} // namespace veskaro
