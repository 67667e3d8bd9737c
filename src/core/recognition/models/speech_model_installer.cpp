// SPDX-License-Identifier: MIT
#include "core/recognition/models/speech_model_installer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include "core/kit/files.h"
#include "core/recognition/models/speech_model_folder.h"

namespace veskaro::SpeechModelInstaller {

using Cause = SpeechModelInstallError::Cause;

namespace {

// Checks model files and puts them into the models folder, from a finished download or from a file
// the user picked. Both routes test a copy that installedFiles does not list, then placeBeside
// syncs it and moves it to its final name, so no half-written file appears under a name the
// recogniser could load. No state is kept between calls, and failures come back as
// SpeechModelInstallError values. Hashing, copying and syncing block the calling thread. The chunk
// size here limits how much importFile reads into memory at a time.
constexpr qint64 kCopyChunk = 1024 * 1024;

QString errnoText(int value) { return QString::fromLocal8Bit(std::strerror(value)); }

SpeechModelInstallError writeError(const QString& fileName, int errnoValue)
{
    // A file-size limit and a used-up quota are treated like a full disk. No byte count is set, so
    // description() uses its sentence without a figure.
    if (errnoValue == ENOSPC || errnoValue == EFBIG || errnoValue == EDQUOT)
        return {.cause = Cause::DiskFull, .fileName = fileName};
    return {.cause = Cause::WriteFailed, .fileName = fileName, .detail = errnoText(errnoValue)};
}

bool isPlainName(const QString& name)
{
    // The name is joined to the folder path, so a slash or ".." could lead to a file outside the
    // folder.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

// The file's bytes on disk before it takes a name the recogniser reads.
std::optional<SpeechModelInstallError> syncFile(const QByteArray& path, const QString& fileName)
{
    // A read-only descriptor is enough here: fsync flushes the file's data even when another
    // descriptor wrote it.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return writeError(fileName, error);
    }
    ::close(fd);
    return std::nullopt;
}

// A new name in the folder is durable once the folder is synced; the file is the user's alone.
QString settleInFolder(const QString& folder, const QString& fileName)
{
    // Failing to open or sync the folder is not reported: the file already has its final name by
    // now, and the install stands.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    const QString target = QDir(folder).filePath(fileName);
    ::chmod(QFile::encodeName(target).constData(), 0600);
    return target;
}

// Moves the finished copy to the first free name of `wanted`,
// distinctName(wanted, 2), … : the move fails on a name that exists, so a
// file put there meanwhile is never replaced either.
Expected<QString, SpeechModelInstallError> placeBeside(const QString& from, const QString& folder,
                                                       const QString& wanted, bool wantedFree)
{
    const QByteArray source = QFile::encodeName(from);
    if (auto failed = syncFile(source, wanted))
        return unexpected(std::move(*failed));
    constexpr int kMostTries = 1000;
    // With wantedFree, "m.bin" is tried first, then "m (2).bin", "m (3).bin" and so on. Without it
    // the loop starts at 2, so the plain name is not taken even if no file has it.
    for (int n = wantedFree ? 1 : 2; n <= kMostTries; ++n) {
        const QString name = n == 1 ? wanted : distinctName(wanted, n);
        const QString target = QDir(folder).filePath(name);
        const QByteArray to = QFile::encodeName(target);
        // RENAME_NOREPLACE makes the existence test and the move one step. A separate test
        // beforehand would leave a gap in which another file could take the name and be
        // overwritten.
        int placed = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (placed != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system without it: a hard link fails on a name that exists too.
            placed = ::link(source.constData(), to.constData());
            // After the link the file has two names, so the old one is dropped to complete the
            // move.
            if (placed == 0)
                ::unlink(source.constData());
        }
        if (placed != 0) {
            // errno comes from whichever call failed last, rename or link, and both report a taken
            // name as EEXIST. Any other error would hit the next name too, so it ends the search.
            if (errno == EEXIST)
                continue;
            return unexpected(writeError(name, errno));
        }
        return settleInFolder(folder, name);
    }
    return unexpected(writeError(wanted, EEXIST));
}

std::optional<SpeechModelInstallError> runLoadTest(const LoadTest& loadTest, const QString& path,
                                                   const QString& fileName)
{
    // The header is checked first and without condition, so a file of another format is refused
    // even when no load test was supplied.
    if (const auto reason = headerProblem(path))
        return SpeechModelInstallError{.cause = Cause::DoesNotLoad, .fileName = fileName, .detail = *reason};
    if (!loadTest)
        return std::nullopt;
    if (const auto reason = loadTest(path))
        return SpeechModelInstallError{.cause = Cause::DoesNotLoad, .fileName = fileName, .detail = *reason};
    return std::nullopt;
}

} // namespace

QString partialPath(const QString& folder, const QString& fileName)
{
    // For "m.bin" this gives ".m.bin.part". Neither the leading dot nor the ending fits what
    // installedFiles looks for.
    return QDir(folder).filePath(QLatin1Char('.') + fileName + QStringLiteral(".part"));
}

qint64 partialSize(const QString& folder, const QString& fileName)
{
    const QFileInfo info(partialPath(folder, fileName));
    // Anything but a regular file counts as nothing downloaded, so a link placed under this name
    // does not pass for a partial download.
    return info.exists() && info.isFile() && !info.isSymLink() ? info.size() : 0;
}

qint64 systemFreeSpace(const QString& folder)
{
    // The climb ends at the first existing parent. A path that is its own parent, such as the
    // root, turns into an empty string, which stops the loop and selects the root below.
    QString existing = folder;
    // The folder may not exist yet: ask about the nearest one that does.
    while (!existing.isEmpty() && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath() == existing ? QString() : QFileInfo(existing).absolutePath();
    // QStorageInfo gives -1 when it cannot tell; importFile takes a negative value as unknown and
    // skips its space check.
    return QStorageInfo(existing.isEmpty() ? QDir::rootPath() : existing).bytesAvailable();
}

// Returns 0 when no figure was obtained, which memoryCheck treats as unknown and lets the model
// through.
qint64 systemPhysicalMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    while (!meminfo.atEnd()) {
        const QByteArray line = meminfo.readLine();
        if (line.startsWith("MemTotal:")) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            return parts.size() >= 2 ? parts[1].toLongLong() * 1024 : 0;
        }
    }
    return 0;
}

