// SPDX-License-Identifier: MIT
#include "app/history/stats_model.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "core/dictionary/stored_json_file.h"
#include "core/dictionary/user_dictionary.h"
#include "core/history/history_folder.h"
#include "core/history/statistics_loader.h"
#include "core/kit/clock.h"
#include "core/platform/user_defaults.h"

namespace veskaro {

StatsModel::StatsModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.defaults && m_services.clock);
    if (!m_services.loadEntries) {
        Q_ASSERT(m_services.regexGuard);
        m_services.loadEntries = [guard = m_services.regexGuard] { return loadStandardEntries(*guard); };
    }
    if (!m_services.runInBackground)
        m_services.runInBackground = [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
    // Unlike the stored value written later, the one read here is used as it
    // stands: a speed written by another version keeps its exact figure.
    m_typingCPM = storedTypingCPM(*m_services.defaults);
}

StatsModel::~StatsModel() = default;

double StatsModel::storedTypingCPM(const UserDefaults& defaults)
{
    const std::optional<double> stored = defaults.doubleValue(typingSpeedKey);
    return stored && *stored > 0 ? *stored : kDefaultTypingCPM;
}

void StatsModel::storeTypingCPM(UserDefaults& defaults, double cpm)
{
    defaults.setDouble(typingSpeedKey, std::clamp(cpm, kMinTypingCPM, kMaxTypingCPM));
}

std::vector<HistoryStatsEntry> StatsModel::loadStandardEntries(RegexGuard& guard)
{
    // Read the file where it stands: opening the dictionary through its store
    // would write the sample dictionary (and its folder) as a side effect.
    QList<UserDictionary::Rule> rules;
    const auto loaded = StoredJSONFile::load<UserDictionary::File>(
        UserDictionary::filePath(), std::function<std::optional<UserDictionary::File>(const QByteArray&)>(&UserDictionary::decode));
    if (loaded && loaded.value())
        rules = loaded.value()->rules;
    return HistoryStatsLoader::loadEntries(rules, guard);
}

void StatsModel::setTypingCPM(double cpm)
{
    if (cpm == m_typingCPM)
        return;
    m_typingCPM = cpm;
    Q_EMIT typingCPMChanged();
}

void StatsModel::load()
{
    const quint64 generation = ++m_generation;
    if (!m_loading) {
        m_loading = true;
        Q_EMIT loadingChanged();
    }
    QPointer<StatsModel> self(this);
    m_services.runInBackground([self, generation, loader = m_services.loadEntries] {
        std::vector<HistoryStatsEntry> entries = loader();
        // Handed to the main thread, where the model is looked up again.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, entries = std::move(entries)]() mutable {
                if (self)
                    self->apply(generation, std::move(entries));
            },
            Qt::QueuedConnection);
    });
}

void StatsModel::apply(quint64 generation, std::vector<HistoryStatsEntry> entries)
{
    // A scan started before the newest one finished late: the newer scan's
    // result (already shown or still to come) describes the folder better.
    if (generation != m_generation)
        return;
    m_entries = std::move(entries);
    reaggregate();
    m_loading = false;
    Q_EMIT loadingChanged();
}

void StatsModel::applyTypingCPM()
{
    storeTypingCPM(*m_services.defaults, m_typingCPM);
    setTypingCPM(storedTypingCPM(*m_services.defaults));
    if (m_stats)
        reaggregate();
}

void StatsModel::reaggregate()
{
    std::unique_ptr<icu::Calendar> calendar;
    if (m_services.calendar) {
        calendar = m_services.calendar();
    } else {
        UErrorCode status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(status));
        if (U_FAILURE(status))
            return;
    }
    m_stats = HistoryStats::aggregate(m_entries, m_typingCPM, m_services.clock->now(), *calendar);
    Q_EMIT statsChanged();
}

} // namespace veskaro
