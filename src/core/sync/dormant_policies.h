// SPDX-License-Identifier: MIT
// Three small policies the application does not call today, kept ready for a
// front end that wants them: when a review may be asked for, which platform
// kind is running, and noticing that AI formatting has become slow.
#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/sync/feedback_platform_kind.h"
#include "core/sync/finish_format_span.h"

namespace veskaro {

namespace ReviewRequestPolicy {

inline constexpr int minimumDictations = 20;
inline constexpr int minimumDaysSinceFirstLaunch = 3;

struct Input {
    int dictations = 0;
    int daysSinceFirstLaunch = 0;
    QString currentVersion;
    std::optional<QString> lastAskedVersion;
    bool isBusy = false;
    friend bool operator==(const Input&, const Input&) = default;
};

[[nodiscard]] bool shouldAsk(const Input& input);

} // namespace ReviewRequestPolicy

namespace RunningPlatform {
// This program runs on the Linux desktop only.
inline constexpr FeedbackReport::PlatformKind current = FeedbackReport::PlatformKind::Linux;
} // namespace RunningPlatform

namespace SlowFormatWatch {

using Window = QList<double>; // formatting durations in seconds, oldest first

inline constexpr int windowSize = 5;
inline constexpr int slowRounds = 3;
inline constexpr double slowSeconds = 5.0;
inline constexpr double maxPlausibleSeconds = 120.0;

[[nodiscard]] Window appending(const Window& window, double seconds);
[[nodiscard]] Window recording(const std::optional<FinishBreakdown::FormatSpan>& span, bool isMeasurement,
                               const Window& window);
[[nodiscard]] bool isSlow(const Window& window);
[[nodiscard]] std::optional<int> typicalSeconds(const Window& window);
[[nodiscard]] std::optional<QString> notice(const Window& recent, bool formattingEnabled,
                                            bool cloudFormattingAvailable);

} // namespace SlowFormatWatch

} // namespace veskaro
