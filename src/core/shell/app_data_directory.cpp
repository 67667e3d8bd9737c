// SPDX-License-Identifier: MIT
#include "core/shell/app_data_directory.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <QDir>

namespace veskaro::AppDataDirectory {

QString path()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Veskaro");
}

QString filePath(const QString& name)
{
    return path() + QLatin1Char('/') + name;
}

Expected<void, files::FileError> ensureOrThrow(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    QStringList missing;
    QString cur = clean;
    while (!cur.isEmpty() && cur != QStringLiteral("/")) {
        struct stat st{};
        if (::stat(QFile::encodeName(cur).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return unexpected(files::FileError{files::FileErrorKind::Io, ENOTDIR,
                                                   QStringLiteral("data folder: a path component is not a folder")});
            break;
        }
        missing.prepend(cur);
        const qsizetype slash = cur.lastIndexOf(QLatin1Char('/'));
        cur = slash <= 0 ? QString() : cur.left(slash);
    }
    for (const QString& dir : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(dir).constData(), permissions) != 0 && errno != EEXIST) {
            const int e = errno;
            return unexpected(files::FileError{e == EACCES ? files::FileErrorKind::PermissionDenied
                                                           : files::FileErrorKind::Io,
                                               e, QStringLiteral("mkdir: ") + QString::fromLocal8Bit(std::strerror(e))});
        }
        // mkdir applies the umask; the folders we create must be exactly 0700.
        ::chmod(QFile::encodeName(dir).constData(), permissions);
    }
    return {};
}

bool ensure(const QString& folder)
{
    return ensureOrThrow(folder).hasValue();
}

} // namespace veskaro::AppDataDirectory
