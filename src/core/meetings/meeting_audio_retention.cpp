// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_audio_retention.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdio.h>

#include "core/meetings/meeting_audio_temp.h"

namespace veskaro::MeetingAudioRetention {

namespace {

// Keeps the latest recording in one folder by moving it in and sweeping out the rest. The
// overloads that take plain paths do the file work; those that take a MeetingAudioTemp find the
// retained folder and delegate to them. retain() moves first and sweeps second, and pruneExpired()
// drops old entries before it settles on the current one.
files::FileError ioError(const char* operation, int error = 0)
{
    return {files::FileErrorKind::Io, error, QString::fromLatin1(operation)};
}

QFileInfoList entries(const QString& room, bool withHidden)
{
    // System also lists sockets, pipes and links with a missing target, so the sweeps can see
    // them.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (withHidden)
        filters |= QDir::Hidden;
    return QDir(room).entryInfoList(filters, QDir::Name);
}

void removeEntry(const QFileInfo& entry)
{
    // isDir() follows links. A link to a folder is therefore removed as a file, and the folder it
    // points to stays.
    if (entry.isDir() && !entry.isSymLink())
        QDir(entry.absoluteFilePath()).removeRecursively();
    else
        QFile::remove(entry.absoluteFilePath());
}

} // namespace

Expected<QString, files::FileError> moveIn(const QString& file, const QString& room)
{
    if (auto made = files::ensurePrivateDirectory(room); !made)
        return unexpected(made.error());
    const QFileInfo info(file);
    // Without this return, a file already in the room would be its own target and be removed below
    // before the move.
    if (DisposableAudioFile::canonical(info.path()) == DisposableAudioFile::canonical(room))
        return file;
    const QString target = room + QLatin1Char('/') + info.fileName();
    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink()) {
        if (!QFile::remove(target))
            return unexpected(ioError("remove the earlier file"));
    }
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) != 0) {
        // Saved at once, because the Qt calls that follow may change errno.
        const int error = errno;
        // A rename across file systems fails; a copy then stands in for it.
        if (error != EXDEV || !QFile::copy(file, target) || !QFile::remove(file))
            return unexpected(ioError("move the file", error));
    }
    return target;
}

Expected<DisposableAudioFile, files::FileError> moveIn(const MeetingAudioTemp& temp, const DisposableAudioFile& file)
{
    const auto room = temp.retained();
    if (!room)
        return unexpected(ioError("make the scratch folder"));
    auto moved = moveIn(file.path(), *room);
    if (!moved)
        return unexpected(moved.error());
    if (auto inside = DisposableAudioFile::inside(temp, *moved))
        return *inside;
    return file;
}

Expected<DisposableAudioFile, files::FileError> retain(const MeetingAudioTemp& temp, const DisposableAudioFile& file)
{
    auto moved = moveIn(temp, file);
    // After a failed move the sweep is skipped, so the other recordings in the folder stay.
    if (moved)
        keepOnly(temp, *moved);
    return moved;
}

void keepOnly(const QString& file, const QString& room)
{
    // Canonical paths let the kept file match however its path is spelled. If the file is not
    // directly in the room, nothing matches and the room is emptied.
    const QString kept = DisposableAudioFile::canonical(file);
    for (const QFileInfo& entry : entries(room, true)) {
        if (DisposableAudioFile::canonical(entry.absoluteFilePath()) != kept)
            removeEntry(entry);
    }
}

void keepOnly(const MeetingAudioTemp& temp, const DisposableAudioFile& file)
{
    if (const auto room = temp.retained())
        keepOnly(file.path(), *room);
}

std::optional<QString> current(const QString& room)
{
    QFileInfoList list = entries(room, false);
    if (list.isEmpty())
        return std::nullopt;
    // Only the name counts, not the modification time: "b.wav" wins over "a.wav".
    std::sort(list.begin(), list.end(), [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    return list.last().absoluteFilePath();
}

std::optional<DisposableAudioFile> current(const MeetingAudioTemp& temp)
{
    const auto room = temp.retained();
    if (!room)
        return std::nullopt;
    const auto found = current(*room);
    // The containment check runs again here, so an entry that links to a place outside the scratch
    // root gives nothing.
    return found ? DisposableAudioFile::inside(temp, *found) : std::nullopt;
}

void discard(const MeetingAudioTemp& temp)
{
    // This removes the folder itself too; the next moveIn() creates it again.
    if (const auto room = temp.retained())
        QDir(*room).removeRecursively();
}

void pruneExpired(const QString& room, const QDateTime& now)
{
    for (const QFileInfo& entry : entries(room, true)) {
        const QDateTime modified = entry.lastModified().toUTC();
        // An entry aged exactly 604,800 seconds stays and one a millisecond older goes. A time in
        // the future gives a negative age and stays, while an unreadable one counts as expired.
        const bool expired = !modified.isValid() || double(modified.msecsTo(now)) / 1000.0 > keepSeconds;
        if (expired)
            removeEntry(entry);
    }
}

void pruneExpired(const MeetingAudioTemp& temp, const QDateTime& now)
{
    const auto room = temp.retained();
    if (!room)
        return;
    // Expiry must come first: an expired entry with the greatest name would otherwise be chosen as
    // current, and the fresher ones would be swept away.
    pruneExpired(*room, now);
    if (const auto kept = current(*room))
        keepOnly(*kept, *room);
}

} // namespace veskaro::MeetingAudioRetention
