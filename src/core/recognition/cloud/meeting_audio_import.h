// SPDX-License-Identifier: MIT
// How much audio the cloud recogniser accepts, and the texts that refuse or
// warn about larger or longer audio. Only the cloud engine has limits; the
// on-device engine gets no refusal and no warning whatever the size.
#pragma once

#include <optional>

#include <QString>

#include "core/recognition/common/engine_kind.h"

namespace veskaro {
class AudioFileDecoder;
}

namespace veskaro::MeetingAudioImport {

inline constexpr qint64 maxCloudBytes = 2'147'483'648; // 2 GiB
inline constexpr double maxCloudSeconds = 36'000.0;    // 10 hours
inline constexpr double nearLimitRatio = 0.9;
inline const QString recordingTooLargeRetainedHint = QStringLiteral(
    "録音は残してあります。設定で認識エンジンを「端末内（オンデバイス）」に切り替えてから「もう一度送る」を押すと、この端末だけで文字起こしできます（話者ごとの書き分けはできません）。");

// A byte count as the user reads it: "%.0f MB" below 1,024 MiB (rounded,
// halves away from zero), "%.1f GB" from there on. 2 GiB gives "2.0 GB".
[[nodiscard]] QString sizeText(qint64 bytes);
// Whole minutes (rounded): "59分", "1時間", "1時間30分".
[[nodiscard]] QString durationText(double seconds);

// The refusal for a file the user imports; size is checked before duration,
// and exactly the limit passes.
[[nodiscard]] std::optional<QString> rejectionMessage(qint64 bytes, std::optional<double> seconds, EngineKind engine);
[[nodiscard]] std::optional<QString> recordingRejectionMessage(qint64 bytes, std::optional<double> seconds,
                                                               EngineKind engine);
// The warning while recording, from 90 % of either limit.
[[nodiscard]] std::optional<QString> recordingNearLimitMessage(qint64 bytes, double seconds, EngineKind engine);
// The file's duration by the decoder's frame count; nothing when it cannot be
// read as audio or has no length.
[[nodiscard]] std::optional<double> measuredSeconds(const QString& path, AudioFileDecoder& decoder);

} // namespace veskaro::MeetingAudioImport
