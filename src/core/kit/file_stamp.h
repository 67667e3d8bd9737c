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

} // namespace veskaro::files
