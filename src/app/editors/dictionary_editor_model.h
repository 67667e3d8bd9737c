// SPDX-License-Identifier: MIT
// The model behind the dictionary window: the user dictionary as two
// editable lists (replacement rules and reading-hint words), saved by the
// shared autosave, with update times that move only when a row's content
// changes, three display orders that never change the stored order, and a
// revert to the file as it was when the window last loaded it.
//
// Opening the window reads the file and writes nothing. While it is open,
// other writers (the correction learner, an import, a sync merge, another
// window) keep their entries: a change of the dictionary announced by anyone
// else reloads the lists when nothing is pending, and is merged into them
// when the user has unsaved edits; an import first gets those edits written.
// A change nobody announced (the file edited by hand, written by another
// program) is never written over either (EditorFile): with nothing pending
// the lists are read again, with edits pending the other file is kept
// beside them. Saves of the snippets or the custom modes leave the lists alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include "app/editors/dictionary_suggestions.h"
#include "app/editors/editor_autosave.h"
#include "app/editors/editor_file.h"
#include "core/dictionary/entry_recency.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"

namespace veskaro {

enum class EditorSortOrder { OldestFirst, NewestFirst, Kana };

// Where the dictionary editor's readings and suggestions come from: MeCab's
// shared reader and the program's history folder, unless given.
struct DictionaryEditorSources {
    // Called on a worker thread, so it must not touch the model.
    using ReadingLookup = std::function<std::optional<QString>(const QString& word)>;
    ReadingLookup readingLookup{};
    QString historyFolder{};
};

class DictionaryEditorModel final : public QObject {
    Q_OBJECT
public:
    struct RuleRow {
        QUuid id;
        QString pattern;
        QString replacement;
        bool isRegex = false;
        std::optional<QString> comment;
        bool enabled = true;
        QString group;
        std::optional<QDateTime> updatedAt;

        [[nodiscard]] EntryRecency::RuleContent recency() const
        {
            return {pattern, replacement, isRegex, comment, group};
        }
        // The update time is not part of a row's identity as an edit.
        bool operator==(const RuleRow& o) const
        {
            return id == o.id && pattern == o.pattern && replacement == o.replacement && isRegex == o.isRegex &&
                   comment == o.comment && enabled == o.enabled && group == o.group;
        }
    };

    struct WordRow {
        QUuid id;
        QString word;
        QString reading;
        std::optional<QDateTime> updatedAt;

        [[nodiscard]] EntryRecency::HintContent recency() const { return {word, reading}; }
        bool operator==(const WordRow& o) const { return id == o.id && word == o.word && reading == o.reading; }
    };

    using ReadingLookup = DictionaryEditorSources::ReadingLookup;
    using Sources = DictionaryEditorSources;

    // `guard` is the one the dictation's rules run under, so that a rule's
    // warning here says what a dictation will do with it.
    DictionaryEditorModel(Clock& clock, UserDictionary dictionary, RegexGuard& guard, Sources sources = {},
                          QObject* parent = nullptr);
    ~DictionaryEditorModel() override;

    // Replaces both lists from the file; writes nothing.
    void load();
    // Writes pending edits at once (the window closes, an import is coming).
    void flush();
    // Reads the file again when another writer changed it without a word and
    // nothing is pending (the window comes to the front); with edits pending
    // the next write keeps that writer's file beside them.
    void followChangeBehind();
    // Why the lists are empty (the file cannot be read) or where a copy of
    // the file was kept; nothing while all is well.
    [[nodiscard]] std::optional<QString> fileNote() const { return m_file.note(); }
    [[nodiscard]] bool fileNoteIsWarning() const { return m_file.noteIsWarning(); }
    // Writes back the file as the latest load read it, byte for byte (a
    // broken one stays broken), then reloads; writes nothing when nothing
    // was written since. When it cannot be written back, the rows and the
    // snapshot stay as they are.
    void revert();
    // The delayed save writes the file on a worker thread (the window's
    // choice: a 10,000-rule file must not stall typing); a flush still
    // writes at once. `runner` starts the work (the thread pool by default).
    void writeInBackground(EditorAutosave::Runner runner = {});

    [[nodiscard]] const QList<RuleRow>& rules() const { return m_rules; }
    [[nodiscard]] const QList<WordRow>& words() const { return m_words; }
    [[nodiscard]] const RuleRow* rule(const QUuid& id) const;
    [[nodiscard]] const WordRow* word(const QUuid& id) const;

    // Edits from the window; each real change schedules a save.
    void setRules(QList<RuleRow> rules);
    void setWords(QList<WordRow> words);
    void updateRule(const RuleRow& row);
    void updateWord(const WordRow& row);
    void appendRule(RuleRow row);
    void appendWord(WordRow row);
    void removeRule(const QUuid& id);
    void removeWord(const QUuid& id);

    // A new row as the add forms make it: fresh id, stamped now, trimmed.
    [[nodiscard]] RuleRow newRule(const QString& pattern, const QString& replacement, bool isRegex) const;
    [[nodiscard]] WordRow newWord(const QString& word, const QString& reading) const;

