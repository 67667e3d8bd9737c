// SPDX-License-Identifier: MIT
// Which language model formats a dictation. Stored by raw value.
#pragma once

#include <array>
#include <optional>

#include <QString>

namespace veskaro {

enum class FormatterEngineKind { Claude, AppleOnDevice };

inline constexpr std::array<FormatterEngineKind, 2> kAllFormatterEngineKinds{FormatterEngineKind::Claude,
                                                                            FormatterEngineKind::AppleOnDevice};

[[nodiscard]] inline QString rawValue(FormatterEngineKind k)
{
    return k == FormatterEngineKind::Claude ? QStringLiteral("claude") : QStringLiteral("apple");
}

// Exactly "claude" and "apple" (case-sensitive, no trimming); anything else gives nothing.
[[nodiscard]] inline std::optional<FormatterEngineKind> formatterEngineKindFromRaw(const QString& raw)
{
    if (raw == QLatin1String("claude"))
        return FormatterEngineKind::Claude;
    if (raw == QLatin1String("apple"))
        return FormatterEngineKind::AppleOnDevice;
    return std::nullopt;
}

[[nodiscard]] inline bool isCloud(FormatterEngineKind k) { return k == FormatterEngineKind::Claude; }

// The name in the engine picker and in notices. The on-device engine is named
// for what it is rather than for the original platform's brand; its stored
// raw value stays "apple".
[[nodiscard]] inline QString displayName(FormatterEngineKind k)
{
    return k == FormatterEngineKind::Claude ? QStringLiteral("Claude（クラウド・高品質）")
                                            : QStringLiteral("ローカルモデル（オンデバイス）");
}

} // namespace veskaro
