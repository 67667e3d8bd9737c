// SPDX-License-Identifier: MIT
#include "core/shell/app_data_directory.h"

#include "core/shell/diagnostic_log.h"

#include <QDir>

namespace veskaro::AppDataDirectory {

// Works out paths in the data folder and creates folders on request. Asking for a path creates
// nothing, so call ensure() or ensureOrThrow() before the first write.
QString path()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG specification has relative values ignored; one used here would make the folder
    // depend on the working directory.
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
    return files::ensurePrivateDirectory(folder, files::ExistingFolder::KeepPermissions);
}

bool ensure(const QString& folder)
{
    const auto made = ensureOrThrow(folder);
    if (!made)
        DiagnosticLog::write(QStringLiteral("データフォルダを作れませんでした: ") + made.error().detail);
    return made.hasValue();
}

} // namespace veskaro::AppDataDirectory
