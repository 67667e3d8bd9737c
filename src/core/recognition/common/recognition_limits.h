// SPDX-License-Identifier: MIT
// How long a dictation waits for each recogniser: the controller's time
// limits, and what the on-device recogniser fits its own work into (its
// final text's redo ends before its caller stops waiting).
#pragma once

namespace veskaro::RecognitionLimits {

// The live session's final text, from the stop.
inline constexpr double kLiveFinishSeconds = 10;
// The cloud upload.
inline constexpr double kCloudUploadSeconds = 30;
// Every on-device pass over the recording's file.
inline constexpr double kFilePassSeconds = 120;

} // namespace veskaro::RecognitionLimits
