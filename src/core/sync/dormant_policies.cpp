// SPDX-License-Identifier: MIT
#include "core/sync/dormant_policies.h"

#include <algorithm>
#include <cmath>

#include "core/kit/text.h"

namespace veskaro {

// Pure decisions over values the caller passes in; nothing here keeps state between calls. The
// review check is a chain of refusals, and a version that was already asked about is refused until
// the version string changes. For slow formatting the caller holds a window of durations:
// recording() turns a span into seconds and returns the next window, and notice() reads that
// window through isSlow() and typicalSeconds() to build a sentence or nothing.
bool ReviewRequestPolicy::shouldAsk(const Input& input)
{
    if (input.isBusy)
        return false;
    if (input.dictations < minimumDictations)
        return false;
    if (input.daysSinceFirstLaunch < minimumDaysSinceFirstLaunch)
        return false;
    if (!input.lastAskedVersion)
        return true;
    return *input.lastAskedVersion != input.currentVersion;
}

namespace SlowFormatWatch {

namespace {
Window lastFive(const Window& w)
{
    return w.size() > windowSize ? w.mid(w.size() - windowSize) : w;
}
} // namespace

Window appending(const Window& window, double seconds)
{
    // NaN fails both comparisons and is refused with the out-of-range values.
    if (!(seconds >= 0.0 && seconds <= maxPlausibleSeconds))
        return window;
    Window next = window;
    next.append(seconds);
    return lastFive(next);
}

Window recording(const std::optional<FinishBreakdown::FormatSpan>& span, bool isMeasurement, const Window& window)
{
    if (isMeasurement || !span)
        return window;
    // A span that ends before it starts gives a negative number here, which appending() refuses,
    // leaving the window as it was.
    return appending(window, span->started.msecsTo(span->ended) / 1000.0);
}

bool isSlow(const Window& window)
{
    const Window w = lastFive(window);
    // Fewer than five rounds never count as slow, even if each one was.
    if (w.size() != windowSize)
        return false;
    // Durations 6, 2, 5, 1, 7 hold three values at or above 5.0, so the window is slow; the slow
    // rounds need not be consecutive.
    return std::count_if(w.begin(), w.end(), [](double s) { return s >= slowSeconds; }) >= slowRounds;
}

std::optional<int> typicalSeconds(const Window& window)
{
    // Sorting works on this copy, because the caller's window must stay oldest first.
    Window w = lastFive(window);
    if (w.isEmpty())
        return std::nullopt;
    std::sort(w.begin(), w.end());
    const qsizetype n = w.size();
    // An even count averages the middle pair: 2, 4, 5, 9 gives 4.5, which rounds to 5.
    const double median = n % 2 ? w[n / 2] : (w[n / 2 - 1] + w[n / 2]) / 2.0;
    // The caller's window need not have come through appending(), so the range is checked again
    // before the conversion to int.
    if (!(median >= 0.0 && median <= maxPlausibleSeconds))
        return std::nullopt;
    return int(text::roundHalfAwayFromZero(median));
}

std::optional<QString> notice(const Window& recent, bool formattingEnabled, bool cloudFormattingAvailable)
{
    if (!formattingEnabled || !isSlow(recent))
        return std::nullopt;
    const auto typical = typicalSeconds(recent);
    if (!typical)
        return std::nullopt;
    QString text = QStringLiteral("直近の整形は、1回あたり約 ") + QString::number(*typical) +
                   QStringLiteral(" 秒かかっています。");
    text += cloudFormattingAvailable
                ? QStringLiteral("「AI整形」を切るか、上級設定の「整形エンジン」を変えると短くなります。")
                : QStringLiteral("「AI整形」を切ると、待ち時間はほとんどなくなります。");
    return text;
}

} // namespace SlowFormatWatch

} // namespace veskaro
