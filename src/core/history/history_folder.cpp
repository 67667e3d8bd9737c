// SPDX-License-Identifier: MIT
#include "core/history/history_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

#include "core/shell/app_data_directory.h"
#include "core/kit/dates.h"

namespace veskaro::HistoryFolder {

QString path()
{
    return AppDataDirectory::filePath(QStringLiteral("history"));
}

QString baseName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? fileName : fileName.left(dot);
}

QString lowerExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : fileName.mid(dot + 1).toLower();
}

QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), veskaro::dates::kUtc);
}

QString filePath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

namespace {

QDateTime fromTimespec(const timespec& t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000, veskaro::dates::kUtc);
}

} // namespace

std::optional<QDateTime> modifiedAt(const QString& path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return fromTimespec(st.st_mtim);
}

std::optional<std::vector<Item>> list(const QString& folder, Attributes attributes)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    const int fd = ::dirfd(dir);
    std::vector<Item> items;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        Item item;
        item.name = QFile::decodeName(e->d_name);
        item.baseName = baseName(item.name);
        item.lowerExtension = lowerExtension(item.name);
        struct stat st{};
        if (attributes == Attributes::Read && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            item.modifiedAt = fromTimespec(st.st_mtim);
            item.isRegularFile = S_ISREG(st.st_mode);
            item.size = st.st_size;
        }
        items.push_back(std::move(item));
    }
    ::closedir(dir);
    return items;
}

} // namespace veskaro::HistoryFolder
