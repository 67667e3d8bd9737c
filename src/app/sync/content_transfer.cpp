// SPDX-License-Identifier: MIT
#include "app/sync/content_transfer.h"

#include <algorithm>

#include "core/dictionary/dictionary_csv.h"
#include "core/dictionary/snippet_csv.h"
#include "core/dictionary/stored_json_file.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/dates.h"
#include "core/kit/files.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

using Kind = ContentTransfer::Outcome::Kind;
using Outcome = ContentTransfer::Outcome;

// Turns one user command into a file import or export and a ready-made Japanese report. panel()
// supplies the dialog for a command; run() then takes the chosen path, opens the stores it needs
// for that call alone, and passes back an Outcome. File imports share fileImportOutcome, which
// turns counts, left-out lines and an undo step into one report, while CSV exports and templates
// end in writeExport. The message builders depend on each other's wording: two import reports
// replace an exact phrase made by another function, and the log line relies on the first line of
// the message being a summary.
const QString kCSV = QStringLiteral("CSV (*.csv)");
const QString kJSON = QStringLiteral("JSON (*.json)");
const QString kText = QStringLiteral("テキスト (*.txt)");

// An open dialog's filters: every type the import reads under one filter
// first, so that no file it takes is hidden until the filter is switched;
// then each type alone.
QStringList openFilters(const QStringList& types)
{
    // Keeps only what stands between the brackets: "CSV (*.csv)" gives "*.csv)" after section()
    // and "*.csv" after chopped(1). Each type must therefore contain a "(" and end in ")", or the
    // pattern comes out wrong.
    QStringList patterns;
    for (const QString& type : types)
        patterns << type.section(u'(', 1).chopped(1);
    // With the CSV, JSON and text types the first entry becomes "読み込めるファイル (*.csv *.json *.txt)",
    // and the three single filters follow in the order given.
    return QStringList{QStringLiteral("読み込めるファイル (") + patterns.join(u' ') + u')'} + types;
}

// Path, details and undo stay empty, so a failure built here never offers an undo.
Outcome failed(const QString& title, const QString& message)
{
    return Outcome{Kind::Failed, title, message, {}, {}, std::nullopt};
}
Outcome exported(const QString& path) { return Outcome{Kind::Exported, {}, {}, path, {}, std::nullopt}; }

QString writeFailure(const files::FileError& error)
{
    return QStringLiteral("ファイルに書き込めませんでした（") + files::writeFailureReason(error) + QStringLiteral("）");
}

// Written whole or not at all.
Outcome writeExport(const QString& path, const QByteArray& bytes, const QString& failureTitle)
{
    // The caller passes the failure title because the same write serves the dictionary, the
    // snippets and both templates; on success that title is dropped and only the path is reported.
    auto written = files::writeAtomically(path, bytes);
    if (!written)
        return failed(failureTitle, writeFailure(written.error()));
    return exported(path);
}

QString unreadableStore(const QString& store, StoredJSONFile::LoadError error)
{
    return store + QStringLiteral("のファイルを読み込めなかったため、書き出しませんでした（") +
           StoredJSONFile::description(error) + QStringLiteral("）");
}

// The prefix brings its own trailing space, so "Veskaro辞書 " gives "Veskaro辞書 yyyy-MM-dd.csv" with
// the date filled in. The day is the one in the given zone, so the same instant can give different
// names on either side of midnight.
QString dated(const QString& prefix, const QDateTime& now, const QTimeZone& zone)
{
    return prefix + dates::formatFixed(now, QStringLiteral("yyyy-MM-dd"), zone) + QStringLiteral(".csv");
}

} // namespace

// The three services are kept as references and must outlive this object; only the paths are
// owned.
ContentTransfer::ContentTransfer(UserDefaults& defaults, const Clock& clock, UserContentNotifications& notifications,
                                 Paths paths)
    : m_defaults(defaults), m_clock(clock), m_notifications(notifications), m_paths(std::move(paths))
{
}

// Builds a new store object on every call instead of keeping one, so the object holds no
// dictionary state between commands. An empty path selects the standard file.
UserDictionary ContentTransfer::dictionary() const
{
    return UserDictionary(m_paths.dictionary.isEmpty() ? UserDictionary::filePath() : m_paths.dictionary, m_defaults,
                          m_clock, m_notifications);
}

