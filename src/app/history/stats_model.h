// SPDX-License-Identifier: MIT
// The statistics window's state: the usage statistics of the history folder,
// whether a scan runs, and the user's assumed typing speed (the setting
// "statsTypingCharsPerMinute"). Lives on the main thread. The dictionary's
// rules and the history are read in one background job that creates nothing;
// of overlapping scans only the newest one's result is applied, and a model
// destroyed during a scan drops it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include <unicode/calendar.h>

#include "core/history/statistics_aggregation.h"

namespace veskaro {

class Clock;
class RegexGuard;
class UserDefaults;

class StatsModel : public QObject {
    Q_OBJECT
public:
    static inline const QString typingSpeedKey = QStringLiteral("statsTypingCharsPerMinute");
    static constexpr double kDefaultTypingCPM = 80;
    static constexpr double kMinTypingCPM = 20;
    static constexpr double kMaxTypingCPM = 400;

    using BackgroundRunner = std::function<void(std::function<void()>)>;
    using EntryLoader = std::function<std::vector<HistoryStatsEntry>()>;

    struct Services {
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        // Runs off the main thread: the dictionary's rules and the history
        // scan. Empty: the standard dictionary file and history folder.
        EntryLoader loadEntries;
        // Runs the dictionary's rules for the standard loader: the run's one.
        RegexGuard* regexGuard = nullptr;
        BackgroundRunner runInBackground; // empty: the global thread pool
        // The user's calendar (locale, time zone, first weekday); empty: ICU's default.
        std::function<std::unique_ptr<icu::Calendar>()> calendar;
    };

    explicit StatsModel(Services services, QObject* parent = nullptr);
    ~StatsModel() override;

    [[nodiscard]] const std::optional<HistoryStats>& stats() const { return m_stats; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] double typingCPM() const { return m_typingCPM; }
    void setTypingCPM(double cpm);

    // Rescans the history; the result arrives later on the main thread.
    void load();
    // Stores the current typing speed (clamped) and re-aggregates the kept entries.
    void applyTypingCPM();

    // The stored speed as every reader reads it: a value above 0, else 80.
    [[nodiscard]] static double storedTypingCPM(const UserDefaults& defaults);
    // Writes a speed clamped to 20…400.
    static void storeTypingCPM(UserDefaults& defaults, double cpm);

    // Reads the dictionary file's rules without creating or repairing
    // anything; a missing or undecodable file gives none.
    [[nodiscard]] static std::vector<HistoryStatsEntry> loadStandardEntries(RegexGuard& guard);

Q_SIGNALS:
    void statsChanged();
    void loadingChanged();
    void typingCPMChanged();

private:
    void apply(quint64 generation, std::vector<HistoryStatsEntry> entries);
    void reaggregate();

    Services m_services;
    std::optional<HistoryStats> m_stats;
    bool m_loading = false;
    double m_typingCPM = kDefaultTypingCPM;
    std::vector<HistoryStatsEntry> m_entries;
    quint64 m_generation = 0;
};

} // namespace veskaro
