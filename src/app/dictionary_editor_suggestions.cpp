// SPDX-License-Identifier: MIT
// The dictionary window's suggestions: rules mined from re-dictations in the
// history, offered until the user accepts or dismisses them. The history is
// read and mined off the main thread; the dictionary and the dismissed keys
// as last saved are read here first.
#include "app/dictionary_editor_model.h"

#include "app/background_result.h"
#include "core/history/history_record_loader.h"

namespace veskaro {

SuggestionEngine::Options DictionaryEditorModel::suggestionOptions()
{
    return SuggestionEngine::Options{90.0, 0.45, 0.985, 3, 40, 12, 4};
}

void DictionaryEditorModel::loadSuggestions()
{
    if (m_suggestionsLoading)
        return;
    m_suggestionsLoading = true;
    Q_EMIT suggestionsChanged();
    // The file as last saved, not edits the autosave has yet to write.
    UserDictionary::File dictionary = m_dictionary.load();
    QSet<QString> dismissed = m_dismissedStore.load();
    // Not cancelled when the window closes; its answer then goes nowhere.
    runInBackground(
        this,
        [folder = m_historyFolder, dictionary = std::move(dictionary), dismissed = std::move(dismissed),
         guard = &m_guard] {
            return SuggestionEngine::rerecordSuggestions(HistoryRecordLoader::load(folder), dictionary, dismissed,
                                                         suggestionOptions(), *guard);
        },
        [this](const QList<DictionarySuggestion>& found) {
            m_suggestions = found;
            m_suggestionsLoading = false;
            m_suggestionsLoaded = true;
            Q_EMIT suggestionsChanged();
        });
}

void DictionaryEditorModel::acceptSuggestion(const DictionarySuggestion& suggestion)
{
    const auto* found = std::get_if<DictionarySuggestion::Rule>(&suggestion.kind);
    if (!found)
        return;
    // A copy: the caller may hand in an element of the list this removes from.
    const DictionarySuggestion::Rule rule = *found;
    const QString key = suggestion.key();
    m_suggestions.removeIf([&](const DictionarySuggestion& s) { return s.key() == key; });
    Q_EMIT suggestionsChanged();
    const bool known = std::any_of(m_rules.cbegin(), m_rules.cend(),
                                   [&](const RuleRow& row) { return !row.isRegex && row.pattern == rule.wrong; });
    if (known)
        return;
    const QDateTime now = m_clock.now();
    appendRule(RuleRow{QUuid::createUuid(), rule.wrong, rule.right, false, suggestionComment(now), true, QString(),
                       now});
    m_autosave.flush();
}

void DictionaryEditorModel::dismissSuggestion(const DictionarySuggestion& suggestion)
{
    const QString key = suggestion.key();
    m_dismissedStore.add(key);
    m_suggestions.removeIf([&](const DictionarySuggestion& s) { return s.key() == key; });
    Q_EMIT suggestionsChanged();
}

QString DictionaryEditorModel::suggestionComment(const QDateTime& now)
{
    return QStringLiteral("履歴から ") + now.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString DictionaryEditorModel::evidenceText(const DictionarySuggestion& suggestion)
{
    const QString first = suggestion.firstSeen.toLocalTime().date().toString(QStringLiteral("M/d"));
    const QString last = suggestion.lastSeen.toLocalTime().date().toString(QStringLiteral("M/d"));
    const QString period = first == last ? first : first + QStringLiteral("\u301C") + last;
    return QStringLiteral("言い直しを ") + QString::number(suggestion.occurrences) + QStringLiteral(" 回検出・") + period;
}

void DictionaryEditorModel::rowsChanged()
{
    if (m_suggestionsLoading || !m_suggestionsLoaded)
        return;
    m_suggestionsLoaded = false;
    Q_EMIT suggestionsChanged();
}

void DictionaryEditorModel::resetSuggestions()
{
    m_suggestions.clear();
    m_suggestionsLoaded = false;
    Q_EMIT suggestionsChanged();
}

} // namespace veskaro
