// SPDX-License-Identifier: MIT
// The dictionary suggestions the user turned down, by key
// (DictionarySuggestion::makeKey), kept in "dismissed-suggestions.json" so
// that the re-dictation suggestions never offer them again.
//
// A forgiving store: it reports nothing, reads a missing or broken file as
// empty, and a failed write only means the key is not remembered. It goes
// through the guarded store all the same: a file that cannot be read is never
// overwritten, and one that cannot be decoded is kept aside before the new
// set replaces it, so dismissing one suggestion never wipes the others.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace veskaro {

class Clock;

class DismissedSuggestions {
public:
    // The standard file in the application-data folder.
    explicit DismissedSuggestions(const Clock& clock);
    DismissedSuggestions(QString fileURL, const Clock& clock);

    [[nodiscard]] static QString filePath();

    [[nodiscard]] QSet<QString> load() const;
    void add(const QString& key) const;
    void addAll(const QStringList& keys) const;

private:
    void save(const QSet<QString>& keys) const;

    QString m_path;
    const Clock* m_clock;
};

} // namespace veskaro
