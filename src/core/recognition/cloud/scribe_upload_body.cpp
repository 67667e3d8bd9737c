// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/scribe_upload_body.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUuid>

#include "core/kit/text.h"

namespace veskaro::ScribeUploadBody {

namespace {

using EngineError = ElevenLabsEngineError;
using Failure = CloudRecognitionFailure;

// Writes an upload body to a private file one piece at a time, so memory use does not grow with
// the audio, and clears out bodies left behind. write takes a path such as newPath builds inside
// folder, checks the audio and the free space before it creates the file, and on each later
// failure closes and deletes that file. removeStale knows leftovers by name, owner and file type,
// so the names newPath makes must keep matching isOurBodyFileName.
constexpr qint64 kPieceBytes = 1'048'576;
// Room that must stay free beyond the audio: 50 MiB of audio needs 150 MiB available. Head and
// tail are not counted and come out of this reserve.
constexpr qint64 kSpareBytes = 104'857'600;
const QString kBodySuffix = QStringLiteral(".multipart");

std::optional<qint64> volumeFreeSpaceOf(const QString& folder)
{
    QStorageInfo storage(folder);
    if (!storage.isValid())
        return std::nullopt;
    return storage.bytesAvailable();
}

bool isOurBodyFileName(const QString& name)
{
    // What precedes the suffix must parse as a non-null UUID, so "notes.multipart" is left alone.
    if (!name.endsWith(kBodySuffix))
        return false;
    return !QUuid::fromString(name.left(name.size() - kBodySuffix.size())).isNull();
}

Failure engineFailure(EngineError::Kind kind)
{
    return Failure(EngineError::of(kind));
}

} // namespace

std::optional<qint64> volumeFreeSpace(const QString& folder)
{
    return volumeFreeSpaceOf(folder);
}

Expected<QString, files::FileError> folder()
{
    return files::privateScratchDirectory(QStringLiteral("scribe-upload"));
}

QString newPath(const QString& folder)
{
    return folder + QLatin1Char('/') + text::newUuid() + kBodySuffix;
}

Expected<void, Failure> write(const QByteArray& head, const QString& audioPath, const QByteArray& tail,
                              const QString& bodyPath, const CancellationToken& cancel, const FreeSpaceProbe& freeSpace)
{
    QFile audio(audioPath);
    if (!audio.open(QIODevice::ReadOnly))
        return unexpected(engineFailure(EngineError::Kind::AudioUnreadable));
    const qint64 audioSize = std::max<qint64>(0, audio.size());

    const QString bodyFolder = QFileInfo(bodyPath).absolutePath();
    // The probe gets the parent, because the body's own folder may not exist until mkpath below
    // creates it.
    const QString volumeFolder = QFileInfo(bodyFolder).absolutePath();
    const auto available = freeSpace ? freeSpace(volumeFolder) : volumeFreeSpace(volumeFolder);
    // An unknown figure, or one below 1, does not refuse the upload; a full volume then shows up
    // as a failed write.
    if (available && *available >= 1 && *available < audioSize + kSpareBytes)
        return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    if (!QDir().mkpath(bodyFolder))
        return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));

    // Created exclusively and owner-only; a name that exists (or a link
    // planted under it) is refused rather than followed.
    auto fd = files::createExclusive(bodyPath);
    if (!fd)
        return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    QFile body;
    if (!body.open(*fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*fd);
        QFile::remove(bodyPath);
        return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    }
    auto fail = [&](Failure failure) -> Expected<void, Failure> {
        body.close();
        QFile::remove(bodyPath);
        return unexpected(std::move(failure));
    };

    if (body.write(head) != head.size())
        return fail(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    for (;;) {
        // Checked before each piece, so a cancel waits for one piece at most. Nothing has gone
        // over the network yet, hence bodySent is false.
        if (cancel.isCancelled())
            return fail(Failure(TransportError{TransportError::Kind::Cancelled, 0, /*bodySent=*/false}));
        const QByteArray piece = audio.read(kPieceBytes);
        if (piece.isEmpty()) {
            // An empty read means the end or a read error; without this test a cut-off body would
            // pass as complete.
            if (audio.error() != QFileDevice::NoError)
                return fail(engineFailure(EngineError::Kind::AudioUnreadable));
            break;
        }
        if (body.write(piece) != piece.size())
            return fail(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    }
    // flush hands Qt's buffer to the system before fsync forces it to disk; in the other order
    // fsync would miss the buffered bytes.
    if (body.write(tail) != tail.size() || !body.flush() || ::fsync(body.handle()) != 0)
        return fail(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    body.close();
    return {};
}

void removeStale(double olderThan, const QDateTime& now)
{
    const auto bodies = folder();
    if (!bodies)
        return;
    const QDir dir(*bodies);
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Only our own regular files: never a link, a folder or a stranger's file.
        if (entry.isSymLink() || !entry.isFile() || entry.ownerId() != ::geteuid()
            || !isOurBodyFileName(entry.fileName()))
            continue;
        const QDateTime modified = entry.lastModified();
        // A file dated after now gets a negative age and stays under a positive limit; one without
        // a valid date counts as infinitely old and goes. With kStaleAge (seven hours), a file
        // 30,000 seconds old is removed.
        const double age = modified.isValid() ? double(modified.msecsTo(now)) / 1000.0
                                              : std::numeric_limits<double>::infinity();
        if (age >= olderThan)
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace veskaro::ScribeUploadBody
