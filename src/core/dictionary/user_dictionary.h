// SPDX-License-Identifier: MIT
// The user's dictionary: one JSON file ("dictionary.json" in the data folder)
// of replacement rules (plain text or regular expression), recognition hints
// with optional kana readings, and older free-form context words.
//
// A UserDictionary is the store: it only names its file and keeps nothing in
// memory; every operation reads or writes the file anew. Readers never fail (a
// missing or broken file reads as empty); only saves report errors. Dictations
// do not read it: they apply a CompiledDictionary, built when the file
// changes (CompiledDictionaryKeeper). The rules, the word lists and the
// import are each done by their own type; the operations here hand over to them.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "core/dictionary/guarded_save.h"
#include "core/dictionary/import_undo.h"
#include "core/dictionary/regex_safety.h"
#include "core/dictionary/regex_watchdog.h"
#include "core/dictionary/skipped_row.h"
#include "core/dictionary/stored_json_file.h"
#include "core/kit/clock.h"
#include "core/kit/expected.h"
#include "core/kit/files.h"

namespace veskaro {

class CompiledDictionary;
class RegexGuard;
class UserDefaults;
class UserContentNotifications;

class UserDictionary {
public:
    struct Rule {
        QString pattern;
        QString replacement;
        std::optional<bool> isRegex;
        std::optional<QString> comment;
        std::optional<bool> enabled;
        std::optional<QString> group;
        std::optional<QDateTime> updatedAt;

        // Absent counts as enabled; every reader decides by this, never by `enabled`.
        [[nodiscard]] bool isEnabled() const { return enabled.value_or(true); }
        [[nodiscard]] bool isRegexRule() const { return isRegex.value_or(false); }
        bool operator==(const Rule&) const = default;
    };

    struct Hint {
        QString word;
        std::optional<QString> reading;
        std::optional<QDateTime> updatedAt;
        bool operator==(const Hint&) const = default;
    };

    struct File {
        QList<Rule> rules;
        std::optional<QStringList> contextWords;
        std::optional<QList<Hint>> hints;
        bool operator==(const File&) const = default;

        // What a missing or broken file reads as.
        [[nodiscard]] static File empty() { return File{{}, QStringList(), std::nullopt}; }
    };

    using SaveError = StoredJSONFile::SaveError;

    // --- Import ---
    struct ImportResult {
        int addedRules = 0;
        int updatedRules = 0;
        int addedWords = 0;
        int updatedReadings = 0;
        int skippedUnsafeRules = 0;
        [[nodiscard]] bool isEmpty() const
        {
            return addedRules == 0 && updatedRules == 0 && addedWords == 0 && updatedReadings == 0;
        }
        bool operator==(const ImportResult&) const = default;
    };
    enum class ImportError { Unreadable, UnrecognizedFormat, TooLarge, TooManyEntries };
    [[nodiscard]] static QString description(ImportError error);
    // An import fails with one of its own causes or with the save's error.
    struct ImportFailure {
        std::optional<ImportError> importError;
        std::optional<SaveError> saveError;
        [[nodiscard]] QString description() const;
        [[nodiscard]] QString logDescription() const;
    };
    // An import of a file the user picked: what the merge did, the lines it
    // left out and why, and the way back.
    struct FileImport {
        ImportResult result;
        QList<SkippedRow> skippedRows;
        bool readAsPlainText = false; // neither JSON nor a CSV with a header: one entry per line
        // Absent when nothing changed, or the stored file could not be read first.
        std::shared_ptr<const ImportUndo> undo;
    };
    // Verdicts of the deep judgement, by pattern, computed before the merge.
    using RegexVerdicts = QHash<QString, RegexRuleSafety::Safety>;

