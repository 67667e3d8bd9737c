// SPDX-License-Identifier: MIT
// What tells one version of a file from another without reading it: the
// inode (an atomic write puts a new one in place), the size, and the times of
// the last write and the last change to the nanosecond. A rewrite in place
// that keeps the size within one tick of the file system's clock looks the
// same; every other change shows. A path where nothing can be found (missing,
// or in a folder that cannot be searched) has the stamp of no file.
#pragma once

#include <QString>

namespace veskaro::files {

struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file the path leads to (links followed, as a read follows
// them).
[[nodiscard]] FileStamp stampOf(const QString& path);
// The stamp of an open file.
[[nodiscard]] FileStamp stampOfOpenFile(int fd);

// The same version of a file, whatever its name: as ==, but for the time of
// the last change of its status, which a rename or a new link moves without
// touching what the file holds.
[[nodiscard]] inline bool sameVersion(const FileStamp& a, const FileStamp& b)
{
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

} // namespace veskaro::files
