// SPDX-License-Identifier: MIT
#include "app/history/stats_text.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

#include "core/formatting/format_mode.h"
#include "core/kit/engine_raw_values.h"
#include "core/kit/text.h"

namespace veskaro::StatsText {
namespace {

// Turns the aggregated statistics into the window's Japanese strings and breakdown rows. The
// functions keep no results between calls and work from their arguments, with the default locale
// deciding how grouped integers look. A caller picks a bucket for a period and hands it to the
// headline functions, while the speed, privacy share, counts and breakdowns read the whole
// HistoryStats. Breakdown keys are turned into labels first, then sortedItems() adds the shares
// and the order.
QString plain(double value)
{
    // Rounds before the cast, which alone would cut 79.6 to 79. The digits carry no grouping,
    // unlike those of formatted().
    return QString::number(qint64(text::roundHalfAwayFromZero(value)));
}

// Works on its own copy and measures each count against the sum of the list: counts 1 and 3 become
// shares 0.25 and 0.75, with the 3 placed first.
QList<BreakdownItem> sortedItems(QList<BreakdownItem> items)
{
    qint64 total = 0;
    for (const BreakdownItem& item : items)
        total += item.count;
    // With every count at 0 this divides by 1, so the shares come out as 0 instead of NaN.
    total = std::max<qint64>(total, 1);
    for (BreakdownItem& item : items)
        item.share = double(item.count) / double(total);
    // A plain std::sort could swap equal counts and lose the key order the items arrive in.
    std::stable_sort(items.begin(), items.end(), [](const BreakdownItem& a, const BreakdownItem& b) { return a.count > b.count; });
    return items;
}

} // namespace

QString rawValue(Period period)
{
    switch (period) {
    case Period::Today: return QStringLiteral("today");
    case Period::Week: return QStringLiteral("week");
    case Period::Month: return QStringLiteral("month");
    case Period::All: return QStringLiteral("all");
    }
    return {};
}

QString label(Period period)
{
    switch (period) {
    case Period::Today: return QStringLiteral("今日");
    case Period::Week: return QStringLiteral("今週");
    case Period::Month: return QStringLiteral("今月");
    case Period::All: return QStringLiteral("累計");
    }
    return {};
}

// The reference points into `stats`, which has to outlive it.
const HistoryStats::Bucket& bucket(const HistoryStats& stats, Period period)
{
    switch (period) {
    case Period::Today: return stats.today;
    case Period::Week: return stats.week;
    case Period::Month: return stats.month;
    // Shares the final return, so the function has a bucket to refer to whatever value comes in.
    case Period::All: break;
    }
    return stats.all;
}

QString formatted(qint64 value)
{
    return QLocale().toString(value);
}

QString minutesText(double seconds)
{
    // Rounds to whole minutes before splitting off the hours: 3570 s is 59.5 minutes, becomes 60
    // and reads "1時間0分", never "0時間60分".
    const qint64 m = qint64(text::roundHalfAwayFromZero(seconds / 60.0));
    if (m > 59)
        return QString::number(m / 60) + QStringLiteral("時間") + QString::number(m % 60) + QStringLiteral("分");
    return QString::number(m) + QStringLiteral("分");
}

QString headline(const HistoryStats::Bucket& b)
{
    return QStringLiteral("約 ") + minutesText(b.timeSavedSeconds) + QStringLiteral(" の時短");
}

QString emptyHeadline(Period period)
{
    return label(period) + QStringLiteral("の記録はまだありません");
}

QString headlineSentence(Period period, const HistoryStats::Bucket& b, double typingCPM)
{
    // The typing equivalent is characters divided by speed: 1200 characters at 80 per minute give
    // 15 minutes. The divisor is held at 1 or more, so a speed of 0 can't divide by zero. The
    // speed quoted at the end is truncated, while the division uses its fraction.
    return label(period) + QLatin1Char(' ') + formatted(b.chars) + QStringLiteral("字を音声入力。タイピング相当 約")
        + plain(double(b.chars) / std::max(typingCPM, 1.0)) + QStringLiteral("分の作業を、") + QStringLiteral("話して約")
        + plain(b.actualSeconds / 60.0) + QStringLiteral("分で完了（推定・タイピング")
        + QString::number(qint64(std::trunc(typingCPM))) + QStringLiteral("文字/分と仮定）");
}

QString speedText(const HistoryStats& stats)
{
    const std::optional<double> cpm = stats.charsPerMinute();
    return cpm ? plain(*cpm) : QStringLiteral("\u2014");
}

std::optional<QString> privacyShareText(const HistoryStats& stats)
{
    const std::optional<double> share = stats.onDeviceRatio();
    if (!share)
        return std::nullopt;
    return QStringLiteral("入力の ") + plain(*share * 100) + QStringLiteral("% はオンデバイス完結（外部送信なし）");
}

QString countsLine(const HistoryStats& stats)
{
    QStringList parts{QStringLiteral("🔒 オンデバイス ") + formatted(stats.onDeviceCount) + QStringLiteral(" 回"),
                      QStringLiteral("☁️ クラウド送信 ") + formatted(stats.cloudCount) + QStringLiteral(" 回")};
    // The third part appears only when there is something to report; otherwise the line has two.
    if (stats.unknownCount > 0)
        parts << QStringLiteral("？ 記録なし ") + formatted(stats.unknownCount) + QStringLiteral(" 回");
    return parts.join(QStringLiteral("\u3000／\u3000"));
}

QString typingSpeedLabel(double typingCPM)
{
    return QStringLiteral("タイピング速度: ") + QString::number(qint64(std::trunc(typingCPM))) + QStringLiteral(" 文字/分");
}

QString engineLabel(const QString& key)
{
    if (key == kOnDeviceEngineRawValue)
        return QStringLiteral("端末内（オンデバイス）");
    if (key == kElevenLabsEngineRawValue)
        return QStringLiteral("Scribe（クラウド）");
    if (key == HistoryStatsEntry::unknownEngine)
        return QStringLiteral("記録なし");
    // An unknown key is shown as it is, so its recordings still get a row.
    return key;
}

QString modeLabel(const QString& key, const CustomModeName& customModeName)
{
    // Built-in modes are tried first; only a key that is none of them is checked for the custom
    // prefix.
    if (const std::optional<FormatMode> mode = FormatModes::fromRaw(key))
        return FormatModes::displayName(*mode);
    static const QString customPrefix = QStringLiteral("custom:");
    if (key.startsWith(customPrefix)) {
        // Calling an empty std::function would throw, so a lookup that was not supplied counts as
        // a name not found. The key "custom:abc" asks for "abc".
        const std::optional<QString> name = customModeName ? customModeName(key.mid(customPrefix.size())) : std::nullopt;
        return name ? *name : QStringLiteral("（削除されたモード）");
    }
    return key;
}

QList<BreakdownItem> engineItems(const HistoryStats& stats)
{
    QList<BreakdownItem> items;
    // The 0 is a placeholder for the share, which needs the total and is filled in by
    // sortedItems().
    for (const auto& [key, count] : stats.engineBreakdown)
        items.append({engineLabel(key), count, 0});
    return sortedItems(std::move(items));
}

QList<BreakdownItem> modeItems(const HistoryStats& stats, const CustomModeName& customModeName)
{
    QList<BreakdownItem> items;
    for (const auto& [key, count] : stats.modeBreakdown)
        items.append({modeLabel(key, customModeName), count, 0});
    return sortedItems(std::move(items));
}

} // namespace veskaro::StatsText
