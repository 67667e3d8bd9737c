// SPDX-License-Identifier: MIT
// Dotted version strings ("1.2.3"): validation and comparison for the update notice.
#pragma once

#include <optional>

#include <QString>

namespace veskaro::AppVersion {

// The version itself when it has 1 to 4 parts of 1 to 4 ASCII digits and at
// most 19 characters; otherwise nothing. The text is returned unchanged.
[[nodiscard]] std::optional<QString> sanitized(const std::optional<QString>& version);
// Whether `candidate` is a higher version than `current`, part by part as
// numbers, a missing part counting as 0. False when either is invalid.
[[nodiscard]] bool isNewer(const std::optional<QString>& candidate, const std::optional<QString>& current);

} // namespace veskaro::AppVersion
