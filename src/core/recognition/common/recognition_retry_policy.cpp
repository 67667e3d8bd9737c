// SPDX-License-Identifier: MIT
#include "core/recognition/common/recognition_retry_policy.h"

#include <charconv>

#include "core/kit/text.h"
#include "core/platform/audio_file_decoder.h"

namespace veskaro::RecognitionRetryPolicy {

namespace {

// "2.3秒", or "長さ不明" when the length is unknown. Rounded like "%.1f" from
// the binary value (Qt's own formatter rounds 1.25 up, this gives 1.2), but
// always with a full stop: the C library's printf takes the decimal sign of
// the user's locale, which Qt installs at start-up ("2,3秒" under de_DE).
QString lengthText(std::optional<double> seconds)
{
    if (!seconds)
        return QStringLiteral("長さ不明");
    // The largest double has 309 digits before the point; with a sign, the point and one decimal
    // that makes 312 characters, so 400 hold any finite value.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *seconds, std::chars_format::fixed, 1);
    if (error != std::errc())
        return QStringLiteral("長さ不明");
    // std::to_chars writes no terminating null, so the length has to come from `end`.
    return QString::fromLatin1(buffer, qsizetype(end - buffer)) + QStringLiteral("秒");
}

} // namespace

double audioSeconds(const std::optional<QString>& path, AudioFileDecoder& decoder)
{
    if (!path)
        return 0;
    auto reader = decoder.open(*path);
    if (!reader)
        return 0;
    const double rate = (*reader)->processingFormat().sampleRate;
    // 36,800 frames at 16,000 Hz give 2.3 seconds. The rate is tested first to keep a zero out of
    // the division.
    return rate > 0 ? double((*reader)->lengthInFrames()) / rate : 0;
}

bool shouldRetryOnDevice(const QString& cloudResult, std::optional<double> recordedSeconds,
                         const std::optional<QString>& audioPath, bool alreadyOnDevice, AudioFileDecoder& decoder)
{
    // The tests that need no file access come first; the decoder opens the recording only when a
    // retry is still possible.
    if (!audioPath || alreadyOnDevice)
        return false;
    if (!text::isBlank(cloudResult))
        return false;
    // An unreadable file and one without frames both measure 0, so neither is retried.
    if (!(audioSeconds(audioPath, decoder) > 0))
        return false;
    // The minimum applies to the caller's measure, not to the file's: 0.9 is refused, 1.0 is
    // retried, and an unknown length is retried as well.
    return !recordedSeconds || *recordedSeconds >= minimumSeconds;
}

// Whether `cloudCause` is present, not what it holds, picks the wording: with a cause the line
// reports a cloud failure, without one an empty cloud result.
RescueRecord rescueOutcome(const QString& retried, const std::optional<QString>& cloudCause,
                           std::optional<double> seconds)
{
    if (!text::isBlank(retried)) {
        const qsizetype n = text::characterCount(retried);
        return {retried, cloudCause ? rescuedAfterErrorLogLine(n, seconds, *cloudCause) : retriedLogLine(n, seconds)};
    }
    // A blank retry gives no text at all, so the caller need not test `recovered` for blanks
    // again.
    return {std::nullopt, cloudCause ? rescueAfterErrorFailedLogLine(seconds, *cloudCause) : retryFailedLogLine(seconds)};
}

QString cloudFailureLogLine(const RecognitionError& error)
{
    return QStringLiteral("クラウド認識に失敗: ") + error.cause;
}

QString retriedLogLine(qsizetype recoveredCharacters, std::optional<double> seconds)
{
    // 5 characters and 2.3 seconds end the line with "5字を回復（録音 2.3秒）".
    return QStringLiteral("クラウド認識が空 → 端末内でやり直し: ") + QString::number(recoveredCharacters)
        + QStringLiteral("字を回復（録音 ") + lengthText(seconds) + QStringLiteral("）");
}

QString retryFailedLogLine(std::optional<double> seconds)
{
    // Without a length the line ends with "（録音 長さ不明）".
    return QStringLiteral("クラウド認識が空 → 端末内でやり直したが、こちらも空（録音 ") + lengthText(seconds)
        + QStringLiteral("）");
}

QString rescuedAfterErrorLogLine(qsizetype recoveredCharacters, std::optional<double> seconds,
                                 const QString& cloudCause)
{
    // The cause goes into the line unchanged, so it must already be log-safe.
    return QStringLiteral("クラウド認識に失敗（") + cloudCause + QStringLiteral("）→ 端末内で拾い直し: ")
        + QString::number(recoveredCharacters) + QStringLiteral("字を回復（録音 ") + lengthText(seconds)
        + QStringLiteral("）");
}

QString rescueAfterErrorFailedLogLine(std::optional<double> seconds, const QString& cloudCause)
{
    return QStringLiteral("クラウド認識に失敗（") + cloudCause + QStringLiteral("）→ 端末内で拾い直したが、こちらも空（録音 ")
        + lengthText(seconds) + QStringLiteral("）");
}

} // namespace veskaro::RecognitionRetryPolicy
