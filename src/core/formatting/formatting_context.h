// SPDX-License-Identifier: MIT
// What a formatter needs to know about one dictation besides its text, and
// the instructions of an on-device session (compared to decide whether a
// session prepared at recording start may serve the final request).
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/formatting/format_mode.h"

namespace veskaro {

struct FormattingContext {
    QStringList contextWords{};           // glossary: spellings the user wants kept
    std::optional<QString> screenContext{}; // ScreenContext::promptText(); absent when none was read
    ResolvedFormatMode mode = ResolvedFormatMode::standard();
    bool normalizeDigits = false;
    QStringList homonymAnchors{};

    friend bool operator==(const FormattingContext&, const FormattingContext&) = default;
};

struct OnDeviceInstructions {
    QString text;
    // Exact string equality: no trimming, no case folding.
    friend bool operator==(const OnDeviceInstructions&, const OnDeviceInstructions&) = default;
};

} // namespace veskaro
