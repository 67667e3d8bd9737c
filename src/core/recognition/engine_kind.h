// SPDX-License-Identifier: MIT
// Which recogniser turns a recording into text. Stored by raw value under the
// setting "engineKind".
#pragma once

#include <array>
#include <optional>

#include <QString>

#include "core/kit/engine_raw_values.h"

namespace veskaro {

enum class EngineKind { OnDevice, ElevenLabsScribe };

inline constexpr std::array<EngineKind, 2> kAllEngineKinds{EngineKind::OnDevice, EngineKind::ElevenLabsScribe};

[[nodiscard]] inline QString rawValue(EngineKind k)
{
    return k == EngineKind::OnDevice ? QString(kOnDeviceEngineRawValue) : QString(kElevenLabsEngineRawValue);
}

// Exactly the two raw values, case-sensitive; anything else gives nothing.
[[nodiscard]] inline std::optional<EngineKind> engineKindFromRaw(const QString& raw)
{
    if (raw == kOnDeviceEngineRawValue)
        return EngineKind::OnDevice;
    if (raw == kElevenLabsEngineRawValue)
        return EngineKind::ElevenLabsScribe;
    return std::nullopt;
}

[[nodiscard]] inline bool isCloud(EngineKind k) { return k == EngineKind::ElevenLabsScribe; }

// The name in the settings window's engine picker.
[[nodiscard]] inline QString displayName(EngineKind k)
{
    return k == EngineKind::OnDevice ? QStringLiteral("端末内（オンデバイス）")
                                     : QStringLiteral("ElevenLabs Scribe v2（クラウド・高精度）");
}

// The name in the diagnostic log: this program's own word for the
// recogniser, never the stored raw value ("apple" is another platform's).
[[nodiscard]] inline QString logName(EngineKind k)
{
    return k == EngineKind::OnDevice ? QStringLiteral("端末内(whisper.cpp)") : QStringLiteral("ElevenLabs");
}

} // namespace veskaro