// Here an empty path selects the constructor that takes no path, rather than passing a default
// path as dictionary() does.
SnippetStore ContentTransfer::snippets() const
{
    return m_paths.snippets.isEmpty() ? SnippetStore(m_defaults, m_clock, m_notifications)
                                      : SnippetStore(m_paths.snippets, m_defaults, m_clock, m_notifications);
}

// The braces fill Panel in member order: isSave, title, message, nameFilters, proposedName. Open
// panels leave the name empty and save panels the message, so a member added in the middle would
// shift every case.
ContentTransfer::Panel ContentTransfer::panel(Command command, const QDateTime& now, const QTimeZone& zone)
{
    switch (command) {
    case Command::ImportDictionary:
        return {false, QStringLiteral("辞書を読み込む"),
                QStringLiteral("辞書CSV（変換元,変換先,読み,…）／Veskaroの辞書JSON／1行1項目のテキスト（「A→B」は置換ルール）を読み込めます"),
                openFilters({kCSV, kJSON, kText}),
                {}};
    case Command::ExportDictionaryCSV:
        return {true, QStringLiteral("辞書をCSVへ書き出す"), {}, {kCSV}, dated(QStringLiteral("Veskaro辞書 "), now, zone)};
    case Command::ExportDictionaryCSVTemplate:
        return {true, QStringLiteral("辞書CSVテンプレートを書き出す"), {}, {kCSV}, QStringLiteral("Veskaro辞書テンプレート.csv")};
    case Command::ImportSnippets:
        return {false, QStringLiteral("定型文を読み込む"),
                QStringLiteral("定型文CSV（合言葉,本文,メモ）を読み込みます。合言葉が一致する定型文は本文・メモを更新します"),
                openFilters({kCSV, kText}),
                {}};
    case Command::ExportSnippetsCSV:
        return {true, QStringLiteral("定型文をCSVへ書き出す"), {}, {kCSV}, dated(QStringLiteral("Veskaro定型文 "), now, zone)};
    case Command::ExportSnippetCSVTemplate:
        return {true, QStringLiteral("定型文CSVテンプレートを書き出す"), {}, {kCSV}, QStringLiteral("Veskaro定型文テンプレート.csv")};
    case Command::ExportBackup:
        return {true, QStringLiteral("まるごと書き出す（辞書＋定型文＋カスタムモード）"), {}, {kJSON},
                BackupBundle::defaultFileName(now, zone)};
    // A backup has a single file type, so no combined filter is needed and openFilters is skipped.
    case Command::ImportBackup:
        return {false, QStringLiteral("バックアップを読み込む"),
                QStringLiteral("VeskaroのバックアップJSON（辞書＋定型文＋カスタムモード）を読み込みます"),
                {kJSON},
                {}};
    }
    // Reached only for a value outside the enum; the result is an open panel with no texts or
    // filters.
    return {};
}

// The path is taken by value because a coroutine's frame keeps its own copy, whereas a reference
// could dangle once the caller has moved on. The object itself is not copied, so it must stay
// alive until the task has finished. Only the dictionary import awaits anything; the other
// commands do their work in one go.
QCoro::Task<ContentTransfer::Outcome> ContentTransfer::run(Command command, QString path) const
{
    switch (command) {
    case Command::ImportDictionary: {
        auto importing = importDictionary(path);
        Outcome outcome = co_await std::move(importing);
        // Imports are logged whatever their outcome, failures included; the export cases return
        // directly and write no log line here.
        DiagnosticLog::write(importLogLine(outcome));
        co_return outcome;
    }
    case Command::ExportDictionaryCSV: co_return exportDictionaryCSV(path);
    case Command::ExportDictionaryCSVTemplate: co_return exportDictionaryCSVTemplate(path);
    case Command::ImportSnippets: {
        Outcome outcome = importSnippets(path);
        DiagnosticLog::write(importLogLine(outcome));
        co_return outcome;
    }
    case Command::ExportSnippetsCSV: co_return exportSnippetsCSV(path);
    case Command::ExportSnippetCSVTemplate: co_return exportSnippetCSVTemplate(path);
    case Command::ExportBackup: co_return exportBackup(path);
    case Command::ImportBackup: {
        Outcome outcome = importBackup(path);
        DiagnosticLog::write(importLogLine(outcome));
        co_return outcome;
    }
    }
    co_return Outcome{};
}

