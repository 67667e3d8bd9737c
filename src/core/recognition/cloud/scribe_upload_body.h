// SPDX-License-Identifier: MIT
// The private body files of an upload that is too large to build in memory:
// written once (created exclusively, owner-only, in 1 MiB pieces, with room
// to spare on the volume), sent from disk, removed after; what a crash left
// behind is removed when it is surely stale.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "core/kit/cancellation.h"
#include "core/kit/expected.h"
#include "core/kit/files.h"
#include "core/recognition/cloud/eleven_labs_engine_error.h"

namespace veskaro::ScribeUploadBody {

// Left-over body files older than this are removed (longer than any upload may take).
inline constexpr double kStaleAge = 25'200;

// The private folder of body files ("scribe-upload" in the user's scratch folder).
[[nodiscard]] Expected<QString, files::FileError> folder();
// A new body file's path in `folder`: "<UUID>.multipart".
[[nodiscard]] QString newPath(const QString& folder);
// Free space of the volume holding a folder, when the system can tell.
using FreeSpaceProbe = std::function<std::optional<qint64>(const QString& folder)>;
[[nodiscard]] std::optional<qint64> volumeFreeSpace(const QString& folder);

// `freeSpace` answers for the body's volume (volumeFreeSpace when empty).
[[nodiscard]] Expected<void, CloudRecognitionFailure> write(const QByteArray& head, const QString& audioPath,
                                                           const QByteArray& tail, const QString& bodyPath,
                                                           const CancellationToken& cancel = {},
                                                           const FreeSpaceProbe& freeSpace = {});
// Removes this program's body files (regular files named "<UUID>.multipart",
// owned by this user) last modified at least `olderThan` seconds before `now`.
void removeStale(double olderThan, const QDateTime& now);

} // namespace veskaro::ScribeUploadBody
