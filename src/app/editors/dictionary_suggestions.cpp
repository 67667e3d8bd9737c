// SPDX-License-Identifier: MIT
#include "app/editors/dictionary_suggestions.h"

#include "app/controller/background_result.h"
#include "core/history/history_record_loader.h"

namespace veskaro {

// Holds the suggestions that a history scan finds and that the user's choices remove one by one. A
// scan works in the background from what it was given at its start, and its finds replace the
// whole list. Each change goes out as the same signal without arguments, so listeners read the
// list and the flags again.
DictionarySuggestions::DictionarySuggestions(Clock& clock, RegexGuard& guard, QString historyFolder, QObject* parent)
    : QObject(parent), m_guard(guard), m_dismissedStore(clock),
      m_historyFolder(historyFolder.isEmpty() ? UserDictionary::historyDirectory() : std::move(historyFolder))
{
}

SuggestionEngine::Options DictionarySuggestions::options()
{
    // The values fill the fields of Options by position, so a field added or moved there changes
    // what they mean here.
    return SuggestionEngine::Options{90.0, 0.45, 0.985, 3, 40, 12, 4};
}

void DictionarySuggestions::load(UserDictionary::File dictionary)
{
    if (m_loading)
        return;
    m_loading = true;
    Q_EMIT changed();
    // Read here, before the job starts, and moved into it, so the worker never touches the store.
    QSet<QString> dismissed = m_dismissedStore.load();
    // Not cancelled when the window closes; its answer then goes nowhere.
    runInBackground(
        this,
        [folder = m_historyFolder, dictionary = std::move(dictionary), dismissed = std::move(dismissed),
         guard = &m_guard] {
            // The job holds the guard by pointer, so the guard must outlive the scan even when
            // this object is gone.
            return SuggestionEngine::rerecordSuggestions(HistoryRecordLoader::load(folder), dictionary, dismissed,
                                                         options(), *guard);
        },
        [this](const QList<DictionarySuggestion>& found) {
            m_suggestions = found;
            m_loading = false;
            m_loaded = true;
            Q_EMIT changed();
        });
}

std::optional<DictionarySuggestion::Rule> DictionarySuggestions::take(const DictionarySuggestion& suggestion)
{
    const auto* found = std::get_if<DictionarySuggestion::Rule>(&suggestion.kind);
    if (!found)
        return std::nullopt;
    // A copy: the caller may hand in an element of the list this removes from.
    const DictionarySuggestion::Rule rule = *found;
    const QString key = suggestion.key();
    m_suggestions.removeIf([&](const DictionarySuggestion& s) { return s.key() == key; });
    Q_EMIT changed();
    return rule;
}

void DictionarySuggestions::dismiss(const DictionarySuggestion& suggestion)
{
    // Taken before the removal, since `suggestion` may itself be an element of the list being
    // shortened.
    const QString key = suggestion.key();
    m_dismissedStore.add(key);
    m_suggestions.removeIf([&](const DictionarySuggestion& s) { return s.key() == key; });
    Q_EMIT changed();
}

QString DictionarySuggestions::comment(const QDateTime& now)
{
    // The day is the local one: 2025-05-31 20:00 UTC gives 2025-06-01 in Tokyo.
    return QStringLiteral("履歴から ") + now.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString DictionarySuggestions::evidenceText(const DictionarySuggestion& suggestion)
{
    const QString first = suggestion.firstSeen.toLocalTime().date().toString(QStringLiteral("M/d"));
    const QString last = suggestion.lastSeen.toLocalTime().date().toString(QStringLiteral("M/d"));
    // Sightings that all fall on May 1 give just 5/1.
    const QString period = first == last ? first : first + QStringLiteral("\u301C") + last;
    return QStringLiteral("言い直しを ") + QString::number(suggestion.occurrences) + QStringLiteral(" 回検出・") + period;
}

void DictionarySuggestions::markStale()
{
    if (m_loading || !m_loaded)
        return;
    // The list itself stays on show; only reset empties it.
    m_loaded = false;
    Q_EMIT changed();
}

void DictionarySuggestions::reset()
{
    m_suggestions.clear();
    m_loaded = false;
    Q_EMIT changed();
}

} // namespace veskaro
