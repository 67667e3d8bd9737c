// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/meeting_audio_import.h"

#include <algorithm>
#include <cmath>

#include "core/kit/text.h"
#include "core/platform/audio_file_decoder.h"

namespace veskaro::MeetingAudioImport {

namespace {

// Decides whether audio fits the cloud service's limits and words the refusal or warning for the
// user. Size and length are judged separately, and engines other than ElevenLabs get no message.
// measuredSeconds supplies a file's length, and an unknown length is never a reason to refuse.
const QString kOnDeviceAdvice = QStringLiteral(
    "設定で認識エンジンを「オンデバイス」に切り替えると、大きさや長さの制限なく、この端末だけで文字起こしできます（話者ごとの書き分けはできません）。");
const QString kRecordingOpening = QStringLiteral("この録音は長すぎて、クラウド（Scribe）へ送れません（");

// Exactly the limit still passes, as it does for the size.
bool tooLong(std::optional<double> seconds) { return seconds && *seconds > maxCloudSeconds; }

} // namespace

QString sizeText(qint64 bytes)
{
    const double mebibytes = double(bytes) / 1'048'576.0;
    // Units step by 1024: 1,610,612,736 bytes are 1536 MB and so become 1.5 GB.
    if (mebibytes >= 1024.0)
        return text::formatNumber(mebibytes / 1024.0, 1) + QStringLiteral(" GB");
    return text::formatNumber(mebibytes, 0) + QStringLiteral(" MB");
}

QString durationText(double seconds)
{
    // Rounded to whole minutes before hours are split off, so 3599 s becomes 60 minutes and reads
    // 1時間, and 5430 s (90.5) becomes 91, 1時間31分. Under 30 s the text is 0分.
    const auto minutes = qint64(text::roundHalfAwayFromZero(seconds / 60.0));
    if (minutes >= 60 || minutes <= -60) {
        const qint64 hours = minutes / 60;
        const qint64 rest = minutes % 60;
        QString result = QString::number(hours) + QStringLiteral("時間");
        if (rest != 0)
            result += QString::number(rest) + QStringLiteral("分");
        return result;
    }
    return QString::number(minutes) + QStringLiteral("分");
}

std::optional<QString> rejectionMessage(qint64 bytes, std::optional<double> seconds, EngineKind engine)
{
    // The limits are Scribe's own.
    if (engine.rawValue() != kElevenLabsEngineRawValue)
        return std::nullopt;
    // Size comes first, so a file over both limits is told only about its size.
    if (bytes > maxCloudBytes) {
        return QStringLiteral("このファイルは大きすぎます（") + sizeText(bytes) + QStringLiteral("）。")
            + QStringLiteral("クラウド（Scribe）へ送れるのは ") + sizeText(maxCloudBytes)
            + QStringLiteral(" までです。") + kOnDeviceAdvice;
    }
    if (tooLong(seconds)) {
        return QStringLiteral("このファイルは長すぎます（") + durationText(*seconds) + QStringLiteral("）。")
            + QStringLiteral("クラウド（Scribe）へ送れるのは ") + durationText(maxCloudSeconds)
            + QStringLiteral("までです。") + kOnDeviceAdvice;
    }
    return std::nullopt;
}

std::optional<QString> recordingRejectionMessage(qint64 bytes, std::optional<double> seconds, EngineKind engine)
{
    if (engine.rawValue() != kElevenLabsEngineRawValue)
        return std::nullopt;
    // Same limits and order as rejectionMessage, but worded for a recording and without the advice
    // to switch engines.
    if (bytes > maxCloudBytes) {
        return kRecordingOpening + sizeText(bytes) + QStringLiteral("・送れるのは ") + sizeText(maxCloudBytes)
            + QStringLiteral(" まで）。");
    }
    if (tooLong(seconds)) {
        return kRecordingOpening + durationText(*seconds) + QStringLiteral("・送れるのは ")
            + durationText(maxCloudSeconds) + QStringLiteral("まで）。");
    }
    return std::nullopt;
}

std::optional<QString> recordingNearLimitMessage(qint64 bytes, double seconds, EngineKind engine)
{
    if (engine.rawValue() != kElevenLabsEngineRawValue)
        return std::nullopt;
    // The limit that is closer to being reached counts: at 9 of 10 hours and 1.2 of 2 GiB the
    // ratio is 0.9, not 0.6.
    const double ratio = std::max(double(bytes) / double(maxCloudBytes), seconds / maxCloudSeconds);
    if (ratio < nearLimitRatio)
        return std::nullopt;
    // Strictly above 1, in step with the refusals: at exactly the limit the recording can still be
    // sent, so the softer warning is given.
    if (ratio > 1.0)
        return QStringLiteral("クラウド（Scribe）へ送れる長さを超えました。止めたあと、端末内の認識に切り替えると文字起こしできます");
    return QStringLiteral("まもなくクラウド（Scribe）へ送れる長さの上限です。区切りのよいところで止めてください");
}

std::optional<double> measuredSeconds(const QString& path, AudioFileDecoder& decoder)
{
    auto reader = decoder.open(path);
    if (!reader)
        return std::nullopt;
    const double rate = (*reader)->processingFormat().sampleRate;
    // Written as a negation so that NaN is caught along with zero and negative rates, before the
    // division.
    if (!(rate > 0))
        return std::nullopt;
    const double seconds = double((*reader)->lengthInFrames()) / rate;
    // An empty file gives no length instead of 0; 480000 frames at 48000 Hz give 10 s.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

} // namespace veskaro::MeetingAudioImport
