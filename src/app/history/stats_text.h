// SPDX-License-Identifier: MIT
// What the statistics window writes, computed from the statistics alone:
// periods and their labels, time saved, the headline sentence, the speed,
// the privacy share and counts, and the breakdown rows with their bar shares.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "core/history/statistics_aggregation.h"

namespace veskaro::StatsText {

enum class Period { Today, Week, Month, All };
inline constexpr Period kPeriods[] = {Period::Today, Period::Week, Period::Month, Period::All};

[[nodiscard]] QString rawValue(Period period); // "today", …
[[nodiscard]] QString label(Period period);    // "今日", …
[[nodiscard]] const HistoryStats::Bucket& bucket(const HistoryStats& stats, Period period);

// Integers in the user's locale with grouping ("1,234").
[[nodiscard]] QString formatted(qint64 value);
// "59分", "1時間0分": from seconds, minutes rounded halves away from zero.
[[nodiscard]] QString minutesText(double seconds);
// "約 1時間5分 の時短", "約 0分 の時短"
[[nodiscard]] QString headline(const HistoryStats::Bucket& bucket);
// "今日の記録はまだありません"
[[nodiscard]] QString emptyHeadline(Period period);
[[nodiscard]] QString headlineSentence(Period period, const HistoryStats::Bucket& bucket, double typingCPM);
// Characters per minute, or "—" without a measured length.
[[nodiscard]] QString speedText(const HistoryStats& stats);
// "入力の 67% はオンデバイス完結（外部送信なし）"; nullopt with no counted recording.
[[nodiscard]] std::optional<QString> privacyShareText(const HistoryStats& stats);
[[nodiscard]] QString countsLine(const HistoryStats& stats);
// "タイピング速度: 85 文字/分"
[[nodiscard]] QString typingSpeedLabel(double typingCPM);

struct BreakdownItem {
    QString label;
    qint64 count = 0;
    double share = 0; // of the whole list's count: the bar's share of its track
    bool operator==(const BreakdownItem&) const = default;
};

[[nodiscard]] QString engineLabel(const QString& key);
// A custom mode's name by its id (without "custom:"), nullopt when it is gone.
using CustomModeName = std::function<std::optional<QString>(const QString& id)>;
[[nodiscard]] QString modeLabel(const QString& key, const CustomModeName& customModeName);

// Largest count first; equal counts keep the map's (key) order.
[[nodiscard]] QList<BreakdownItem> engineItems(const HistoryStats& stats);
[[nodiscard]] QList<BreakdownItem> modeItems(const HistoryStats& stats, const CustomModeName& customModeName);

} // namespace veskaro::StatsText
