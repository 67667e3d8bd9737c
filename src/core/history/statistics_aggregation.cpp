// SPDX-License-Identifier: MIT
#include "core/history/statistics_aggregation.h"

#include <cmath>
#include <memory>

#include <unicode/calendar.h>

namespace veskaro {

namespace {

// A private copy of the caller's calendar for the day, week and month sums.
class Days {
public:
    explicit Days(const icu::Calendar& calendar) : m_cal(calendar.clone())
    {
        // Where the clocks go back over midnight, 00:00 happens twice and the
        // day begins at the first one; ICU would take the second.
        if (m_cal)
            m_cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    }

    // clone() may return null, and the other methods dereference the calendar unchecked, so
    // callers ask this first.
    bool valid() const { return m_cal != nullptr; }

    std::optional<qint64> startOfDay(qint64 t)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_cal->setTime(UDate(t), status);
        m_cal->set(UCAL_HOUR_OF_DAY, 0);
        m_cal->set(UCAL_MINUTE, 0);
        m_cal->set(UCAL_SECOND, 0);
        m_cal->set(UCAL_MILLISECOND, 0);
        // The fields set above are turned into an instant only here. ICU calls do nothing once the
        // status holds a failure, so the single check below also covers setTime().
        const UDate start = m_cal->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return qint64(start);
    }

    // The start of the day `days` away from the day that starts at `dayStart`.
    std::optional<qint64> addDays(qint64 dayStart, int days)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_cal->setTime(UDate(dayStart), status);
        m_cal->add(UCAL_DATE, days, status);
        const UDate moved = m_cal->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        // Where a day begins after midnight (a daylight-saving change at
        // 00:00), the same wall time a day away is not that day's start.
        return startOfDay(qint64(moved));
    }

    std::optional<qint64> startOfWeek(qint64 dayStart)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_cal->setTime(UDate(dayStart), status);
        const int weekday = m_cal->get(UCAL_DAY_OF_WEEK, status);
        const int first = m_cal->getFirstDayOfWeek(status);
        if (U_FAILURE(status))
            return std::nullopt;
        // Adding 7 keeps the remainder from going negative. ICU numbers Sunday 1 and Monday 2, so
        // with weeks starting on Monday a Sunday gives (1 - 2 + 7) % 7 = 6 days back, and a Monday
        // gives 0.
        return addDays(dayStart, -((weekday - first + 7) % 7));
    }

    std::optional<qint64> startOfMonth(qint64 dayStart, int monthsAhead)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_cal->setTime(UDate(dayStart), status);
        // Moving to day 1 first means the month step never meets a day the target month lacks: 31
        // January becomes 1 January, then 1 February.
        m_cal->set(UCAL_DATE, 1);
        if (monthsAhead != 0)
            m_cal->add(UCAL_MONTH, monthsAhead, status);
        const UDate t = m_cal->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return startOfDay(qint64(t));
    }

private:
    std::unique_ptr<icu::Calendar> m_cal;
};

struct Period {
    std::optional<std::pair<qint64, qint64>> range; // both ends included
    bool contains(qint64 t) const { return range && range->first <= t && t <= range->second; }
};

// If either bound could not be computed the range stays absent, contains() is false for every
// instant, and that period's bucket remains at zero.
Period period(std::optional<qint64> start, std::optional<qint64> end)
{
    if (!start || !end)
        return {};
    return {std::make_pair(*start, *end)};
}

void add(HistoryStats::Bucket& bucket, const HistoryStatsEntry& e, double actual, double saved)
{
    bucket.count += 1;
    bucket.chars += e.chars;
    bucket.words += e.words;
    bucket.actualSeconds += actual;
    bucket.timeSavedSeconds += saved;
}

} // namespace

std::optional<double> HistoryStats::charsPerMinute() const
{
    // Written as a negation so that NaN also gives no rate. 450 characters in 90 seconds give 450
    // / 1.5 = 300 per minute.
    if (!(measuredSeconds > 0))
        return std::nullopt;
    return double(measuredChars) / (measuredSeconds / 60.0);
}

std::optional<double> HistoryStats::onDeviceRatio() const
{
    // Dictations of unknown privacy stay in the total and so lower the share: 3 on the device, 1
    // cloud and 1 unknown give 0.6.
    const qint64 total = onDeviceCount + cloudCount + unknownCount;
    if (total < 1)
        return std::nullopt;
    return double(onDeviceCount) / double(total);
}

qint64 HistoryStats::startOfDay(qint64 t, const icu::Calendar& calendar)
{
    Days days(calendar);
    // Falls back to `t` itself when the calendar cannot be cloned or the computation fails, so the
    // result is then not a day start.
    return days.valid() ? days.startOfDay(t).value_or(t) : t;
}

