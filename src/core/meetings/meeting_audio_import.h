// SPDX-License-Identifier: MIT
// What the file-transcription command shows of a chosen audio file.
#pragma once

#include <QString>

namespace veskaro::MeetingAudioImport {

// A byte count as the user reads it: "%.0f MB" below 1,024 MiB (rounded,
// halves away from zero), "%.1f GB" from there on. 2 GiB gives "2.0 GB".
[[nodiscard]] QString sizeText(qint64 bytes);

} // namespace veskaro::MeetingAudioImport
