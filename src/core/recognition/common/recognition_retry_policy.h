// SPDX-License-Identifier: MIT
// When the cloud recogniser returns nothing or fails, the recording is still
// on disk and the on-device recogniser may try again on the file. This
// decides whether that retry is worth starting, reads its result, and words
// the diagnostic lines that report each outcome (never with user text: the
// lines carry only lengths and counts).
#pragma once

#include <optional>

#include <QString>

#include "core/recognition/common/recognition_error.h"

namespace veskaro {

class AudioFileDecoder;

namespace RecognitionRetryPolicy {

// Recordings shorter than this, by the caller's own measure, are not retried.
inline constexpr double minimumSeconds = 1.0;

struct RescueRecord {
    std::optional<QString> recovered; // the retry's text, untrimmed, when it holds more than blanks
    QString logLine;
    friend bool operator==(const RescueRecord&, const RescueRecord&) = default;
};

// The file's duration; 0 without a path or when it cannot be read as audio.
[[nodiscard]] double audioSeconds(const std::optional<QString>& path, AudioFileDecoder& decoder);

[[nodiscard]] bool shouldRetryOnDevice(const QString& cloudResult, std::optional<double> recordedSeconds,
                                       const std::optional<QString>& audioPath, bool alreadyOnDevice,
                                       AudioFileDecoder& decoder);

// `cloudCause`: the log-safe cause of the cloud failure the rescue follows;
// none when the cloud gave an empty text.
[[nodiscard]] RescueRecord rescueOutcome(const QString& retried, const std::optional<QString>& cloudCause,
                                         std::optional<double> seconds);

[[nodiscard]] QString retriedLogLine(qsizetype recoveredCharacters, std::optional<double> seconds);
[[nodiscard]] QString retryFailedLogLine(std::optional<double> seconds);
// "クラウド認識に失敗（通信に失敗した（コード 3））→ 端末内で拾い直し: 5字を回復（録音 2.3秒）":
// one line that says why the cloud failed and what the device made of it.
[[nodiscard]] QString rescuedAfterErrorLogLine(qsizetype recoveredCharacters, std::optional<double> seconds,
                                               const QString& cloudCause);
[[nodiscard]] QString rescueAfterErrorFailedLogLine(std::optional<double> seconds, const QString& cloudCause);

// "クラウド認識に失敗: " and the error's cause.
[[nodiscard]] QString cloudFailureLogLine(const RecognitionError& error);

} // namespace RecognitionRetryPolicy
} // namespace veskaro
