// SPDX-License-Identifier: MIT
// The dictionary window's suggestions: rules mined from re-dictations in the
// history, offered until the user accepts or dismisses them. The history is
// read and mined off the main thread; a dismissed suggestion is never offered
// again. What an accepted rule becomes is the editor model's.
#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "core/dictionary/user_dictionary.h"
#include "core/kit/clock.h"
#include "core/learning/dismissed_suggestions.h"
#include "core/learning/suggestion_engine.h"

namespace veskaro {

class RegexGuard;

class DictionarySuggestions final : public QObject {
    Q_OBJECT
public:
    // `guard`: the one the dictation's rules run under. `historyFolder`: the
    // history a scan reads; the program's when empty.
    DictionarySuggestions(Clock& clock, RegexGuard& guard, QString historyFolder = {}, QObject* parent = nullptr);

    // The tuning every scan uses.
    [[nodiscard]] static SuggestionEngine::Options options();
    // Starts a scan of the history against `dictionary` (the file as last
    // saved); nothing while one runs.
    void load(UserDictionary::File dictionary);
    // Takes a suggestion off the list; the rule it proposes, nothing for a
    // hint (which stays on the list).
    std::optional<DictionarySuggestion::Rule> take(const DictionarySuggestion& suggestion);
    // Never offered again.
    void dismiss(const DictionarySuggestion& suggestion);
    [[nodiscard]] const QList<DictionarySuggestion>& list() const { return m_suggestions; }
    [[nodiscard]] bool loading() const { return m_loading; }
    // A scan ended and since then neither a reload nor a row change happened.
    [[nodiscard]] bool loaded() const { return m_loaded; }
    // The rows changed: the list may offer what is now in the dictionary.
    void markStale();
    // The rows were reloaded: nothing is offered until the next scan.
    void reset();
    // "履歴から 2025-06-01": the memo of an accepted suggestion.
    [[nodiscard]] static QString comment(const QDateTime& now);
    // "言い直しを 3 回検出・5/1〜5/3"
    [[nodiscard]] static QString evidenceText(const DictionarySuggestion& suggestion);

Q_SIGNALS:
    void changed();

private:
    RegexGuard& m_guard;
    QList<DictionarySuggestion> m_suggestions;
    bool m_loading = false;
    bool m_loaded = false;
    DismissedSuggestions m_dismissedStore;
    QString m_historyFolder;
};

} // namespace veskaro
