// SPDX-License-Identifier: MIT
#include "core/kit/files.h"

#include "core/kit/temporary_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace veskaro::files {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

FileError errorFrom(int e, const char* operation)
{
    FileErrorKind kind = FileErrorKind::Io;
    if (e == ENOENT || e == ENOTDIR)
        kind = FileErrorKind::NotFound;
    else if (e == EACCES || e == EPERM)
        kind = FileErrorKind::PermissionDenied;
    else if (e == ELOOP)
        kind = FileErrorKind::IsSymlink;
    return FileError{kind, e, QLatin1String(operation) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e))};
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The rename is only durable once the folder's entry is on disk too.
void syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString baseName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString temporaryPathFor(const QString& path, const QString& suffix)
{
    return folderOf(path) + QStringLiteral("/.") + baseName(path) + QStringLiteral(".tmp-") + suffix;
}

int removeStaleTemporaryFiles(const QString& path, const QDateTime& modifiedBefore)
{
    const QString own = baseName(path);
    return removeStaleTemporaryFiles(folderOf(path), [&own](const QString& name) { return name == own; },
                                     modifiedBefore);
}

int removeStaleTemporaryFiles(const QString& folderPath, const std::function<bool(const QString&)>& isOwnFile,
                              const QDateTime& modifiedBefore)
{
    static const QByteArray kMarker = QByteArrayLiteral(".tmp-");
    const int folder = ::open(native(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return 0;
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return 0;
    }
    const qint64 before = modifiedBefore.toSecsSinceEpoch();
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        const qsizetype marker = name.lastIndexOf(kMarker);
        if (!name.startsWith('.') || marker < 2)
            continue;
        const QByteArray suffix = name.mid(marker + kMarker.size());
        if (suffix.isEmpty() || suffix.size() > 16
            || !std::all_of(suffix.cbegin(), suffix.cend(), [](char c) { return std::isalnum(uchar(c)) != 0; }))
            continue;
        if (!isOwnFile(QFile::decodeName(name.mid(1, marker - 1))))
            continue;
        struct stat info {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid() || info.st_mtim.tv_sec >= before)
            continue;
        if (::unlinkat(folder, name.constData(), 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

namespace {

thread_local std::function<bool(WriteStep)> t_stopAt;

// True when a test has asked to cut the write short here.
bool stopsAt(WriteStep step)
{
    return t_stopAt && t_stopAt(step);
}

FileError interrupted()
{
    return FileError{FileErrorKind::Io, EINTR, QStringLiteral("write cut short for a test")};
}

} // namespace

void setWriteInterruptionForTesting(std::function<bool(WriteStep)> stopAt)
{
    t_stopAt = std::move(stopAt);
}

namespace {

// A finished, synced temporary file beside `path`, ready to be put in place;
// its stamp in `stamp` when asked.
Expected<QString, FileError> writeTemporary(const QString& path, const QByteArray& data, int permissions,
                                            FileStamp* stamp = nullptr)
{
    QString temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = temporaryPathFor(path, QString::number(QRandomGenerator::system()->generate64(), 36));
        fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return unexpected(errorFrom(errno, "create temporary file"));
    }
    if (fd < 0)
        return unexpected(errorFrom(EEXIST, "create temporary file"));
    // A killed process leaves its files as they stand; only its descriptors go.
    const auto cutShort = [&fd] {
        ::close(fd);
        return unexpected(interrupted());
    };
    if (stopsAt(WriteStep::TemporaryCreated))
        return cutShort();

    auto fail = [&](int e, const char* operation) {
        ::close(fd);
        ::unlink(native(temp).constData());
        return unexpected(errorFrom(e, operation));
    };
    if (::fchmod(fd, mode_t(permissions)) != 0)
        return fail(errno, "fchmod");
    if (auto written = writeFully(fd, data); !written) {
        ::close(fd);
        ::unlink(native(temp).constData());
        return unexpected(written.error());
    }
    if (stopsAt(WriteStep::TemporaryWritten))
        return cutShort();
    if (::fsync(fd) != 0)
        return fail(errno, "fsync");
    if (stamp)
        *stamp = stampOfOpenFile(fd);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(native(temp).constData());
        return unexpected(errorFrom(e, "close"));
    }
    if (stopsAt(WriteStep::TemporaryComplete))
        return unexpected(interrupted());
    return temp;
}

} // namespace

Expected<void, FileError> writeAtomically(const QString& path, const QByteArray& data, int permissions)
{
    auto temp = writeTemporary(path, data, permissions);
    if (!temp)
        return unexpected(temp.error());
    if (::rename(native(*temp).constData(), native(path).constData()) != 0) {
        const int e = errno;
        ::unlink(native(*temp).constData());
        return unexpected(errorFrom(e, "rename"));
    }
    syncFolder(folderOf(path));
    return {};
}

Expected<void, FileError> writeAtomicallyIfAbsent(const QString& path, const QByteArray& data, int permissions)
{
    auto temp = writeTemporary(path, data, permissions);
    if (!temp)
        return unexpected(temp.error());
    auto placed = moveIfAbsent(*temp, path);
    if (!placed) {
        ::unlink(native(*temp).constData());
        return placed;
    }
    syncFolder(folderOf(path));
    return {};
}

Expected<void, FileError> moveIfAbsent(const QString& from, const QString& to)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    // link() fails with EEXIST when anything stands at the path, and puts the
    // whole file there in one step otherwise.
    int placed = ::link(source.constData(), target.constData());
    int e = errno;
    if (placed == 0) {
        ::unlink(source.constData());
        return {};
    }
    if (e == EPERM || e == EOPNOTSUPP || e == EXDEV || e == ENOSYS) {
        // File systems without hard links: a rename that refuses to replace.
        placed = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        e = errno;
        if (placed != 0 && (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP)) {
            // Nor that: look, then rename. Only a writer racing for the same
            // new name could be replaced; a reader still never sees a part.
            if (exists(to)) {
                e = EEXIST;
            } else {
                placed = ::rename(source.constData(), target.constData());
                e = errno;
            }
        }
    }
    if (placed == 0)
        return {};
    return unexpected(errorFrom(e, "link"));
}

namespace {

bool cannotSwap(int e)
{
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

// replaceAtomically() where the file system cannot swap: a copy of the file
// standing there, then the rename over it.
Expected<Replacement, FileError> replaceAfterCopying(const QString& path, const QString& temp,
                                                     Replacement replacement)
{
    const auto fail = [&](const FileError& error) {
        ::unlink(native(temp).constData());
        if (replacement.displaced)
            ::unlink(native(*replacement.displaced).constData());
        return unexpected(error);
    };
    const FileStamp standing = stampOf(path);
    if (standing.exists) {
        auto bytes = readAll(path);
        if (!bytes)
            return fail(bytes.error());
        const QString copy = temporaryPathFor(path, QString::number(QRandomGenerator::system()->generate64(), 36));
        if (auto kept = writeNew(copy, *bytes); !kept)
            return fail(kept.error());
        replacement.displaced = copy;
        replacement.displacedStamp = standing;
    }
    if (::rename(native(temp).constData(), native(path).constData()) != 0)
        return fail(errorFrom(errno, "rename"));
    syncFolder(folderOf(path));
    return replacement;
}

} // namespace

Expected<Replacement, FileError> replaceAtomically(const QString& path, const QByteArray& data, int permissions)
{
    Replacement replacement;
    auto temp = writeTemporary(path, data, permissions, &replacement.written);
    if (!temp)
        return unexpected(temp.error());
    const QByteArray source = native(*temp);
    const QByteArray target = native(path);
    // A file that appears or goes between two tries is met by the next.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
            replacement.displaced = *temp;
            replacement.displacedStamp = stampOf(*temp);
            syncFolder(folderOf(path));
            return replacement;
        }
        int e = errno;
        if (e == ENOENT) {
            // Nothing stands there to swap with.
            if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
                syncFolder(folderOf(path));
                return replacement;
            }
            e = errno;
            if (e == EEXIST)
                continue;
        }
        if (cannotSwap(e))
            return replaceAfterCopying(path, *temp, replacement);
        ::unlink(source.constData());
        return unexpected(errorFrom(e, "renameat2"));
    }
    ::unlink(source.constData());
    return unexpected(errorFrom(EEXIST, "renameat2"));
}

