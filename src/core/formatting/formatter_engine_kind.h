// SPDX-License-Identifier: MIT
// Which language model formats a dictation. Stored by raw value.
#pragma once

#include <array>
#include <optional>

#include <QString>

namespace veskaro {

enum class FormatterEngineKind { Claude, OnDevice };

// The stored raw values; settings written by earlier versions say "apple" for
// the on-device model, so the value stays.
inline constexpr QLatin1StringView kClaudeFormatterRawValue{"claude"};
inline constexpr QLatin1StringView kOnDeviceFormatterRawValue{"apple"};

inline constexpr std::array<FormatterEngineKind, 2> kAllFormatterEngineKinds{FormatterEngineKind::Claude,
                                                                            FormatterEngineKind::OnDevice};

[[nodiscard]] inline QString rawValue(FormatterEngineKind k)
{
    return k == FormatterEngineKind::Claude ? QString(kClaudeFormatterRawValue)
                                            : QString(kOnDeviceFormatterRawValue);
}

// Exactly the two raw values (case-sensitive, no trimming); anything else gives nothing.
[[nodiscard]] inline std::optional<FormatterEngineKind> formatterEngineKindFromRaw(const QString& raw)
{
    if (raw == kClaudeFormatterRawValue)
        return FormatterEngineKind::Claude;
    if (raw == kOnDeviceFormatterRawValue)
        return FormatterEngineKind::OnDevice;
    return std::nullopt;
}

[[nodiscard]] inline bool isCloud(FormatterEngineKind k) { return k == FormatterEngineKind::Claude; }

// The name in the engine picker and in notices.
[[nodiscard]] inline QString displayName(FormatterEngineKind k)
{
    return k == FormatterEngineKind::Claude ? QStringLiteral("Claude（クラウド・高品質）")
                                            : QStringLiteral("ローカルモデル（オンデバイス）");
}

// The name in the diagnostic log, never the stored raw value.
[[nodiscard]] inline QString logName(FormatterEngineKind k)
{
    return k == FormatterEngineKind::Claude ? QStringLiteral("Claude") : QStringLiteral("ローカルモデル");
}

} // namespace veskaro
