// SPDX-License-Identifier: MIT
// Which recogniser turns a recording into text. Stored by raw value under the
// setting "engineKind".
#pragma once

#include <array>
#include <optional>

#include <QString>

namespace veskaro {

enum class EngineKind { AppleOnDevice, ElevenLabsScribe };

inline constexpr std::array<EngineKind, 2> kAllEngineKinds{EngineKind::AppleOnDevice, EngineKind::ElevenLabsScribe};

[[nodiscard]] inline QString rawValue(EngineKind k)
{
    return k == EngineKind::AppleOnDevice ? QStringLiteral("apple") : QStringLiteral("elevenlabs");
}

// Exactly the two raw values, case-sensitive; anything else gives nothing.
[[nodiscard]] inline std::optional<EngineKind> engineKindFromRaw(const QString& raw)
{
    if (raw == QLatin1String("apple"))
        return EngineKind::AppleOnDevice;
    if (raw == QLatin1String("elevenlabs"))
        return EngineKind::ElevenLabsScribe;
    return std::nullopt;
}

[[nodiscard]] inline bool isCloud(EngineKind k) { return k == EngineKind::ElevenLabsScribe; }

// The name in the settings window's engine picker. The on-device engine is
// named by what it is, not by the original platform's recogniser, which this
// desktop does not have.
[[nodiscard]] inline QString displayName(EngineKind k)
{
    return k == EngineKind::AppleOnDevice ? QStringLiteral("端末内（オンデバイス）")
                                          : QStringLiteral("ElevenLabs Scribe v2（クラウド・高精度）");
}

} // namespace veskaro
