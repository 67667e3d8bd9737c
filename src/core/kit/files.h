// SPDX-License-Identifier: MIT
// Files of the user's data: written atomically, private to the user.
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "core/kit/expected.h"
#include "core/kit/file_stamp.h"

namespace veskaro::files {

enum class FileErrorKind { NotFound, PermissionDenied, IsSymlink, Io };

struct FileError {
    FileErrorKind kind = FileErrorKind::Io;
    int errnoValue = 0;
    QString detail; // log-safe: the operation and errno text, no contents
};

// Why a file could not be written, for the user: the cause in words they can
// act on (the disk is full, no permission, read-only), ending in what to do.
// One clause, no closing full stop, to stand in the callers' parentheses.
[[nodiscard]] QString writeFailureReason(const FileError& error);

// Low-level pieces for files that are patched or appended in place: each
// retries interrupted calls and goes on after short transfers.
Expected<void, FileError> writeFully(int fd, const QByteArray& data);
Expected<void, FileError> writeFullyAt(int fd, const QByteArray& data, qint64 offset);
// Up to `size` bytes from `offset`; fewer only where the file ends.
Expected<QByteArray, FileError> readAt(int fd, qint64 offset, qint64 size);

// Writes through a temporary file in the same folder, fsync, rename. The new
// file gets `permissions` (owner-only by default); the old one is replaced whole
// or not at all.
Expected<void, FileError> writeAtomically(const QString& path, const QByteArray& data,
                                          int permissions = 0600);
// The name of a temporary file for `path` in its folder, as writeAtomically()
// names its own: "." + the file name + ".tmp-" + `suffix` (letters and digits).
[[nodiscard]] QString temporaryPathFor(const QString& path, const QString& suffix);
// Removes the temporary files for `path` that a write cut short (a crash, a
// kill) left behind: regular files of this user, named as above, last
// modified before `modifiedBefore`. Links and anything else are never
// followed or removed. Gives how many were removed.
int removeStaleTemporaryFiles(const QString& path, const QDateTime& modifiedBefore);
// Like writeAtomically, but never over anything that already stands at
// `path`: that is an error of kind Io with errno EEXIST. A crash leaves either
// no file or the whole one (and at most a temporary file named as above).
Expected<void, FileError> writeAtomicallyIfAbsent(const QString& path, const QByteArray& data,
                                                  int permissions = 0600);
// Like writeAtomically, for a writer that must not lose a version another
// writer put in place just before it: the file standing at `path` is swapped
// out in the same step as the new one goes in (renameat2's RENAME_EXCHANGE),
// so that nothing can land between a look and the write, and is left beside
// it under a temporary name (as above) for the caller to keep or remove.
// Where the file system cannot swap, a copy of that file is taken just
// before the rename instead.
struct Replacement {
    FileStamp written;                // the new file
    std::optional<QString> displaced; // the file it replaced; nullopt: none stood there
    FileStamp displacedStamp;         // that file as it stood at `path`
};
Expected<Replacement, FileError> replaceAtomically(const QString& path, const QByteArray& data,
                                                   int permissions = 0600);
// Renames `from` to `to` unless anything stands at `to`: that is an error of
// kind Io with errno EEXIST, and `from` stays.
Expected<void, FileError> moveIfAbsent(const QString& from, const QString& to);
// Writes only when nothing stands at `path`; an existing file is an error of
// kind Io with errno EEXIST. The same as writeAtomicallyIfAbsent: the file
// appears whole or not at all, never empty or cut short.
Expected<void, FileError> writeNew(const QString& path, const QByteArray& data, int permissions = 0600);
Expected<QByteArray, FileError> readAll(const QString& path);
[[nodiscard]] bool exists(const QString& path);

// What happens to the permissions of a folder that already exists.
enum class ExistingFolder { MakePrivate, KeepPermissions };
// Creates the folder and its missing parents, each exactly 0700; an existing
// folder gets 0700 too unless told to keep its permissions. A symbolic link in
// place of the folder is refused.
Expected<void, FileError> ensurePrivateDirectory(const QString& path,
                                                 ExistingFolder existing = ExistingFolder::MakePrivate);

// A folder only this user can enter, for scratch files (upload bodies,
// converted audio): under $XDG_RUNTIME_DIR or the cache folder, never a
// predictable path in a shared /tmp. Created 0700 when absent; refused when it
// is a symbolic link or owned by someone else.
Expected<QString, FileError> privateScratchDirectory(const QString& name);

// Creates a new file exclusively (O_EXCL, O_NOFOLLOW, 0600) and returns its fd.
Expected<int, FileError> createExclusive(const QString& path);

} // namespace veskaro::files
