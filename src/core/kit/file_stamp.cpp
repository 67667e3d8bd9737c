// SPDX-License-Identifier: MIT
#include "core/kit/file_stamp.h"

#include <sys/stat.h>

#include <QFile>

namespace veskaro::files {

namespace {

FileStamp stampFrom(const struct stat& st)
{
    return FileStamp{
        .exists = true,
        .device = quint64(st.st_dev),
        .inode = quint64(st.st_ino),
        .size = qint64(st.st_size),
        .modifiedSeconds = qint64(st.st_mtim.tv_sec),
        .modifiedNanoseconds = qint64(st.st_mtim.tv_nsec),
        .changedSeconds = qint64(st.st_ctim.tv_sec),
        .changedNanoseconds = qint64(st.st_ctim.tv_nsec),
    };
}

} // namespace

FileStamp stampOf(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stampFrom(st);
}

FileStamp stampOfOpenFile(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return {};
    return stampFrom(st);
}

} // namespace veskaro::files
