// SPDX-License-Identifier: MIT
#include "core/history/history_retention.h"

#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "core/history/failure_note.h"
#include "core/history/history_folder.h"
#include "core/platform/user_defaults.h"

namespace veskaro::HistoryRetentionPolicy {

namespace {

constexpr qint64 kSecondsPerDay = 86'400;

bool isValidSetting(qint64 v)
{
    return v == audioOnly30 || v == 7 || v == 30;
}

} // namespace

QList<Choice> choices()
{
    return {
        {audioOnly30, QStringLiteral("音声は30日・文字はずっと")},
        {7, QStringLiteral("7日（音声も文字も）")},
        {30, QStringLiteral("30日（音声も文字も）")},
    };
}

qint64 resolve(std::optional<qint64> saved)
{
    return saved && (*saved == 7 || *saved == 30) ? *saved : audioOnly30;
}

qint64 establish(UserDefaults& defaults, const QDateTime& now, bool wipeHistoryOnMigration)
{
    // Only an integer counts: the same number stored as text or a double is
    // not the setting the user picked.
    const std::optional<UserDefaults::Value> stored = defaults.value(settingKey);
    if (stored) {
        if (const qint64* v = std::get_if<qint64>(&*stored); v && isValidSetting(*v))
            return *v;
    }
    defaults.setValue(autoAppliedAtKey, UserDefaults::Value(now));
    if (wipeHistoryOnMigration)
        defaults.setValue(wipePendingKey, UserDefaults::Value(true));
    defaults.setValue(settingKey, UserDefaults::Value(audioOnly30));
    return audioOnly30;
}

std::optional<Plan> plan(qint64 setting, const std::optional<QDateTime>& autoAppliedAt)
{
    // The most negative integer has no negation: it keeps everything, like 0.
    if (setting == 0 || setting == std::numeric_limits<qint64>::min())
        return std::nullopt;
    Plan p;
    if (setting < 0) {
        p.days = -setting;
        p.extensions = {QStringLiteral("wav"), HistoryFailureNote::kExtension};
    } else {
        p.days = setting;
        p.extensions = {QStringLiteral("wav"), QStringLiteral("txt"), HistoryFailureNote::kExtension};
    }
    p.keepingFilesModifiedBefore = autoAppliedAt;
    return p;
}

QStringList filesToDelete(const std::vector<Candidate>& candidates, qint64 setting,
                          const std::optional<QDateTime>& autoAppliedAt, const QDateTime& now)
{
    const std::optional<Plan> p = plan(setting, autoAppliedAt);
    if (!p)
        return {};
    // A period reaching back before the representable past deletes nothing,
    // instead of wrapping round into the future and deleting everything.
    const qint64 nowMs = now.toMSecsSinceEpoch();
    qint64 spanMs = 0;
    if (__builtin_mul_overflow(p->days, kSecondsPerDay * 1000, &spanMs))
        return {};
    qint64 cutOffMs = 0;
    if (__builtin_sub_overflow(nowMs, spanMs, &cutOffMs))
        return {};
    QStringList names;
    for (const Candidate& c : candidates) {
        if (!p->extensions.contains(HistoryFolder::lowerExtension(c.name)))
            continue;
        const qint64 modified = c.modifiedAt.toMSecsSinceEpoch();
        if (p->keepingFilesModifiedBefore && modified < p->keepingFilesModifiedBefore->toMSecsSinceEpoch())
            continue;
        if (modified < cutOffMs)
            names << c.name;
    }
    return names;
}

Listing listCandidates(const QString& folder)
{
    Listing listing;
    const auto items = HistoryFolder::list(folder);
    if (!items)
        return listing;
    for (const HistoryFolder::Item& item : *items) {
        listing.names << item.name;
        if (item.isRegularFile && item.modifiedAt)
            listing.candidates.push_back({item.name, *item.modifiedAt});
    }
    return listing;
}

QStringList remove(const QSet<QString>& names, const QString& folder, const QStringList& listed)
{
    QStringList removed;
    if (names.isEmpty())
        return removed;
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return removed;
    for (const QString& name : listed) {
        // unlinkat removes the name itself: a symbolic link is never followed,
        // and a folder is never removed.
        if (names.contains(name) && ::unlinkat(dir, QFile::encodeName(name).constData(), 0) == 0)
            removed << name;
    }
    ::close(dir);
    return removed;
}

QStringList cleanUp(const QString& folder, qint64 setting, const std::optional<QDateTime>& autoAppliedAt,
                    const QDateTime& now)
{
    const Listing listing = listCandidates(folder);
    const QStringList doomed = filesToDelete(listing.candidates, setting, autoAppliedAt, now);
    return remove(QSet<QString>(doomed.begin(), doomed.end()), folder, listing.names);
}

QStringList filesToWipe(const std::vector<Candidate>& candidates, const QDateTime& before)
{
    QStringList names;
    const qint64 beforeMs = before.toMSecsSinceEpoch();
    for (const Candidate& c : candidates) {
        const QString ext = HistoryFolder::lowerExtension(c.name);
        if ((ext == QStringLiteral("wav") || ext == QStringLiteral("txt") || ext == HistoryFailureNote::kExtension)
            && c.modifiedAt.toMSecsSinceEpoch() < beforeMs)
            names << c.name;
    }
    return names;
}

QStringList wipe(const QString& folder, const QDateTime& modifiedBefore)
{
    const Listing listing = listCandidates(folder);
    const QStringList doomed = filesToWipe(listing.candidates, modifiedBefore);
    return remove(QSet<QString>(doomed.begin(), doomed.end()), folder, listing.names);
}

} // namespace veskaro::HistoryRetentionPolicy