Expected<void, FileError> writeNew(const QString& path, const QByteArray& data, int permissions)
{
    // Never created under its own name before it is whole: a kill between the
    // create and the last byte would leave an empty or cut-short copy there.
    return writeAtomicallyIfAbsent(path, data, permissions);
}

Expected<QByteArray, FileError> readAll(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unexpected(errorFrom(errno, "open"));
    QByteArray out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            // EISDIR and friends: the path exists but cannot be read as a file.
            return unexpected(FileError{e == EACCES ? FileErrorKind::PermissionDenied : FileErrorKind::Io, e,
                                        QStringLiteral("read: ") + QString::fromLocal8Bit(std::strerror(e))});
        }
        if (n == 0)
            break;
        out.append(buf, n);
    }
    ::close(fd);
    return out;
}

bool exists(const QString& path)
{
    struct stat st{};
    return ::lstat(native(path).constData(), &st) == 0;
}

Expected<void, FileError> ensurePrivateDirectory(const QString& path, ExistingFolder existing)
{
    const QString clean = QDir::cleanPath(path);
    QStringList missing;
    QString cur = clean;
    while (!cur.isEmpty() && cur != QStringLiteral("/") && cur != QStringLiteral(".")) {
        struct stat st{};
        if (::stat(native(cur).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return unexpected(FileError{FileErrorKind::Io, ENOTDIR,
                                            QStringLiteral("mkdir: a path component is not a folder")});
            break;
        }
        missing.prepend(cur);
        const qsizetype slash = cur.lastIndexOf(QLatin1Char('/'));
        cur = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : cur.left(slash);
    }
    for (const QString& dir : std::as_const(missing)) {
        if (::mkdir(native(dir).constData(), 0700) != 0 && errno != EEXIST)
            return unexpected(errorFrom(errno, "mkdir"));
        // mkdir applies the umask; a folder made here is exactly 0700.
        ::chmod(native(dir).constData(), 0700);
    }
    struct stat st{};
    if (::lstat(native(clean).constData(), &st) != 0)
        return unexpected(errorFrom(errno, "stat"));
    if (S_ISLNK(st.st_mode))
        return unexpected(FileError{FileErrorKind::IsSymlink, ELOOP,
                                    QStringLiteral("private folder: is a symbolic link")});
    const bool made = !missing.isEmpty() && missing.last() == clean;
    if (!made && existing == ExistingFolder::KeepPermissions)
        return {};
    if ((st.st_mode & 07777) != 0700 && ::chmod(native(clean).constData(), 0700) != 0)
        return unexpected(errorFrom(errno, "chmod"));
    return {};
}

Expected<QString, FileError> privateScratchDirectory(const QString& name)
{
    // A name is one path component: it must not reach out of the base folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QStringLiteral(".")
        || name == QStringLiteral(".."))
        return unexpected(FileError{FileErrorKind::Io, EINVAL, QStringLiteral("scratch folder: invalid name")});

    QString base;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat st{};
        // The runtime folder is only trusted when it is really ours and private.
        if (::lstat(native(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) == 0)
            base = runtime + QStringLiteral("/Veskaro");
    }
    if (base.isEmpty()) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
            cache = QDir::homePath() + QStringLiteral("/.cache");
        base = cache + QStringLiteral("/Veskaro");
    }
    if (auto made = ensurePrivateDirectory(base); !made)
        return unexpected(made.error());

    const QString dir = base + QLatin1Char('/') + name;
    if (::mkdir(native(dir).constData(), 0700) != 0 && errno != EEXIST)
        return unexpected(errorFrom(errno, "mkdir"));
    for (const QString& folder : {base, dir}) {
        struct stat st{};
        if (::lstat(native(folder).constData(), &st) != 0)
            return unexpected(errorFrom(errno, "stat"));
        if (S_ISLNK(st.st_mode))
            return unexpected(FileError{FileErrorKind::IsSymlink, ELOOP,
                                        QStringLiteral("scratch folder: is a symbolic link")});
        if (!S_ISDIR(st.st_mode))
            return unexpected(FileError{FileErrorKind::Io, ENOTDIR,
                                        QStringLiteral("scratch folder: not a folder")});
        if (st.st_uid != ::geteuid())
            return unexpected(FileError{FileErrorKind::PermissionDenied, EPERM,
                                        QStringLiteral("scratch folder: owned by another user")});
        if ((st.st_mode & 07777) != 0700 && ::chmod(native(folder).constData(), 0700) != 0)
            return unexpected(errorFrom(errno, "chmod"));
    }
    return dir;
}