std::optional<SpeechModelInstallError> memoryCheck(const QString& fileName, qint64 modelBytes, qint64 physicalMemory)
{
    const qint64 needed = modelBytes + kMemoryHeadroomBytes;
    // Memory exactly equal to the need passes. The need includes the headroom on top of the file
    // size, and that sum is also the figure shown to the user.
    if (physicalMemory <= 0 || physicalMemory >= needed)
        return std::nullopt;
    return SpeechModelInstallError{
        .cause = Cause::NotEnoughMemory, .fileName = fileName, .bytes = needed, .available = physicalMemory};
}

std::optional<QString> headerProblem(const QString& path)
{
    // whisper.cpp's files open with GGML_FILE_MAGIC, 0x67676d6c, stored little-endian.
    static const QByteArray kMagic("lmgg", 4);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // A file shorter than four bytes yields a shorter array, which also compares unequal and is
    // refused.
    if (file.read(4) != kMagic)
        return QStringLiteral("whisper.cpp の ggml 形式のモデルではありません");
    return std::nullopt;
}

std::optional<QByteArray> sha1OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The file is hashed as a stream, so a large model is not held in memory whole. A read error
    // gives false, and no digest is returned for the part that was read.
    if (!hash.addData(&file))
        return std::nullopt;
    // toHex writes lower-case digits, so the catalogue's SHA-1 must be lower-case hex as well to
    // match.
    return hash.result().toHex();
}