qint64 HistoryStats::streak(const std::set<qint64>& activeDays, qint64 today, const icu::Calendar& calendar)
{
    if (activeDays.empty())
        return 0;
    Days days(calendar);
    if (!days.valid())
        return 0;
    std::optional<qint64> day = today;
    // Days are matched by exact milliseconds, so `today` and the set must both come from
    // startOfDay() with an equivalent calendar. A day without dictations yet does not break the
    // streak: if only yesterday and the day before are active, counting starts at yesterday and
    // gives 2.
    if (!activeDays.contains(today)) {
        day = days.addDays(today, -1);
        if (!day || !activeDays.contains(*day))
            return 0;
    }
    qint64 count = 0;
    while (day && activeDays.contains(*day)) {
        ++count;
        day = days.addDays(*day, -1);
    }
    return count;
}

HistoryStats HistoryStats::aggregate(const std::vector<HistoryStatsEntry>& entries, double typingCharsPerMinute,
                                     const QDateTime& now, const icu::Calendar& calendar)
{
    HistoryStats stats;
    // A separate first pass, because the second one needs the finished speaking rate to estimate
    // the length of dictations without one. Snippets, empty texts and lengths that are not
    // positive stay out of the rate.
    for (const HistoryStatsEntry& e : entries) {
        if (!e.isSnippet && e.chars >= 1 && e.speechSeconds && *e.speechSeconds > 0) {
            stats.measuredChars += e.chars;
            stats.measuredSeconds += *e.speechSeconds;
        }
    }
    const double charsPerSecond = stats.measuredSeconds > 0 ? double(stats.measuredChars) / stats.measuredSeconds
                                                            : kDefaultCharsPerSecond;
    // NaN fails every comparison, so it lands on the floor too.
    const double typingSpeed = typingCharsPerMinute >= 1.0 ? typingCharsPerMinute : 1.0;

    Days days(calendar);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    std::optional<qint64> todayStart;
    Period today, week, month;
    // Without a usable calendar or current time the three periods stay empty and the streak is 0,
    // but the all-time figures are still summed.
    if (days.valid() && now.isValid()) {
        todayStart = days.startOfDay(nowMs);
        if (todayStart) {
            today = period(todayStart, days.addDays(*todayStart, 1));
            const std::optional<qint64> weekStart = days.startOfWeek(*todayStart);
            week = period(weekStart, weekStart ? days.addDays(*weekStart, 7) : std::nullopt);
            month = period(days.startOfMonth(*todayStart, 0), days.startOfMonth(*todayStart, 1));
        }
    }

    std::set<qint64> activeDays;
    for (const HistoryStatsEntry& e : entries) {
        stats.engineBreakdown[e.engine] += 1;
        stats.ruleHits += e.ruleHits;
        switch (e.privacy.kind()) {
        case HistoryPrivacy::Kind::OnDevice:
            ++stats.onDeviceCount;
            break;
        case HistoryPrivacy::Kind::Unknown:
            ++stats.unknownCount;
            break;
        case HistoryPrivacy::Kind::Cloud:
            ++stats.cloudCount;
            break;
        }
        const bool dated = e.date.isValid();
        const qint64 t = dated ? e.date.toMSecsSinceEpoch() : 0;
        // Done before snippets are skipped below, so a day with nothing but snippets still counts
        // towards the streak.
        if (dated && days.valid())
            if (const std::optional<qint64> day = days.startOfDay(t))
                activeDays.insert(*day);
        // Snippets have already been counted in the engine, rule hit and privacy figures. From
        // here on they would enter the modes and buckets, which leave them out.
        if (e.isSnippet) {
            ++stats.snippetInsertions;
            continue;
        }
        stats.modeBreakdown[e.mode] += 1;
        // A missing length is estimated from the speaking rate. At the default 6 characters per
        // second, 120 characters take 20 seconds; typed at 60 per minute they would take 120
        // seconds, so 100 are saved.
        const double actual = e.speechSeconds ? *e.speechSeconds : double(e.chars) / charsPerSecond;
        double saved = double(e.chars) / typingSpeed * 60.0 - actual;
        // Speech slower than typing counts as nothing saved instead of reducing the sum, and the
        // negated test catches NaN as well.
        if (!(saved >= 0))
            saved = 0;
        add(stats.all, e, actual, saved);
        // An undated entry counts towards the all-time bucket only. Its `t` is a placeholder 0
        // that must not be compared with the periods.
        if (!dated)
            continue;
        if (today.contains(t))
            add(stats.today, e, actual, saved);
        if (week.contains(t))
            add(stats.week, e, actual, saved);
        if (month.contains(t))
            add(stats.month, e, actual, saved);
    }
    stats.streakDays = todayStart ? streak(activeDays, *todayStart, calendar) : 0;
    return stats;
}

} // namespace veskaro
