// SPDX-License-Identifier: MIT
// Snippets: a short spoken trigger phrase (合言葉) that, said as the whole
// dictation, is replaced by a fixed text (本文). The store owns
// "snippets.json" in the application-data folder: reading, the guarded save,
// the sample written on first start, the trigger normalisation and the
// whole-utterance match. A trigger never expands inside a longer sentence.
//
//   "まいあどれす。"        matches the trigger "マイアドレス"
//   "ＭＹ　ＡＤＤＲＥＳＳ"  matches the trigger "my address"
//   "マイアドレスを送って"  matches nothing
//
// Like the dictionary, the store keeps nothing in memory; the dictation reads
// the snippets through CompiledSnippets (compiled_snippets_keeper.h), compiled
// when the file changes, never from disk in the middle of a dictation.
#pragma once

#include <chrono>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/dictionary/entry_recency.h"
#include "core/dictionary/guarded_save.h"
#include "core/dictionary/stored_json_file.h"
#include "core/kit/expected.h"
#include "core/kit/files.h"

namespace veskaro {

class Clock;
class UserContentNotifications;
class UserDefaults;

class SnippetStore {
public:
    struct Snippet {
        QString trigger;
        QString content;
        std::optional<QString> comment;
        std::optional<QDateTime> updatedAt;

        bool operator==(const Snippet&) const = default;
        // Trigger, content and comment as exact text; the date does not count.
        [[nodiscard]] bool hasSameContent(const Snippet& other) const
        {
            return trigger == other.trigger && content == other.content && comment == other.comment;
        }
        [[nodiscard]] EntryRecency::SnippetContent recencyContent() const { return {trigger, content, comment}; }
    };

    struct File {
        QList<Snippet> snippets;
        bool operator==(const File&) const = default;
    };

    using SaveError = StoredJSONFile::SaveError;

    // The most snippets an import or a sync brings into the file.
    static constexpr qsizetype maxImportCount = 10'000;
    inline static const QString kRecoveredFlag = QStringLiteral("veskaro.cloudSync.recovered.snippets");

    [[nodiscard]] static QString filePath();

    // The standard file; writes the sample when no file exists. Its saves are
    // announced to `notifications`.
    SnippetStore(UserDefaults& defaults, const Clock& clock, UserContentNotifications& notifications);
    // Another file (tests, a backup being merged): no sample is written.
    SnippetStore(QString fileURL, UserDefaults& defaults, const Clock& clock, UserContentNotifications& notifications);

    [[nodiscard]] const QString& storePath() const { return m_path; }
    // Save stamps and import times run on it.
    [[nodiscard]] const Clock& clock() const { return *m_clock; }
    // Where this store announces its saves, and its importer its imports.
    [[nodiscard]] UserContentNotifications& notifications() const { return *m_notifications; }

    // A save cut short by a crash leaves its temporary file beside the store;
    // one older than this belongs to no write still under way.
    static constexpr std::chrono::seconds kStaleTemporaryFileAge{10};
    // Removes those leftovers; done when the store is opened for the program.
    int removeStaleTemporaryFiles(const QDateTime& now) const;

    // Empty when the file is missing, unreadable or undecodable.
    [[nodiscard]] QList<Snippet> load() const;
    // Empty when missing; the guard's error otherwise.
    [[nodiscard]] Expected<QList<Snippet>, StoredJSONFile::LoadError> loadChecked() const;
    Expected<void, SaveError> save(const File& file) const;
    // What save() does after its write, for an editor that writes the file
    // itself: on the main thread.
    void announceSaved(bool keptAside) const;
    // Writes the sample, atomically and only when no file of any content stands there.
    void ensureFileExists() const;
    // Every non-empty trigger in stored order (spaces only are kept), for recognition hints.
    [[nodiscard]] QStringList triggers() const;
    // load() then match().
    [[nodiscard]] std::optional<Snippet> match(const QString& utterance) const;

    [[nodiscard]] static Snippet sample();
    [[nodiscard]] static QByteArray encode(const File& file);
    [[nodiscard]] static std::optional<File> decode(const QByteArray& bytes);

    // The comparison key of a trigger or utterance: NFKC, lower case,
    // hiragana as katakana, without white space, punctuation and symbols.
    [[nodiscard]] static QString normalize(const QString& text);
    // The first snippet whose non-empty normalised trigger equals the
    // normalised utterance.
    [[nodiscard]] static std::optional<Snippet> match(const QString& utterance, const QList<Snippet>& snippets);

    // Newest first for lists, as the dictionary's entries.
    [[nodiscard]] static QList<qsizetype> newestFirstOrder(const QList<Snippet>& snippets);

private:
    QString m_path;
    UserDefaults* m_defaults;
    const Clock* m_clock;
    UserContentNotifications* m_notifications;
};

} // namespace veskaro