Expected<QString, SpeechModelInstallError> installDownloaded(const QString& folder, const SpeechModelEntry& entry,
                                                             const LoadTest& loadTest)
{
    const QString partial = partialPath(folder, entry.fileName);
    const QFileInfo info(partial);
    if (!info.exists())
        return unexpected(SpeechModelInstallError{
            .cause = Cause::NotFound, .fileName = entry.fileName, .detail = QStringLiteral("ダウンロードしたファイルがありません")});
    // A wrong size already rules the file out, so the slow hash is skipped and the empty result
    // takes the mismatch path below. This comes before the load test, so the recogniser is given
    // only bytes that match the catalogue.
    const std::optional<QByteArray> sha1 = info.size() == entry.sizeBytes ? sha1OfFile(partial) : std::nullopt;
    if (!sha1 || *sha1 != entry.sha1) {
        // If it were kept, the next try would resume from bytes that cannot lead to the published
        // file.
        QFile::remove(partial);
        return unexpected(SpeechModelInstallError{.cause = Cause::ChecksumMismatch, .fileName = entry.fileName});
    }
    if (auto failed = runLoadTest(loadTest, partial, entry.fileName)) {
        QFile::remove(partial);
        return unexpected(std::move(*failed));
    }
    // The folder had no file of this name when the download started; one
    // put there since (a copy by hand) is the user's and stays.
    auto placed = placeBeside(partial, folder, entry.fileName, /*wantedFree=*/true);
    if (!placed)
        QFile::remove(partial);
    return placed;
}

QString importedName(const QString& sourcePath)
{
    QString name = QFileInfo(sourcePath).fileName();
    // A leading dot would hide the installed file from installedFiles. ".my.model.dat" becomes
    // "my.model.dat" here, then "my.model", and ends as "my.model.bin".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0)
        name.truncate(dot); // "model.dat" asks for "model.bin", not "model.dat.bin"
    // Happens for a name made only of dots, which the loop above strips to nothing.
    if (name.isEmpty())
        name = QStringLiteral("model");
    return name + QStringLiteral(".bin");
}

QString distinctName(const QString& name, int n)
{
    // The ending is taken off first so the number goes before it: "m.bin" with 2 gives "m
    // (2).bin", not "m.bin (2).bin".
    const QString stem = name.endsWith(QLatin1String(".bin")) ? name.chopped(4) : name;
    return QStringLiteral("%1 (%2).bin").arg(stem).arg(n);
}

namespace {

// The file's bytes are those of `entry` (published size and SHA-1).
bool isCatalogueFile(const QString& path, qint64 size, const SpeechModelEntry& entry,
                     std::optional<QByteArray>& sha1)
{
    if (size != entry.sizeBytes)
        return false;
    // sha1 belongs to the caller and is passed from check to check, so the source is hashed only
    // when a size matches, and not again once that has succeeded.
    if (!sha1)
        sha1 = sha1OfFile(path);
    return sha1 && *sha1 == entry.sha1;
}

// An installed file holding the same bytes as `path`, compared by size first.
std::optional<QString> sameBytesIn(const QString& folder, const QString& path, qint64 size,
                                   std::optional<QByteArray>& sha1)
{
    const QDir dir(folder);
    for (const QString& name : SpeechModelFolder::installedFiles(folder)) {
        if (QFileInfo(dir.filePath(name)).size() != size)
            continue;
        if (!sha1)
            sha1 = sha1OfFile(path);
        // Testing sha1 first matters: if both files were unreadable, two empty results would
        // compare equal and be taken for the same model.
        if (sha1 && sha1OfFile(dir.filePath(name)) == sha1)
            return name;
    }
    return std::nullopt;
}

} // namespace