Expected<int, FileError> createExclusive(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return unexpected(errorFrom(errno, "create"));
    ::fchmod(fd, 0600);
    return fd;
}

namespace {

// Repeats a transfer (`step(done)` moves the bytes from offset `done` on)
// until `size` bytes have moved or the file ends; interrupted calls are
// retried. How many bytes moved.
template <class Step>
Expected<qsizetype, FileError> transferFully(qsizetype size, const char* operation, Step step)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unexpected(errorFrom(errno, operation));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

Expected<void, FileError> allWritten(const Expected<qsizetype, FileError>& moved, qsizetype size, const char* operation)
{
    if (!moved)
        return unexpected(moved.error());
    if (*moved != size)
        return unexpected(errorFrom(EIO, operation));
    return {};
}

} // namespace

Expected<void, FileError> writeFully(int fd, const QByteArray& data)
{
    return allWritten(transferFully(data.size(), "write",
                                    [&](qsizetype done) {
                                        return ::write(fd, data.constData() + done, size_t(data.size() - done));
                                    }),
                      data.size(), "write");
}

Expected<void, FileError> writeFullyAt(int fd, const QByteArray& data, qint64 offset)
{
    return allWritten(transferFully(data.size(), "pwrite",
                                    [&](qsizetype done) {
                                        return ::pwrite(fd, data.constData() + done, size_t(data.size() - done),
                                                        off_t(offset + done));
                                    }),
                      data.size(), "pwrite");
}