    [[nodiscard]] EditorAutosave& autosave() { return m_autosave; }
    [[nodiscard]] const EditorAutosave& autosave() const { return m_autosave; }
    [[nodiscard]] const std::optional<UserDictionary::File>& snapshot() const { return m_snapshot; }

    // --- Display order (never the stored order) ---
    [[nodiscard]] EditorSortOrder ruleSort() const { return m_ruleSort; }
    [[nodiscard]] EditorSortOrder wordSort() const { return m_wordSort; }
    void setRuleSort(EditorSortOrder order);
    void setWordSort(EditorSortOrder order);
    // Newest first as of now, for both lists; rows edited later keep their
    // place. Says so (displayOrderChanged): a load gives every row a new id,
    // and until the next freeze the lists would show them as new rows, in
    // reverse stored order.
    void freezeNewestFirstOrder();
    [[nodiscard]] QList<QUuid> displayedRuleIds() const;
    [[nodiscard]] QList<QUuid> displayedWordIds() const;

    // The file the rows make: blank rows left out, rules trimmed as stored.
    [[nodiscard]] UserDictionary::File fileFromRows() const;

    // --- Suggestions from re-dictations in the history ---
    [[nodiscard]] DictionarySuggestions& suggestions() { return m_suggestions; }
    [[nodiscard]] const DictionarySuggestions& suggestions() const { return m_suggestions; }
    // Starts a scan against the file as last saved, not edits the autosave
    // has yet to write; nothing while one runs.
    void loadSuggestions();
    // A rule suggestion becomes the last rule row and is saved at once.
    void acceptSuggestion(const DictionarySuggestion& suggestion);

    // --- The add forms ---
    // The warning a rule with this pattern carries; nothing for a plain rule.
    [[nodiscard]] std::optional<QString> ruleWarning(const QString& pattern, bool isRegex) const;
    // The reading proposed for the word being typed: looked up after a pause
    // in typing and off the main thread (MeCab's first lookup loads its whole
    // dictionary); readingReady reports it for the newest word only.
    void requestReading(const QString& word);
    static constexpr Clock::Duration kReadingDelay{150};
    // Appends a word the form added before its reading came (Enter right
    // after typing): the reading is looked up now and written into the row
    // when it comes, unless the row's word or reading changed meanwhile. A
    // flush first waits for it, so closing the window at once keeps it too.
    void appendWordLookingUpReading(WordRow row);
    // Writes the CSV template with examples to `path`; why not, for the user, when it could not.
    [[nodiscard]] static std::optional<QString> exportCSVTemplate(const QString& path);

Q_SIGNALS:
    void rulesChanged();
    void wordsChanged();
    // The rows were replaced from the store (load, revert, reload, merge).
    void reloaded();
    // fileNote() may say something else.
    void fileNoteChanged();
    // A sort order was chosen or the newest-first order frozen again.
    void displayOrderChanged();
    // The reading for `word`, empty when it has none (no kanji, no dictionary).
    void readingReady(const QString& word, const QString& reading);

private:
    std::optional<QString> write();
    void noteWritten(const EditorFile::Written& written);
    EditorAutosave::StagedWrite stageWrite();
    void rememberSaved(const QList<RuleRow>& rules, const QList<WordRow>& words);
    void stampChangedRows(const QDateTime& now);
    void rememberSavedContents();
    void storeChangedElsewhere(UserContentNotifications::Origin origin);
    void mergeFromStore();
    void applyLookedUpReading(const QUuid& id);

    Clock& m_clock;
    RegexGuard& m_guard;
    UserDictionary m_dictionary;
    EditorFile m_file;
    EditorAutosave m_autosave;
    const UserContentNotifications::Origin m_origin;

    QList<RuleRow> m_rules;
    QList<WordRow> m_words;
    std::optional<UserDictionary::File> m_snapshot;
    QHash<QUuid, EntryRecency::RuleContent> m_savedRuleContents;
    QHash<QUuid, EntryRecency::HintContent> m_savedWordContents;
    // Rows as the store last held them (load, save, merge): what a concurrent
    // change is merged against.
    QHash<QUuid, RuleRow> m_baseRules;
    QHash<QUuid, WordRow> m_baseWords;

    EditorSortOrder m_ruleSort = EditorSortOrder::NewestFirst;
    EditorSortOrder m_wordSort = EditorSortOrder::NewestFirst;
    QList<QUuid> m_frozenRules;
    QList<QUuid> m_frozenWords;

    DictionarySuggestions m_suggestions;

    ReadingLookup m_readingLookup;
    std::unique_ptr<ScheduledCall> m_readingDelay;
    // Drops a lookup that a newer word overtook.
    quint64 m_readingGeneration = 0;
    // Readings still being looked up for rows already added, by row id.
    struct PendingReading {
        QString word;
        QFuture<std::optional<QString>> lookup;
    };
    QHash<QUuid, PendingReading> m_pendingReadings;
};

// The model over the user's own dictionary file.
[[nodiscard]] std::unique_ptr<DictionaryEditorModel>
makeUserDictionaryEditorModel(Clock& clock, UserDefaults& defaults, RegexGuard& guard,
                              UserContentNotifications& notifications);

} // namespace veskaro