QString ContentTransfer::importLogLine(const Outcome& outcome)
{
    // Section 0 to 0 is the text before the first newline. For a message "置換ルール 3
    // 件を追加\n\n読み込まなかった行 2 件:…" only "置換ルール 3 件を追加" is added in brackets after the title. The list
    // of left-out lines, which may quote the user's text, comes later and so stays out of the log.
    // An empty message leaves the title alone.
    const QString first = outcome.message.section(u'\n', 0, 0).trimmed();
    return outcome.title + (first.isEmpty() ? QString() : QStringLiteral("（") + first + QStringLiteral("）"));
}

// --- Dictionary ---

QCoro::Task<ContentTransfer::Outcome> ContentTransfer::importDictionary(QString path) const
{
    // The store is a local of the coroutine, so it lives in the frame and is still there while the
    // task started from it is awaited.
    const UserDictionary store = dictionary();
    auto importing = store.importEntries(path);
    auto result = co_await std::move(importing);
    // A failed import returns before the announcement, so listeners are told only of an import
    // that went through.
    if (!result)
        co_return failed(QStringLiteral("辞書を読み込めませんでした"), result.error().description());
    m_notifications.postDidImport(UserContentNotifications::Store::Dictionary);
    co_return dictionaryImportOutcome(*result);
}

ContentTransfer::Outcome ContentTransfer::exportDictionaryCSV(const QString& path) const
{
    const QString title = QStringLiteral("辞書を書き出せませんでした");
    // The checked load tells an unreadable dictionary apart from a loaded one. On an error the
    // method returns before the target path is touched, so an existing file there keeps its
    // content.
    auto file = dictionary().loadChecked();
    if (!file)
        return failed(title, unreadableStore(QStringLiteral("辞書"), file.error()));
    return writeExport(path, DictionaryCSV::encode(*file), title);
}

ContentTransfer::Outcome ContentTransfer::exportDictionaryCSVTemplate(const QString& path) const
{
    return writeExport(path, DictionaryCSV::templateData(), QStringLiteral("テンプレートを書き出せませんでした"));
}

// --- Snippets ---

ContentTransfer::Outcome ContentTransfer::importSnippets(const QString& path) const
{
    auto result = SnippetImporter(snippets()).importCSV(path);
    if (!result)
        return failed(QStringLiteral("定型文を読み込めませんでした"), result.error().description());
    // Names the snippet store only, unlike a backup import, which announces without naming a
    // store.
    m_notifications.postDidImport(UserContentNotifications::Store::Snippets);
    return snippetImportOutcome(*result);
}

ContentTransfer::Outcome ContentTransfer::exportSnippetsCSV(const QString& path) const
{
    const QString title = QStringLiteral("定型文を書き出せませんでした");
    const SnippetStore store = snippets();
    // Must come before the checked load, which reads the file this call is there to provide. The
    // dictionary export has no such step.
    store.ensureFileExists();
    auto list = store.loadChecked();
    if (!list)
        return failed(title, unreadableStore(QStringLiteral("定型文"), list.error()));
    return writeExport(path, SnippetCSV::encode(*list), title);
}

ContentTransfer::Outcome ContentTransfer::exportSnippetCSVTemplate(const QString& path) const
{
    return writeExport(path, SnippetCSV::templateData(), QStringLiteral("テンプレートを書き出せませんでした"));
}

// --- Backup ---

ContentTransfer::Outcome ContentTransfer::exportBackup(const QString& path) const
{
    // The stores are named locals because BackupBundle::Stores is built from them and used during
    // the call below; they have to last until it returns.
    const UserDictionary dictionaryStore = dictionary();
    const SnippetStore snippetStore = snippets();
    CustomFormatModeStore modes(m_paths.modes.isEmpty() ? CustomFormatModeStore::defaultFilePath() : m_paths.modes,
                                m_clock, m_notifications);
    auto written = BackupBundle::exportCurrent(path, BackupBundle::Stores{dictionaryStore, snippetStore, modes});
    if (!written)
        return failed(QStringLiteral("バックアップを書き出せませんでした"), written.error().description());
    return exported(path);
}

