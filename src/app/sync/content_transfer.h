// SPDX-License-Identifier: MIT
// The commands that move the user's content in and out of files: import of a
// dictionary file, a snippet CSV and a backup; export of the dictionary and
// the snippets as CSV, of the two CSV templates and of the whole backup. The
// window side asks for the file (panel()) and shows the outcome; everything
// between — the store operation, the announcement, the Japanese summary —
// happens here.
//
// An import that saved anything is announced, also when a later part failed
// (that import is reported as partial). An export never writes a file with a
// part silently missing: a store that cannot be read stops it.
#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include "core/dictionary/snippet_importer.h"
#include "core/dictionary/snippet_store.h"
#include "core/dictionary/user_dictionary.h"
#include "core/sync/backup_bundle.h"

namespace veskaro {

class Clock;
class CustomFormatModeStore;
class UserContentNotifications;
class UserDefaults;

class ContentTransfer {
public:
    enum class Command {
        ImportDictionary,
        ExportDictionaryCSV,
        ExportDictionaryCSVTemplate,
        ImportSnippets,
        ExportSnippetsCSV,
        ExportSnippetCSVTemplate,
        ExportBackup,
        ImportBackup,
    };

    // The open or save panel of a command.
    struct Panel {
        bool isSave = false;
        QString title;
        QString message;         // open panels only
        QStringList nameFilters; // for the file dialog, e.g. "CSV (*.csv)"
        QString proposedName;    // save panels only
    };

    // Taking an import back, offered beside its report.
    struct Undo {
        std::shared_ptr<const ImportUndo> step;
        QString subject; // what was imported into: "辞書" or "定型文"
        bool operator==(const Undo&) const = default;
    };

    struct Outcome {
        enum class Kind { Imported, PartlyImported, Exported, Failed };
        Kind kind = Kind::Failed;
        QString title;      // alert message text; empty after an export (the file is shown instead)
        QString message;    // informative text
        QString writtenPath; // after an export: the file to select in the file manager
        QString details;    // the whole list of lines left out, when the message shows only the first
        std::optional<Undo> undo;
        bool operator==(const Outcome&) const = default;
    };
    // The label of the report's button that takes the import back.
    static inline const QString kUndoButton = QStringLiteral("読み込みを取り消す");
    // How many lines left out the message lists; the rest are in the details.
    static constexpr qsizetype kListedSkippedRows = 10;

    struct Paths {
        QString dictionary; // the standard files when empty
        QString snippets;
        QString modes;
    };

    // The stores it opens announce their saves to `notifications`, and so
    // does every import it runs.
    ContentTransfer(UserDefaults& defaults, const Clock& clock, UserContentNotifications& notifications,
                    Paths paths = {});

    // `now`: the date in proposed names (Gregorian, POSIX digits, in `zone`).
    [[nodiscard]] static Panel panel(Command command, const QDateTime& now,
                                     const QTimeZone& zone = QTimeZone::systemTimeZone());

    // Runs the command on the file the user picked.
    QCoro::Task<Outcome> run(Command command, QString path) const;

    QCoro::Task<Outcome> importDictionary(QString path) const;
    [[nodiscard]] Outcome exportDictionaryCSV(const QString& path) const;
    [[nodiscard]] Outcome exportDictionaryCSVTemplate(const QString& path) const;
    [[nodiscard]] Outcome importSnippets(const QString& path) const;
    [[nodiscard]] Outcome exportSnippetsCSV(const QString& path) const;
    [[nodiscard]] Outcome exportSnippetCSVTemplate(const QString& path) const;
    [[nodiscard]] Outcome exportBackup(const QString& path) const;
    [[nodiscard]] Outcome importBackup(const QString& path) const;

    // Takes an import back and says how that went.
    [[nodiscard]] static Outcome undoImport(const Undo& undo);

    [[nodiscard]] static QString importResultMessage(const UserDictionary::ImportResult& result);
    [[nodiscard]] static QString snippetImportMessage(const SnippetImporter::Result& result);
    // The report of an import of a user's file: what was added, then which
    // lines were left out and why.
    [[nodiscard]] static Outcome dictionaryImportOutcome(const UserDictionary::FileImport& done);
    [[nodiscard]] static Outcome snippetImportOutcome(const SnippetImporter::FileImport& done);
    [[nodiscard]] static QString backupReportMessage(const BackupBundle::MergeReport& report);
    // The import's line in the diagnostic log: its title and the first line
    // of its report (counts, or why it failed), never an entry's text.
    [[nodiscard]] static QString importLogLine(const Outcome& outcome);

private:
    [[nodiscard]] UserDictionary dictionary() const;
    [[nodiscard]] SnippetStore snippets() const;

    UserDefaults& m_defaults;
    const Clock& m_clock;
    UserContentNotifications& m_notifications;
    Paths m_paths;
};

} // namespace veskaro
