// SPDX-License-Identifier: MIT
// Keeps the latest meeting recording for seven days in the "retained"
// scratch folder, so that a failed cloud transcription can be sent again.
// Only moves report errors; listing and removal failures are ignored.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "core/kit/expected.h"
#include "core/kit/files.h"
#include "core/meetings/disposable_audio_file.h"
#include "core/meetings/meeting_audio_temp.h"

namespace veskaro::MeetingAudioRetention {

inline constexpr double keepSeconds = 604'800.0; // 7 days

// Moves the file into `room` (created 0700) and gives its new path; a file
// already there stays where it is. Something at the target is replaced.
[[nodiscard]] Expected<QString, files::FileError> moveIn(const QString& file, const QString& room);
[[nodiscard]] Expected<DisposableAudioFile, files::FileError> moveIn(const MeetingAudioTemp& temp,
                                                                     const DisposableAudioFile& file);
// moveIn, then everything else in the retained folder goes.
[[nodiscard]] Expected<DisposableAudioFile, files::FileError> retain(const MeetingAudioTemp& temp,
                                                                     const DisposableAudioFile& file);
void keepOnly(const QString& file, const QString& room);
void keepOnly(const MeetingAudioTemp& temp, const DisposableAudioFile& file);
// The entry with the greatest name (hidden ones left out).
[[nodiscard]] std::optional<QString> current(const QString& room);
[[nodiscard]] std::optional<DisposableAudioFile> current(const MeetingAudioTemp& temp);
void discard(const MeetingAudioTemp& temp);
// Removes entries modified more than keepSeconds before `now`.
void pruneExpired(const QString& room, const QDateTime& now);
// …and then keeps only the current one.
void pruneExpired(const MeetingAudioTemp& temp, const QDateTime& now);

} // namespace veskaro::MeetingAudioRetention