ContentTransfer::Outcome ContentTransfer::importBackup(const QString& path) const
{
    const UserDictionary dictionaryStore = dictionary();
    const SnippetStore snippetStore = snippets();
    CustomFormatModeStore modes(m_paths.modes.isEmpty() ? CustomFormatModeStore::defaultFilePath() : m_paths.modes,
                                m_clock, m_notifications);
    // The current time is read once here and handed in, so the whole merge works with a single
    // timestamp.
    auto report =
        BackupBundle::importBundle(path, BackupBundle::Stores{dictionaryStore, snippetStore, modes}, m_clock.now());
    // There are three ways out: success, failure with nothing saved, and failure with a partial
    // report. Only the middle one is not announced, because a listener would have nothing new to
    // load.
    if (!report) {
        const auto& failure = report.error();
        if (!failure.partial)
            return failed(QStringLiteral("バックアップを読み込めませんでした"), failure.description());
        // Part of it was saved: announced like any import, and said so.
        m_notifications.postDidImport();
        // The reason for the failure comes first and the counts after a blank line, so
        // importLogLine picks up the reason. No undo is attached to a backup import, whether whole
        // or partial.
        return Outcome{Kind::PartlyImported, QStringLiteral("バックアップの一部だけを読み込みました"),
                       failure.description() + QStringLiteral("\n\n") + backupReportMessage(*failure.partial), {}, {},
                       std::nullopt};
    }
    m_notifications.postDidImport();
    return Outcome{Kind::Imported, QStringLiteral("バックアップの読み込みが完了しました"), backupReportMessage(*report), {},
                   {}, std::nullopt};
}

// --- Messages ---

namespace {

// An import's report: the counts, then the lines left out. An import that
// left lines out says so in its title and is shown as a warning.
Outcome fileImportOutcome(const QString& subject, const QString& counts, const QList<SkippedRow>& skipped,
                          std::shared_ptr<const ImportUndo> undo)
{
    // Starts as a full success and is downgraded below when lines were left out, so a clean file
    // needs no further step.
    Outcome outcome{Kind::Imported, subject + QStringLiteral("の読み込みが完了しました"), counts, {}, {}, std::nullopt};
    if (!skipped.isEmpty()) {
        outcome.kind = Kind::PartlyImported;
        outcome.title = subject + QStringLiteral("の読み込みが完了しました（読み込まなかった行があります）");
        outcome.message += QStringLiteral("\n\n読み込まなかった行 ") + QString::number(skipped.size()) +
                           QStringLiteral(" 件:\n") + SkippedRow::listText(skipped, ContentTransfer::kListedSkippedRows);
        // With 12 left-out lines the message is built with the limit of 10 and the details with
        // all 12. With exactly 10 the message already covers them, and details stays empty.
        if (skipped.size() > ContentTransfer::kListedSkippedRows)
            outcome.details = SkippedRow::listText(skipped, skipped.size());
    }
    // Without an undo step the optional stays unset, so the report has nothing to take back. The
    // subject travels with the step because undoImport needs it for its own wording.
    if (undo)
        outcome.undo = ContentTransfer::Undo{std::move(undo), subject};
    return outcome;
}

} // namespace

ContentTransfer::Outcome ContentTransfer::dictionaryImportOutcome(const UserDictionary::FileImport& done)
{
    // The phrase replaced below must match the one in importResultMessage character for character;
    // if either is reworded alone, replace() finds nothing and the untrue text stays. A warning
    // about unsafe rules that follows the phrase is kept.
    QString counts = importResultMessage(done.result);
    // "すべて登録済み" would be untrue of lines that were left out.
    if (done.result.isEmpty() && !done.skippedRows.isEmpty())
        counts.replace(QStringLiteral("新しい項目はありませんでした（すべて登録済み）"),
                       QStringLiteral("取り込めた項目はありませんでした"));
    return fileImportOutcome(QStringLiteral("辞書"), counts, done.skippedRows, done.undo);
}

ContentTransfer::Outcome ContentTransfer::snippetImportOutcome(const SnippetImporter::FileImport& done)
{
    // Tied in the same way to the phrase that snippetImportMessage returns when nothing was added
    // or updated.
    QString counts = snippetImportMessage(done.result);
    if (done.result.isEmpty() && !done.skippedRows.isEmpty())
        counts.replace(QStringLiteral("新しい定型文はありませんでした（すべて登録済み）"),
                       QStringLiteral("取り込めた定型文はありませんでした"));
    return fileImportOutcome(QStringLiteral("定型文"), counts, done.skippedRows, done.undo);
}