Expected<QByteArray, FileError> readAt(int fd, qint64 offset, qint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const auto got = transferFully(bytes.size(), "pread", [&](qsizetype done) {
        return ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
    });
    if (!got)
        return unexpected(got.error());
    bytes.truncate(*got);
    return bytes;
}

QString writeFailureReason(const FileError& error)
{
    struct Reason {
        std::initializer_list<int> errnoValues;
        const char16_t* text;
    };
    static const Reason kReasons[] = {
        {{ENOSPC}, u"保存先のディスクがいっぱいです。不要なファイルを削除して空きを作るか、別の保存先を選んでください"},
        {{EDQUOT}, u"保存先で使える容量の上限に達しています。不要なファイルを削除するか、別の保存先を選んでください"},
        {{EFBIG}, u"保存先に書き込めるファイルの大きさを超えています。別の保存先を選んでください"},
        {{EACCES, EPERM},
         u"保存先のフォルダに書き込む権限がありません。ホームフォルダなど自分のフォルダを選んでください"},
        {{EROFS}, u"保存先は読み取り専用です。書き込めるディスクやフォルダを選んでください"},
        {{ENOENT, ENOTDIR},
         u"保存先のフォルダが見つかりません（取り外されたか、名前が変わった可能性があります）。別の保存先を選んでください"},
        {{EISDIR}, u"同じ名前のフォルダがあります。別のファイル名を付けてください"},
        {{ENAMETOOLONG}, u"ファイル名が長すぎます。短い名前を付けてください"},
        {{EIO},
         u"ディスクの読み書きでエラーが起きました（取り外されたか、不具合の可能性があります）。別の保存先を選んでください"},
    };
    for (const Reason& reason : kReasons)
        if (std::find(reason.errnoValues.begin(), reason.errnoValues.end(), error.errnoValue) != reason.errnoValues.end())
            return QString::fromUtf16(reason.text);
    return QStringLiteral("保存先のフォルダや空き容量を確かめてください");
}

} // namespace veskaro::files
