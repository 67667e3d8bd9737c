// SPDX-License-Identifier: MIT
#include "app/tray/stats_teaser.h"

#include <QLocale>
#include <QPointer>

#include <unicode/calendar.h>

#include "app/history/stats_model.h"
#include "core/dictionary/compiled_dictionary.h"
#include "core/history/statistics_aggregation.h"
#include "core/history/statistics_loader.h"
#include "core/kit/text.h"

namespace veskaro {

using namespace std::chrono_literals;

StatsTeaser::StatsTeaser(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {}

void StatsTeaser::refresh()
{
    if (!m_refresh) {
        QPointer<StatsTeaser> self(this);
        auto apply = [self](std::optional<QString> teaser) {
            if (!self)
                return;
            self->m_text = std::move(teaser);
            Q_EMIT self->changed();
        };
        auto executor = m_services.executor ? m_services.executor : Refresh::defaultExecutor();
        m_refresh = std::make_unique<Refresh>(*m_services.clock, 30s, apply, std::move(executor));
    }
    const std::shared_ptr<const CompiledDictionary> rules = m_services.dictionary();
    // The saved time is measured against the user's own typing speed, as the statistics window does.
    const double typingSpeed = StatsModel::storedTypingCPM(*m_services.defaults);
    const QString folder = m_services.historyFolder;
    const QDateTime now = m_services.clock->now();
    m_refresh->request([rules, typingSpeed, folder, now]() -> std::optional<QString> {
        const auto entries = HistoryStatsLoader::loadEntries(folder, [&rules](const QString& text) -> qint64 {
            return rules->matchCount(text);
        });
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
        if (U_FAILURE(status))
            return std::nullopt;
        return teaserText(HistoryStats::aggregate(entries, typingSpeed, now, *calendar));
    });
}

std::optional<QString> StatsTeaser::teaserText(const HistoryStats& stats)
{
    const bool thisMonth = stats.month.count >= 1;
    const HistoryStats::Bucket& bucket = thisMonth ? stats.month : stats.all;
    const QString prefix = thisMonth ? QStringLiteral("今月") : QStringLiteral("累計");
    if (bucket.chars < 1)
        return std::nullopt;
    const QString count = QLocale().toString(bucket.chars);
    const double minutes = text::roundHalfAwayFromZero(bucket.timeSavedSeconds / 60.0);
    if (minutes < 1)
        return prefix + QLatin1Char(' ') + count + QStringLiteral("字を音声入力");
    return prefix + QLatin1Char(' ') + count + QStringLiteral("字・約") + QString::number(qint64(minutes)) +
           QStringLiteral("分節約");
}

} // namespace veskaro
