// SPDX-License-Identifier: MIT
// Formatting modes: the nine built-in modes the user picks from, and the
// resolved mode that one dictation is formatted in (built-in, user-defined or
// picked from the frontmost application). Style texts are prompt vocabulary:
// they are sent to the model exactly as written here.
#pragma once

#include <array>
#include <optional>

#include <QString>

#include "core/text/built_in_format_mode.h"
#include "core/text/mode_traits.h"

namespace veskaro {

// A mode as the formatters and the pipeline use it for one dictation.
struct ResolvedFormatMode {
    QString id;          // a built-in raw value, or "custom:" + the custom mode's id
    QString displayName; // named in the prompt
    QString iconEmoji;
    std::optional<QString> styleInstructions;
    bool allowsRestructuring = false;
    bool introducesBlankLineParagraphs = false;
    bool isNumbers = false;

    [[nodiscard]] bool isCustom() const { return id.startsWith(QLatin1String("custom:")); }
    [[nodiscard]] bool isStandard() const { return id == QLatin1String("standard"); }
    [[nodiscard]] ModeTraits traits() const { return ModeTraits{.isNumbers = isNumbers}; }

    // The resolved "standard" mode, built once and handed out as a copy.
    [[nodiscard]] static ResolvedFormatMode standard();

    friend bool operator==(const ResolvedFormatMode&, const ResolvedFormatMode&) = default;
};

namespace FormatModes {

// Stored by case name ("standard", "mail", …).
[[nodiscard]] QString rawValue(FormatMode mode);
// Exact, case-sensitive; "custom:…" and every other string give nothing.
[[nodiscard]] std::optional<FormatMode> fromRaw(const QString& raw);

// displayName(FormatMode) is the spoken commands' (core/text/built_in_format_mode.h).
[[nodiscard]] QString iconEmoji(FormatMode mode);
[[nodiscard]] std::optional<QString> styleInstructions(FormatMode mode);
[[nodiscard]] bool allowsRestructuring(FormatMode mode);
[[nodiscard]] bool introducesBlankLineParagraphs(FormatMode mode);

[[nodiscard]] ResolvedFormatMode resolved(FormatMode mode);

} // namespace FormatModes
} // namespace veskaro
