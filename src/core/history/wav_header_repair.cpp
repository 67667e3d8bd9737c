// SPDX-License-Identifier: MIT
#include "core/history/wav_header_repair.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/history/active_recording.h"
#include "core/history/history_folder.h"
#include "core/history/wav_layout.h"
#include "core/kit/files.h"

namespace veskaro::WavHeaderRepair {

namespace {

// Finds WAV files whose header declares no audio and writes sizes derived from the file length, in
// place through one descriptor. repairAll() filters a folder's items and passes each candidate to
// repair(); repairIfTruncated() calls the same function for a single file, without the sweep
// guard. The order inside repair() matters: containment is checked on the path and again on the
// open descriptor before anything is read or written, and the modification time is put back after
// the last write.
constexpr qint64 kMaxUInt32 = 4'294'967'295LL;

QString realPath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // With a null buffer realpath() allocates the result itself, so it has to be freed here. It
    // fails for a path that does not exist, which gives an empty string.
    if (char* resolved = ::realpath(encoded.constData(), nullptr)) {
        QString out = QFile::decodeName(resolved);
        std::free(resolved);
        return out;
    }
    return {};
}

// The path with every symbolic link resolved; for a file that does not exist,
// its folder resolved and the name kept.
QString resolvedPath(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QString real = realPath(absolute); !real.isEmpty())
        return real;
    const QFileInfo info(absolute);
    if (QString parent = realPath(info.path()); !parent.isEmpty())
        return QDir::cleanPath(parent + QLatin1Char('/') + info.fileName());
    return absolute;
}

// Compares whole path components, so "/a/rec2/x.wav" is not inside "/a/rec", as a plain prefix
// test would claim. The folder itself does not count as inside, and an empty file path is always
// outside.
bool isInside(const QString& resolvedFile, const QString& resolvedFolder)
{
    const QStringList file = resolvedFile.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList folder = resolvedFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (folder.size() >= file.size())
        return false;
    for (qsizetype i = 0; i < folder.size(); ++i)
        if (folder[i] != file[i])
            return false;
    return true;
}

