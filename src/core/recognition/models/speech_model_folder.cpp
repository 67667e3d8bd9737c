// SPDX-License-Identifier: MIT
#include "core/recognition/models/speech_model_folder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/shell/app_data_directory.h"

namespace veskaro::SpeechModelFolder {

// Locates the model folder, tests it with the system's own calls and picks the file to load.
// chosenModelPath chooses only from what installedFiles returns, so a stored or preferred name
// counts only while such a file is really there. No result is cached: each check or listing looks
// at the disk again, and a file can still vanish between the choice and its use.
QString path() { return AppDataDirectory::filePath(QStringLiteral("models")); }

std::optional<QString> Access::problem() const
{
    switch (state) {
    case State::Usable:
    case State::Missing:
        return std::nullopt;
    case State::Unreadable:
        return QStringLiteral("音声モデルのフォルダー「%1」を読めません（%2）。フォルダーの権限を直すと、すぐに使えるようになります")
            .arg(folder, detail);
    case State::Unwritable:
        return QStringLiteral("音声モデルのフォルダー「%1」に書き込めません（%2）。モデルを追加するには、フォルダーの権限を直してください")
            .arg(folder, detail);
    }
    return std::nullopt;
}

Access access(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir) {
        const int error = errno;
        // Only ENOENT counts as missing. A plain file in the folder's place fails with ENOTDIR and
        // is reported as Unreadable.
        if (error == ENOENT)
            return {.state = Access::State::Missing, .folder = folder};
        return {.state = Access::State::Unreadable, .folder = folder,
                .detail = QString::fromLocal8Bit(std::strerror(error))};
    }
    ::closedir(dir);
    // Adding a file to a directory needs both write and search permission on it, so the two are
    // asked for together.
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return {.state = Access::State::Unwritable, .folder = folder,
                .detail = QString::fromLocal8Bit(std::strerror(errno))};
    return {.state = Access::State::Usable, .folder = folder};
}

QStringList installedFiles(const QString& folder)
{
    QStringList names;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name)) {
        // A symbolic link is skipped even when it points to a regular file, which QDir::Files
        // alone would let through.
        if (!info.fileName().startsWith(QLatin1Char('.')) && !info.isSymLink())
            names.append(info.fileName());
    }
    return names;
}

std::optional<QString> chosenModelPath(const QString& folder, const QString& storedName,
                                       const QStringList& preference)
{
    const QStringList installed = installedFiles(folder);
    if (installed.isEmpty())
        return std::nullopt;
    const QDir dir(folder);
    const bool storedIsPlainName = !storedName.isEmpty() && !storedName.contains(QLatin1Char('/'))
                                   && storedName != QLatin1String("..") && storedName != QLatin1String(".");
    // With "a.bin" and "b.bin" installed, a stored "b.bin" wins over any preference; a stored
    // "c.bin" falls through to the preference list.
    if (storedIsPlainName && installed.contains(storedName))
        return dir.filePath(storedName);
    for (const QString& name : preference) {
        if (installed.contains(name))
            return dir.filePath(name);
    }
    // The early return for an empty list is what makes first() valid here.
    return dir.filePath(installed.first());
}

} // namespace veskaro::SpeechModelFolder