    static constexpr qint64 kMaxImportBytes = 5 * 1024 * 1024;
    static constexpr qsizetype kMaxImportEntries = 10'000;
    // The whole deep judgement of one import; rules not judged by then stay out.
    static constexpr std::chrono::milliseconds kImportJudgementBudget{15'000};
    static constexpr qsizetype kMaxRegexInputLength = 20'000;
    static constexpr qsizetype kMaxContextWordLength = 200;

    // --- Locations ---
    [[nodiscard]] static QString directoryPath();
    [[nodiscard]] static QString filePath();
    [[nodiscard]] static QString historyDirectory();

    // The standard file writes the sample on first use; another file gets its folder.
    // Saves of the standard file are announced to `notifications`.
    UserDictionary(const QString& filePath, UserDefaults& defaults, const Clock& clock,
                   UserContentNotifications& notifications);

    [[nodiscard]] const QString& storePath() const { return m_storePath; }
    // Save stamps, import times and the import's judgement budget run on it.
    [[nodiscard]] const Clock& clock() const { return *m_clock; }
    // Where this store announces its saves, and its importers theirs.
    [[nodiscard]] UserContentNotifications& notifications() const { return *m_notifications; }

    // A save cut short by a crash leaves its temporary file beside the store;
    // one older than this belongs to no write still under way.
    static constexpr std::chrono::seconds kStaleTemporaryFileAge{10};
    // Removes those leftovers; done when the store is opened for the program.
    int removeStaleTemporaryFiles(const QDateTime& now) const;

    [[nodiscard]] File load() const;
    Expected<void, SaveError> save(const File& file) const;
    // What save() does after its write (the recovery flag when a broken file
    // was kept aside, the change notice), for an editor that writes the file
    // itself, perhaps off the main thread: run on the main thread.
    void announceSaved(bool keptAside) const;
    // Writes the sample when no standard file exists, atomically and never over one.
    static void ensureFileExists();
    [[nodiscard]] static File sample();

    // A word as entries compare it: without surrounding spaces and tabs only
    // (a full-width space or a line break stays part of it).
    [[nodiscard]] static QString trimmedWord(const QString& word);

    // The stored form: pretty, sorted keys, "/" not escaped.
    [[nodiscard]] static QByteArray encode(const File& file);
    // The stored form read strictly; nullopt when undecodable.
    [[nodiscard]] static std::optional<File> decode(const QByteArray& bytes);

    // --- Rules (CompiledDictionary) ---
    // The stored rules, read now and compiled for many texts.
    [[nodiscard]] CompiledDictionary compiled(RegexGuard& guard) const;
    [[nodiscard]] static QString apply(const QList<Rule>& rules, const QString& text, RegexGuard& guard);
    [[nodiscard]] static int matchCount(const QList<Rule>& rules, const QString& text, RegexGuard& guard);

    // --- Vocabulary (DictionaryVocabulary) ---
    struct RecognitionHintSources {
        QList<Hint> hints;
        QStringList legacyAI;
        QStringList ruleReplacements;
    };
    [[nodiscard]] QStringList contextWords() const;
    [[nodiscard]] RecognitionHintSources recognitionHintSources() const;
    [[nodiscard]] QStringList keytermWords() const;

    // --- Import, merge and export (DictionaryImporter) ---
    // Reads, recognises and merges a file the user picked. The deep judgement
    // of its regular-expression rules runs on a worker thread; the merge and
    // the save run on the calling thread once it is done.
    QCoro::Task<Expected<FileImport, ImportFailure>> importEntries(QString path) const;
    // Merge with the judgement run off the calling thread.
    QCoro::Task<Expected<ImportResult, ImportFailure>> mergeInBackground(File file, QDateTime now) const;
    // Merge judging on the calling thread (bounded by kImportJudgementBudget).
    Expected<ImportResult, ImportFailure> merge(const File& file, const QDateTime& now) const;
    // Merge with verdicts judged beforehand; a pattern without a verdict stays out.
    Expected<ImportResult, ImportFailure> merge(const File& file, const QDateTime& now,
                                                const RegexVerdicts& verdicts) const;
    Expected<void, files::FileError> exportCSV(const QString& destination) const;
    Expected<void, files::FileError> exportJSON(const QString& destination) const;
    [[nodiscard]] Expected<File, StoredJSONFile::LoadError> loadChecked() const;

private:
    QString m_storePath;
    UserDefaults* m_defaults;
    const Clock* m_clock;
    UserContentNotifications* m_notifications;
};

} // namespace veskaro