// Where an open descriptor really leads, whatever path was used to open it.
QString descriptorPath(int fd)
{
    std::array<char, PATH_MAX + 1> buffer{};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    // readlink() writes no terminator, so the path's length comes from n. On failure the empty
    // result makes isInside() answer false.
    const ssize_t n = ::readlink(link.constData(), buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    return QFile::decodeName(QByteArray(buffer.data(), n));
}

bool writeLe32(int fd, qint64 offset, quint32 value)
{
    // The bytes are laid out by hand, lowest first as RIFF requires, whatever the machine's own
    // order: 1000 (0x3E8) becomes E8 03 00 00.
    const char b[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                       char((value >> 24) & 0xFF)};
    return files::writeFullyAt(fd, QByteArray(b, 4), offset).hasValue();
}

bool isRecent(const timespec& mtime, const QDateTime& now)
{
    const qint64 modifiedMs = qint64(mtime.tv_sec) * 1000 + mtime.tv_nsec / 1'000'000;
    const qint64 graceMs = std::chrono::milliseconds(kRecentWriteGrace).count();
    // The absolute difference also treats a time slightly in the future as recent, for instance
    // after the clock was set back.
    return qAbs(now.toMSecsSinceEpoch() - modifiedMs) < graceMs;
}

// Owns the descriptor, so each return in repair() after the open closes the file. Copying is
// deleted because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// nullopt: left alone because it may be a recording in progress.
std::optional<Result> repair(const QString& file, const QString& owningFolder, const SweepGuard* guard)
{
    const QString folder = resolvedPath(owningFolder);
    const QString target = resolvedPath(file);
    if (!isInside(target, folder))
        return Result::cannotRepair(Reason::outsideFolder);

    // One open of the checked path, never following a link at its end; a
    // file we may not write is still examined, so that a sound header reads
    // as "not needed" rather than as a failure.
    const QByteArray encoded = QFile::encodeName(target);
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check below then
    // turns away.
    const int common = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool writable = true;
    int fd = ::open(encoded.constData(), O_RDWR | common);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        writable = false;
        fd = ::open(encoded.constData(), O_RDONLY | common);
    }
    if (fd < 0)
        return Result::cannotRepair(Reason::cannotOpen);
    const Descriptor descriptor(fd);

    // A folder on the way may have been swapped for a link since the check:
    // ask the descriptor where it really is.
    if (!isInside(descriptorPath(fd), folder))
        return Result::cannotRepair(Reason::outsideFolder);

    // Type, time and size are taken from the descriptor, not the path, so they belong to the very
    // file that is written later. st also keeps the original modification time for the end.
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return Result::cannotRepair(Reason::cannotReadSize);
    if (!S_ISREG(st.st_mode))
        return Result::cannotRepair(Reason::cannotOpen);
    // Only a sweep passes a guard; a single-file repair does not skip recent files.
    if (guard && isRecent(st.st_mtim, guard->now))
        return std::nullopt;
    const qint64 fileSize = st.st_size;

    const auto head = files::readAt(fd, 0, qMin<qint64>(fileSize, WavLayout::kHeadBytes));
    if (!head)
        return Result::cannotRepair(Reason::cannotReadHead);
    const std::optional<WavLayout> layout = WavLayout::parse(*head);
    if (!layout)
        return Result::cannotRepair(Reason::notWav);
    // Any non-zero size is left as it stands, even if it does not match the file's length.
    if (layout->declaredDataSize != 0)
        return Result::notNeeded();

    // Only whole frames are declared: a 1047-byte file with audio from offset 44 and 4-byte frames
    // has 1003 bytes, of which 1000 count.
    const qint64 alignment = layout->blockAlign < 2 ? 1 : layout->blockAlign;
    qint64 audioBytes = fileSize - layout->dataOffset;
    audioBytes -= audioBytes % alignment;
    // Less than one frame leaves nothing to declare. The value is also negative when the audio
    // would start past the end of the file.
    if (audioBytes < 1)
        return Result::notNeeded();
    // Both header fields are 32 bits wide. The RIFF size leaves out the 8 bytes of its own tag and
    // size field, hence fileSize - 8.
    if (fileSize - 8 > kMaxUInt32 || audioBytes > kMaxUInt32)
        return Result::cannotRepair(Reason::tooLarge);

    // The data size goes last: if writing it fails outright after the RIFF size was written, the
    // header still declares 0 and a later run tries again. A read-only file gets this far only
    // when it needs the repair.
    if (!writable || !writeLe32(fd, 4, quint32(fileSize - 8))
        || !writeLe32(fd, layout->dataSizeFieldOffset, quint32(audioBytes)) || ::fsync(fd) != 0)
        return Result::cannotRepair(Reason::cannotWrite);
    // The list and copy-latest order recordings by modification time; a
    // mended header must not move an old recording to the top.
    const std::array<timespec, 2> times = {timespec{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(fd, times.data());
    return Result::repaired(audioBytes);
}

bool isActiveRecording(const SweepGuard& guard, const QString& path)
{
    if (!guard.recorder)
        return false;
    const QString active = guard.recorder->activeRecordingPath();
    if (active.isEmpty())
        return false;
    // The cheap text comparison comes first; resolving both paths also catches a recording reached
    // through a symbolic link.
    return QDir::cleanPath(active) == QDir::cleanPath(path) || resolvedPath(active) == resolvedPath(path);
}

} // namespace

Result repairIfTruncated(const QString& file, const QString& owningFolder)
{
    // Without a guard repair() never returns nullopt, so the fallback value only satisfies the
    // type.
    return repair(file, owningFolder, nullptr).value_or(Result::notNeeded());
}

SweepTotals repairAll(const QString& folder, const std::optional<QDateTime>& modifiedSince, const SweepGuard& guard)
{
    SweepTotals totals;
    const auto items = HistoryFolder::list(folder);
    if (!items)
        return totals;
    for (const HistoryFolder::Item& item : *items) {
        if (item.lowerExtension != QStringLiteral("wav"))
            continue;
        // A file with no known modification time is still examined, as is one modified exactly at
        // the limit.
        if (modifiedSince && item.modifiedAt && *item.modifiedAt < *modifiedSince)
            continue;
        const QString path = HistoryFolder::filePath(folder, item.name);
        if (isActiveRecording(guard, path))
            continue;
        const std::optional<Result> result = repair(path, folder, &guard);
        // A file that was skipped or could not be mended does not stop the sweep and leaves the
        // totals unchanged.
        if (result && result->kind == Result::Kind::Repaired) {
            ++totals.repaired;
            totals.bytes += result->bytes;
        }
    }
    return totals;
}

QString repairLogLine(int repaired, qint64 bytes)
{
    return QStringLiteral("録音中に落ちて0秒になっていた録音を修復: ") + QString::number(repaired)
        + QStringLiteral("本・") + QString::number(bytes) + QStringLiteral("バイト");
}

} // namespace veskaro::WavHeaderRepair
