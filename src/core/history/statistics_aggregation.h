// SPDX-License-Identifier: MIT
// Usage statistics folded from the dictations of the history: for today, this
// week, this month and all time the dictations, characters, words, seconds
// spoken and seconds saved against typing; the streak of active days; rule
// hits, snippets, privacy counts and per-engine and per-mode counts; and the
// measured speaking rate. Pure computation: the caller passes the entries,
// the typing speed, the time and the calendar (its time zone and first day of
// the week define the periods).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QDateTime>
#include <QString>

#include <unicode/calendar.h>

#include "core/history/history_privacy.h"


namespace veskaro {

// One dictation as the statistics see it.
struct HistoryStatsEntry {
    static inline const QString unknownEngine = QStringLiteral("(unknown)");

    QDateTime date;
    qint64 chars = 0;  // user-perceived characters of the final text
    qint64 words = 0;
    std::optional<double> speechSeconds; // absent without a readable recording
    HistoryPrivacy privacy;
    qint64 ruleHits = 0;
    QString mode;
    bool isSnippet = false;
    QString engine;

    bool operator==(const HistoryStatsEntry&) const = default;
};

struct HistoryStats {
    struct Bucket {
        qint64 count = 0;
        qint64 chars = 0;
        qint64 words = 0;
        double actualSeconds = 0;
        double timeSavedSeconds = 0;
        bool operator==(const Bucket&) const = default;
    };

    Bucket today;
    Bucket week;
    Bucket month;
    Bucket all;
    qint64 streakDays = 0;
    qint64 ruleHits = 0;
    qint64 snippetInsertions = 0;
    qint64 onDeviceCount = 0;
    qint64 cloudCount = 0;
    qint64 unknownCount = 0;
    std::map<QString, qint64> engineBreakdown; // snippets included
    std::map<QString, qint64> modeBreakdown;   // snippets excluded
    qint64 measuredChars = 0;
    double measuredSeconds = 0;

    bool operator==(const HistoryStats&) const = default;

    // Characters per minute over the dictations with a recording length.
    [[nodiscard]] std::optional<double> charsPerMinute() const;
    // Share of dictations that stayed on the device, 0 to 1.
    [[nodiscard]] std::optional<double> onDeviceRatio() const;

    // Without a measured rate, speech is taken to run at this many characters
    // per second.
    static constexpr double kDefaultCharsPerSecond = 6.0;

    [[nodiscard]] static HistoryStats aggregate(const std::vector<HistoryStatsEntry>& entries,
                                                double typingCharsPerMinute, const QDateTime& now,
                                                const icu::Calendar& calendar);
    // Consecutive active days ending today, or yesterday when nothing has been
    // dictated today yet. Days are start-of-day instants in ms since the epoch,
    // as startOfDay() gives them.
    [[nodiscard]] static qint64 streak(const std::set<qint64>& activeDays, qint64 today,
                                       const icu::Calendar& calendar);
    // The start of the day that holds `t`, in ms since the epoch.
    [[nodiscard]] static qint64 startOfDay(qint64 t, const icu::Calendar& calendar);
};

} // namespace veskaro