Expected<QString, SpeechModelInstallError> importFile(const QString& sourcePath, const QString& folder,
                                                      const QList<SpeechModelEntry>& catalogue,
                                                      const LoadTest& loadTest, const FreeSpace& freeSpace)
{
    const QString sourceName = QFileInfo(sourcePath).fileName();
    const QString name = importedName(sourcePath);
    QFile source(sourcePath);
    if (!QFileInfo(sourcePath).isFile() || !source.open(QIODevice::ReadOnly))
        return unexpected(SpeechModelInstallError{
            .cause = Cause::NotFound, .fileName = sourceName, .detail = source.errorString()});
    // The folder has to exist before the working directory can be created inside it, and the first
    // model added may find none.
    if (auto made = files::ensurePrivateDirectory(folder, files::ExistingFolder::KeepPermissions); !made)
        return unexpected(writeError(name, made.error().errnoValue));
    const qint64 size = source.size();
    std::optional<QByteArray> sha1;
    // Comes before the space check and the copy, so a model that is already there is reported as
    // such even on a full disk.
    if (const auto same = sameBytesIn(folder, sourcePath, size, sha1))
        return unexpected(SpeechModelInstallError{.cause = Cause::AlreadyInstalled, .fileName = sourceName, .detail = *same});
    // A catalogue model's name belongs to that model's bytes: the row of that
    // name is shown as the published model.
    bool nameFree = true;
    // If the catalogue lists "m.bin" and the user adds other bytes under that name, the file
    // becomes "m (2).bin", even when "m.bin" is not installed. With matching bytes the plain name
    // stays free.
    for (const SpeechModelEntry& entry : catalogue)
        if (entry.fileName == name && !isCatalogueFile(sourcePath, size, entry, sha1))
            nameFree = false;
    const qint64 free = freeSpace ? freeSpace(folder) : systemFreeSpace(folder);
    // With a size of 500 and 300 free, the error reports the missing 200, not the whole size.
    if (free >= 0 && free < size)
        return unexpected(SpeechModelInstallError{.cause = Cause::DiskFull, .fileName = name, .bytes = size - free});

    // A private folder beside the models for the copy, under the file's own
    // name, so that a refusal names the file the user chose.
    QTemporaryDir work(QDir(folder).filePath(QStringLiteral(".adding-XXXXXX")));
    // work deletes its directory and contents when it goes out of scope, so the early returns
    // below need to close only the descriptor. Being inside the models folder also lets the final
    // step be a rename instead of a second copy.
    if (!work.isValid())
        return unexpected(SpeechModelInstallError{.cause = Cause::WriteFailed, .fileName = name, .detail = work.errorString()});
    const QString temporary = work.filePath(sourceName);
    const auto created = files::createExclusive(temporary);
    if (!created)
        return unexpected(writeError(name, created.error().errnoValue));
    const int fd = created.value();
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kCopyChunk);
        // An empty chunk alone is no failure; the error state tells a broken read from the end of
        // the file. The source is blamed here, while a failed write below is put down to the
        // models folder.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            ::close(fd);
            return unexpected(SpeechModelInstallError{
                .cause = Cause::NotFound, .fileName = sourceName, .detail = source.errorString()});
        }
        if (auto written = files::writeFully(fd, chunk); !written) {
            ::close(fd);
            return unexpected(writeError(name, written.error().errnoValue));
        }
    }
    ::close(fd);
    if (auto failed = runLoadTest(loadTest, temporary, sourceName))
        return unexpected(std::move(*failed));
    // The move takes the file out of the working directory before work is destroyed, so the
    // clean-up does not delete the model.
    return placeBeside(temporary, folder, name, nameFree);
}

Expected<void, SpeechModelInstallError> remove(const QString& folder, const QString& fileName)
{
    if (!isPlainName(fileName))
        return unexpected(SpeechModelInstallError{.cause = Cause::NotFound, .fileName = fileName});
    // An unfinished download of the same model goes too, so a later download starts from zero.
    // Having none is no error.
    QFile::remove(partialPath(folder, fileName));
    const QString path = QDir(folder).filePath(fileName);
    // exists() follows links and is false for a dangling one, hence the separate link test. unlink
    // removes the link itself, not its target. A file that is already gone counts as removed.
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            return unexpected(SpeechModelInstallError{
                .cause = Cause::WriteFailed, .fileName = fileName, .detail = errnoText(errno)});
    }
    return {};
}

} // namespace veskaro::SpeechModelInstaller
