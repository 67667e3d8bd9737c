// SPDX-License-Identifier: MIT
#include "platform/linux/process/process_identity.h"

#include <QFile>
#include <QFileInfo>

#include "core/kit/regex.h"

#include <sys/stat.h>
#include <unistd.h>

namespace veskaro::ProcessIdentity {

// Answers questions about a process id by reading its entries under /proc, afresh at each call and
// without shared results. An entry that cannot be opened gives an empty string, or false from the
// ownership check.
QString flatpakIdOf(qint32 pid)
{
    QFile cgroup(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (!cgroup.open(QIODevice::ReadOnly))
        return {};
    // The id may itself contain hyphens; only the final number is split off.
    // "app-flatpak-org.example.My-App-1234.scope" yields "org.example.My-App".
    static const Regex pattern = Regex::builtIn(QStringLiteral("app-flatpak-([A-Za-z0-9._-]+)-[0-9]+\\.scope"));
    const auto m = pattern.firstMatch(QString::fromUtf8(cgroup.read(64 * 1024)));
    return m && *m ? (*m)->captured(1) : QString();
}

QString desktopIdOf(qint32 pid)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& entry : environ.read(256 * 1024).split('\0')) {
        if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE=")) {
            // 26 is the length of the prefix just matched, including its equals sign; the two must
            // change together.
            const QString path = QString::fromUtf8(entry.mid(26));
            // Only the last suffix is dropped, so "org.example.App.desktop" keeps its dots and
            // becomes "org.example.App".
            return QFileInfo(path).completeBaseName();
        }
    }
    return {};
}

QString programNameOf(qint32 pid)
{
    // The executable rather than /proc/<pid>/comm, which is cut at 15 bytes.
    const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

bool isOwnUsersProgram(qint32 pid)
{
    // Zero and negative numbers are not process ids and would not name a process's directory.
    if (pid <= 0)
        return false;
    struct stat st{};
    if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    // A kernel thread has no command line.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && !cmdline.read(1).isEmpty();
}

} // namespace veskaro::ProcessIdentity
