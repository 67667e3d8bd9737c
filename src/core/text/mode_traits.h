// SPDX-License-Identifier: MIT
// What the text stages need to know of the formatting mode a dictation runs
// in; the caller takes it from the resolved mode, so that the stages know
// nothing of formatting.
#pragma once

#include "core/text/built_in_format_mode.h"

namespace veskaro {

struct ModeTraits {
    // The numbers mode turns a dictation into a bare number: no spoken
    // symbols, no spoken emoji, no corrections, and the number normaliser
    // instead of the formatter.
    bool isNumbers = false;

    // The traits of a built-in mode a spoken command switched to.
    [[nodiscard]] static ModeTraits of(FormatMode mode) { return ModeTraits{.isNumbers = mode == FormatMode::Numbers}; }

    friend bool operator==(const ModeTraits&, const ModeTraits&) = default;
};

} // namespace veskaro
