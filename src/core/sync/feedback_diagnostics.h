// SPDX-License-Identifier: MIT
// The lines of the diagnostic log that are safe to attach to a feedback mail
// (timings and states under known prefixes, never dictated text), newest
// first up to a byte budget, kept in log order.
#pragma once

#include <array>
#include <optional>

#include <QString>

namespace veskaro::FeedbackDiagnostics {

inline constexpr qsizetype kMaxBytes = 2000;
inline constexpr std::array<QLatin1StringView, 8> kAllowedPrefixes{
    QLatin1StringView("record:"),  QLatin1StringView("capture:"), QLatin1StringView("interruption:"),
    QLatin1StringView("restore:"), QLatin1StringView("prepare:"), QLatin1StringView("measure:"),
    QLatin1StringView("meeting:"), QLatin1StringView("shortcut")};

// A line without its leading 19-character time stamp ("2026-12-14 20:01:02.5"
// style: digits, "-", ":", "." and spaces); the whole line otherwise.
[[nodiscard]] QString messageBody(const QString& line);
// nullopt when no allowed line fits in `maxBytes` (line breaks counted).
[[nodiscard]] std::optional<QString> excerpt(const QString& log, qsizetype maxBytes);

} // namespace veskaro::FeedbackDiagnostics