ContentTransfer::Outcome ContentTransfer::undoImport(const Undo& undo)
{
    const QString cannot = QStringLiteral("読み込みを取り消せませんでした");
    // A null step is treated like Failed, so undo() is never called through an empty pointer.
    switch (undo.step ? undo.step->undo() : ImportUndo::Result::Failed) {
    case ImportUndo::Result::Undone:
        // A successful undo has the kind Imported, there being no kind of its own, and carries no
        // further undo.
        return Outcome{Kind::Imported, QStringLiteral("読み込みを取り消しました"),
                       undo.subject + QStringLiteral("を読み込む前の状態に戻しました。"), {}, {}, std::nullopt};
    case ImportUndo::Result::ChangedSince:
        return failed(cannot, QStringLiteral("読み込んだあとで") + undo.subject +
                                  QStringLiteral("が変更されたため、元に戻しませんでした（変更を消さないため）。"));
    case ImportUndo::Result::Failed: break;
    }
    return failed(cannot, undo.subject + QStringLiteral("のファイルに書き込めませんでした。"));
}

QString ContentTransfer::importResultMessage(const UserDictionary::ImportResult& r)
{
    // Zero counts are left out. Two added rules and one changed reading give "置換ルール 2 件を追加、読み（かな）
    // 1 件を追加・更新".
    QStringList parts;
    if (r.addedRules > 0)
        parts << QStringLiteral("置換ルール ") + QString::number(r.addedRules) + QStringLiteral(" 件を追加");
    if (r.updatedRules > 0)
        parts << QStringLiteral("置換ルール ") + QString::number(r.updatedRules) + QStringLiteral(" 件を更新");
    if (r.addedWords > 0)
        parts << QStringLiteral("認識ヒント ") + QString::number(r.addedWords) + QStringLiteral(" 件を追加");
    if (r.updatedReadings > 0)
        parts << QStringLiteral("読み（かな） ") + QString::number(r.updatedReadings) + QStringLiteral(" 件を追加・更新");
    QString text = parts.isEmpty() ? QStringLiteral("新しい項目はありませんでした（すべて登録済み）")
                                   : parts.join(QStringLiteral("、"));
    // Added even when no other count is above zero, and always after a blank line, so it does not
    // reach the one-line log entry of a dictionary import.
    if (r.skippedUnsafeRules > 0)
        text += QStringLiteral("\n\n\u26A0\uFE0F 安全でない正規表現ルール ") + QString::number(r.skippedUnsafeRules) +
                QStringLiteral(" 件は取り込みませんでした（アプリが固まる恐れがあるパターン）。");
    return text;
}

QString ContentTransfer::snippetImportMessage(const SnippetImporter::Result& r)
{
    // Duplicates are not mentioned in this case: 0 added, 0 updated and 4 skipped gives just this
    // sentence.
    if (r.added == 0 && r.updated == 0)
        return QStringLiteral("新しい定型文はありませんでした（すべて登録済み）");
    QStringList parts;
    if (r.added > 0)
        parts << QString::number(r.added) + QStringLiteral(" 件を追加");
    if (r.updated > 0)
        parts << QString::number(r.updated) + QStringLiteral(" 件を更新");
    // For 3 added, 1 updated and 2 skipped the result is "定型文 3 件を追加・1 件を更新（重複 2 件はスキップ）".
    QString text = QStringLiteral("定型文 ") + parts.join(QStringLiteral("・"));
    if (r.skipped > 0)
        text += QStringLiteral("（重複 ") + QString::number(r.skipped) + QStringLiteral(" 件はスキップ）");
    return text;
}

QString ContentTransfer::backupReportMessage(const BackupBundle::MergeReport& report)
{
    // The dictionary line is always present, while snippets and modes appear only if one of their
    // counts is above zero. Within such a line zeros are shown: 0 added and 5 skipped snippets
    // give "定型文: 0 件を追加（重複 5 件はスキップ）".
    QStringList lines{QStringLiteral("辞書: ") + importResultMessage(report.dictionary)};
    if (report.addedSnippets > 0 || report.skippedSnippets > 0)
        lines << QStringLiteral("定型文: ") + QString::number(report.addedSnippets) + QStringLiteral(" 件を追加（重複 ") +
                     QString::number(report.skippedSnippets) + QStringLiteral(" 件はスキップ）");
    if (report.addedModes > 0 || report.updatedModes > 0 || report.skippedModes > 0)
        lines << QStringLiteral("カスタムモード: ") + QString::number(report.addedModes) + QStringLiteral(" 件を追加・") +
                     QString::number(report.updatedModes) + QStringLiteral(" 件を更新（重複 ") +
                     QString::number(report.skippedModes) + QStringLiteral(" 件はスキップ）");
    return lines.join(u'\n');
}

} // namespace veskaro
