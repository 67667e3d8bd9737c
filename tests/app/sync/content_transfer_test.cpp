// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "app/sync/content_transfer.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/file_size_limit.h"
#include "support/pending_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using namespace veskaro;
using namespace Qt::StringLiterals;
using Command = ContentTransfer::Command;
using Kind = ContentTransfer::Outcome::Kind;

namespace {

// Fills pattern and replacement and leaves the five remaining fields empty, so a rule built here
// carries no comment, group or stamp of its own.
UserDictionary::Rule rule(const QString& pattern, const QString& replacement)
{
    return UserDictionary::Rule{pattern, replacement, {}, {}, {}, {}, {}};
}

// The import judges its rules on a worker thread: real time, bounded.
std::optional<ContentTransfer::Outcome> finish(QCoro::Task<ContentTransfer::Outcome> task)
{
    // The task is moved in, so the caller's handle is spent afterwards; callers pass a temporary
    // or std::move a named one.
    veskaro::testing::Pending<ContentTransfer::Outcome> pending(std::move(task));
    // Returns as soon as the task is done, or gives up at the bound, so a hung import fails one
    // test instead of blocking the whole run.
    veskaro::testing::waitFor([&] { return pending.done(); }, 20'000);
    // An unfinished task has no result to read, so a timeout becomes nullopt. Callers therefore
    // check the optional with ASSERT_TRUE before they dereference it.
    return pending.done() ? std::optional(pending.result()) : std::nullopt;
}

} // namespace

// Pins the exact wording users see. The message builders are static and work from plain counts, so
// no store, file or fixture is needed here.
TEST(ContentTransferTextTest, ImportSummaries)
{
    using R = UserDictionary::ImportResult;
    // The five counts in R are, in order: rules added, rules updated, hints added, readings added
    // or updated, and unsafe regex rules skipped. The first row gives each a different number, so
    // two swapped counts would show up in the text.
    struct Row {
        const char* name;
        R result;
        QString expected;
    };
    // A part whose count is zero is dropped from the sentence. When the first four are all zero,
    // the "nothing new" sentence takes their place, and the unsafe warning is still appended after
    // a blank line, as in R{0, 0, 0, 0, 2}.
    const Row rows[] = {
        {"all four parts and the unsafe warning", R{3, 1, 2, 4, 5},
         u"置換ルール 3 件を追加、置換ルール 1 件を更新、認識ヒント 2 件を追加、読み（かな） 4 件を追加・更新"
         u"\n\n\u26A0\uFE0F 安全でない正規表現ルール 5 件は取り込みませんでした（アプリが固まる恐れがあるパターン）。"_s},
        {"nothing new", R{}, u"新しい項目はありませんでした（すべて登録済み）"_s},
        {"only unsafe rules skipped", R{0, 0, 0, 0, 2},
         u"新しい項目はありませんでした（すべて登録済み）\n\n\u26A0\uFE0F 安全でない正規表現ルール 2 件は取り込みませんでした（アプリが固まる恐れがあるパターン）。"_s},
        {"counts are plain digits", R{1234, 0, 0, 0, 0}, u"置換ルール 1234 件を追加"_s},
    };
    for (const Row& row : rows) {
        // Adds the row's name to a failure message, since the assertion line is the same for all
        // rows.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ContentTransfer::importResultMessage(row.result), row.expected);
    }

    using S = SnippetImporter::Result;
    // S holds added, updated and skipped duplicates in that order. Zero parts vanish here too:
    // S{0, 2, 0} mentions neither additions nor duplicates. Duplicates alone, as in S{0, 0, 5},
    // count as nothing new, and their number is not shown.
    EXPECT_EQ(ContentTransfer::snippetImportMessage(S{3, 2, 1}), u"定型文 3 件を追加・2 件を更新（重複 1 件はスキップ）"_s);
    EXPECT_EQ(ContentTransfer::snippetImportMessage(S{0, 2, 0}), u"定型文 2 件を更新"_s);
    EXPECT_EQ(ContentTransfer::snippetImportMessage(S{0, 0, 5}), u"新しい定型文はありませんでした（すべて登録済み）"_s);

    // The dictionary line appears even in an untouched report, while the snippet and mode lines
    // stay away when their counts are all zero.
    BackupBundle::MergeReport onlyDictionary;
    EXPECT_EQ(ContentTransfer::backupReportMessage(onlyDictionary), u"辞書: 新しい項目はありませんでした（すべて登録済み）"_s);
    BackupBundle::MergeReport modesSkipped;
    // Skipped modes alone are enough to bring in the mode line, with its zero counts written out.
    // Unlike the snippet import message above, the backup report also keeps "重複 0 件" for snippets.
    modesSkipped.skippedModes = 2;
    modesSkipped.addedSnippets = 1;
    EXPECT_EQ(ContentTransfer::backupReportMessage(modesSkipped),
              u"辞書: 新しい項目はありませんでした（すべて登録済み）\n定型文: 1 件を追加（重複 0 件はスキップ）\n"
              u"カスタムモード: 0 件を追加・0 件を更新（重複 2 件はスキップ）"_s);
}

TEST(ContentTransferTextTest, ProposedNamesUseGregorianDigitsInTheLocalDate)
{
    // A default-constructed QLocale copies the current default. The default is global to the
    // process, so it has to be put back for the tests that run later.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt)); // digits of another script
    // Half past eleven at night in UTC on 5 March is 08:30 on 6 March in Tokyo, nine hours ahead.
    // The same instant must therefore give 2026-03-05 in the first name and 2026-03-06 in the next
    // two.
    const QDateTime lateUTC(QDate(2026, 3, 5), QTime(23, 30), veskaro::dates::kUtc);
    const QTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(ContentTransfer::panel(Command::ExportDictionaryCSV, lateUTC, QTimeZone::utc()).proposedName,
              u"Veskaro辞書 2026-03-05.csv"_s);
    EXPECT_EQ(ContentTransfer::panel(Command::ExportSnippetsCSV, lateUTC, tokyo).proposedName,
              u"Veskaro定型文 2026-03-06.csv"_s);
    // The backup name writes the date without hyphens, unlike the two CSV names.
    EXPECT_EQ(ContentTransfer::panel(Command::ExportBackup, lateUTC, tokyo).proposedName,
              u"veskaro-backup-20260306.json"_s);
    // Reached even when a name is wrong, because the checks above are EXPECT and do not leave the
    // function. An ASSERT there would skip this line and leak the Arabic locale.
    QLocale::setDefault(previous);
}

// Every type an import reads is offered under one filter, first, so that a
// .json or .txt dictionary is not hidden until the filter is switched.
TEST(ContentTransferTextTest, AnOpenDialogOffersEveryTypeItReadsUnderItsFirstFilter)
{
    struct Row {
        const char* name;
        Command command;
        QStringList filters;
    };
    // The order within each list matters, as the whole list is compared: the combined filter
    // first, then one per type. A backup has a single type, so a combined entry would add nothing.
    const Row rows[] = {
        {"dictionary", Command::ImportDictionary,
         {u"読み込めるファイル (*.csv *.json *.txt)"_s, u"CSV (*.csv)"_s, u"JSON (*.json)"_s, u"テキスト (*.txt)"_s}},
        {"snippets", Command::ImportSnippets, {u"読み込めるファイル (*.csv *.txt)"_s, u"CSV (*.csv)"_s, u"テキスト (*.txt)"_s}},
        {"backup", Command::ImportBackup, {u"JSON (*.json)"_s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The time zone is left to its default argument, since this test does not look at the
        // proposed name.
        const auto open = ContentTransfer::panel(row.command, QDateTime::currentDateTimeUtc());
        EXPECT_FALSE(open.isSave);
        EXPECT_EQ(open.nameFilters, row.filters);
    }
}

// Puts a transfer and three directly opened stores on the same files in a temporary folder. Tests
// prepare content through the stores, run the transfer, then load from the stores again to see
// what really reached the disk. The shared notifications object lets the spy hear what the
// transfer announces.
class ContentTransferTest : public veskaro::testing::TempDirTest {
protected:
    VirtualClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 0), veskaro::dates::kUtc)};
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    // Must stay above the transfer and the stores: members are initialised in declaration order,
    // and those below read these paths in their own initialisers.
    ContentTransfer::Paths paths{path(u"dictionary.json"_s), path(u"snippets.json"_s), path(u"custom-modes.json"_s)};
    ContentTransfer transfer{defaults, clock, notifications, paths};
    UserDictionary dictionary{paths.dictionary, defaults, clock, notifications};
    SnippetStore snippets{paths.snippets, defaults, clock, notifications};
    CustomFormatModeStore modes{paths.modes, clock, notifications};
    // Records each import announcement. Argument 1 of the signal is the set of stores that
    // changed, which the tests read with at(n).at(1).
    QSignalSpy imports{&notifications, &UserContentNotifications::veskaroUserContentDidImport};
};

// Fills all three stores, exports them, empties them and imports the file again. Then it imports a
// second time to show that repeating the import adds nothing.
TEST_F(ContentTransferTest, BackupRoundTripGivesBackIdenticalContent)
{
    UserDictionary::File file = UserDictionary::File::empty();
    file.rules = {rule(u"ヴェスカロ"_s, u"Veskaro"_s), rule(u"a/b"_s, u"エー・ビー"_s)};
    file.hints = QList<UserDictionary::Hint>{{u"尾瑠弁電"_s, u"おるべんでる"_s, std::nullopt}};
    ASSERT_TRUE(dictionary.save(file));
    // The line break inside the snippet text checks that multi-line content survives the trip
    // through the backup file.
    ASSERT_TRUE(snippets.save(SnippetStore::File{{{u"署名"_s, u"山田\n太郎"_s, u"メモ"_s, std::nullopt}}}));
    ASSERT_TRUE(modes.replaceAll({CustomFormatMode{u"M1"_s, u"議事録"_s, u"📝"_s, u"要点を箇条書きに"_s, false, true}}));
    // Read back from the stores rather than taken from the literals above, so both sides of the
    // later comparison have been through a save and a load.
    const auto before = std::tuple(dictionary.load(), snippets.load(), modes.all());

    const QString backup = path(u"veskaro-backup.json"_s);
    const auto exported = transfer.exportBackup(backup);
    EXPECT_EQ(exported.kind, Kind::Exported);
    EXPECT_EQ(exported.writtenPath, backup);

    // With the stores emptied, whatever is found after the import can only have come from the
    // backup file.
    ASSERT_TRUE(dictionary.save(UserDictionary::File::empty()));
    ASSERT_TRUE(snippets.save(SnippetStore::File{}));
    ASSERT_TRUE(modes.replaceAll({}));
    const auto imported = transfer.importBackup(backup);
    EXPECT_EQ(imported.kind, Kind::Imported);
    EXPECT_EQ(imported.title, u"バックアップの読み込みが完了しました"_s);
    // ASSERT, because the next line indexes the first announcement. One import that touches three
    // stores sends a single signal naming all of them, not one signal per store.
    ASSERT_EQ(imports.count(), 1);
    EXPECT_EQ(imports.at(0).at(1).value<UserContentNotifications::Stores>(), UserContentNotifications::allStores());

    // Stamps of what was added differ; the content does not.
    auto [dictionaryBefore, snippetsBefore, modesBefore] = before;
    auto dictionaryAfter = dictionary.load();
    // The stamps are cleared on both copies, not just one, so that they compare equal.
    // Dereferencing hints needs a list to be present on both sides, which is why the test saves a
    // hint at the start.
    for (auto* f : {&dictionaryBefore, &dictionaryAfter}) {
        for (auto& r : f->rules)
            r.updatedAt.reset();
        for (auto& h : *f->hints)
            h.updatedAt.reset();
    }
    EXPECT_EQ(dictionaryAfter.rules, dictionaryBefore.rules);
    EXPECT_EQ(dictionaryAfter.hints, dictionaryBefore.hints);
    auto snippetsAfter = snippets.load();
    ASSERT_EQ(snippetsAfter.size(), 1);
    // Compares content through hasSameContent instead of clearing stamps as was done for the
    // dictionary; the modes below are compared whole.
    EXPECT_TRUE(snippetsAfter.first().hasSameContent(snippetsBefore.first()));
    EXPECT_EQ(modes.all(), modesBefore);

    // Again: nothing new, still announced and reported.
    const auto again = transfer.importBackup(backup);
    // An import that finds nothing new still counts as a success, and the spy's count goes from 1
    // to 2.
    EXPECT_EQ(again.kind, Kind::Imported);
    EXPECT_TRUE(again.message.startsWith(u"辞書: 新しい項目はありませんでした"_s));
    EXPECT_EQ(imports.count(), 2);
}

TEST_F(ContentTransferTest, ImportsACSVSavedByLibreOffice)
{
    // LibreOffice Calc's "Text CSV" in UTF-8: CRLF line ends, quotes only
    // where needed, doubled quotes inside, a line break inside a value.
    const QByteArray dictionaryCSV = "変換元,変換先,読み,正規表現,メモ,有効,グループ,更新日時\r\n"
                                     "ヴェスカロ,Veskaro,,,\"製品名, 表記ゆれ\",,仕事,\r\n"
                                     "尾瑠弁電,,おるべんでる,,,,,\r\n"
                                     "\"引用\"\"符\",\"「引用」\",,,,,,\r\n";
    // The second row has an empty replacement but a reading, so it becomes a hint, while the first
    // and third become rules. That gives the two rules and one hint expected in the message.
    writeFile(u"calc.csv"_s, dictionaryCSV);
    auto importing = transfer.run(Command::ImportDictionary, path(u"calc.csv"_s));
    const auto outcome = finish(std::move(importing));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::Imported) << outcome->message.toStdString();
    EXPECT_EQ(outcome->message, u"置換ルール 2 件を追加、認識ヒント 1 件を追加"_s);
    const auto file = dictionary.load();
    ASSERT_EQ(file.rules.size(), 2);
    // The comma sits inside quotes, so it belongs to the comment and must not split the field.
    EXPECT_EQ(file.rules[0].comment, u"製品名, 表記ゆれ"_s);
    // The doubled quote inside a quoted field stands for one quote character in the stored
    // pattern.
    EXPECT_EQ(file.rules[1].pattern, u"引用\"符"_s);
    ASSERT_EQ(imports.count(), 1);
    // Named, so that only the dictionary window reloads.
    using Stores = UserContentNotifications::Stores;
    EXPECT_EQ(imports.at(0).at(1).value<Stores>(), Stores(UserContentNotifications::Store::Dictionary));

    // The quoted text spans a CRLF, so a reader that splits on line ends first would see two
    // broken rows instead of one snippet.
    writeFile(u"snippets.csv"_s, "合言葉,本文,メモ,更新日時\r\n署名,\"山田 太郎\r\n代表\",,\r\n");
    const auto snippetOutcome = transfer.importSnippets(path(u"snippets.csv"_s));
    EXPECT_EQ(snippetOutcome.message, u"定型文 1 件を追加"_s);
    ASSERT_EQ(snippets.load().size(), 1);
    // Looks just for the second line's text, which leaves open how the line break itself is
    // stored.
    EXPECT_TRUE(snippets.load().first().content.contains(u"代表"_s));
    ASSERT_EQ(imports.count(), 2);
    EXPECT_EQ(imports.at(1).at(1).value<Stores>(), Stores(UserContentNotifications::Store::Snippets));
}

// A user's own table goes in without corrupting the dictionary: what was
// added, what was left out and why, and one step back.
TEST_F(ContentTransferTest, AnImportSaysWhatItLeftOutAndCanBeTakenBack)
{
    ASSERT_TRUE(AppDataDirectory::ensure(AppDataDirectory::path())); // the log lives there
    // Starts from no log, so the line read below must have been written by this test.
    QFile::remove(DiagnosticLog::path());
    UserDictionary::File stored = UserDictionary::File::empty();
    stored.rules = {rule(u"既存"_s, u"きそん"_s)};
    ASSERT_TRUE(dictionary.save(stored));
    // Kept as loaded, stamps included, to compare with the rules after the undo.
    const auto storedRules = dictionary.load().rules;

    writeFile(u"mine.csv"_s, "\xEF\xBB\xBF誤認識される表記,正しい表記,正規表現\r\nほげ,ホゲ,false\r\nふが,フガ\r\n\"壊れた,行\r\n");
    auto importing = transfer.run(Command::ImportDictionary, path(u"mine.csv"_s));
    auto outcome = finish(std::move(importing));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::PartlyImported);
    EXPECT_EQ(outcome->title, u"辞書の読み込みが完了しました（読み込まなかった行があります）"_s);
    EXPECT_EQ(outcome->message, u"置換ルール 2 件を追加\n\n読み込まなかった行 1 件:\n4行目: 引用符（\"）が閉じていません"_s);
    // The log keeps the event: what came of it, not the entries' texts.
    {
        QFile log(DiagnosticLog::path());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        // Drops the text before the first space and keeps the rest, including the spaces within
        // the message. The logged summary ends before the list of lines that were not read.
        EXPECT_EQ(lines.last().section(u' ', 1),
                  u"辞書の読み込みが完了しました（読み込まなかった行があります）（置換ルール 2 件を追加）"_s);
    }
    QStringList replacements;
    for (const auto& r : dictionary.load().rules)
        replacements << r.pattern + u"→"_s + r.replacement;
    // The rule already stored stays first, and the imported ones follow in file order.
    EXPECT_EQ(replacements, (QStringList{u"既存→きそん"_s, u"ほげ→ホゲ"_s, u"ふが→フガ"_s}));
    ASSERT_TRUE(outcome->undo);

    // The undo value taken from the outcome is all this static call gets; the transfer object is
    // not involved.
    const auto undone = ContentTransfer::undoImport(*outcome->undo);
    EXPECT_EQ(undone.kind, Kind::Imported);
    EXPECT_EQ(undone.title, u"読み込みを取り消しました"_s);
    EXPECT_EQ(undone.message, u"辞書を読み込む前の状態に戻しました。"_s);
    EXPECT_EQ(dictionary.load().rules, storedRules);

    // An edit made after the import is never undone with it.
    auto again = transfer.run(Command::ImportDictionary, path(u"mine.csv"_s));
    outcome = finish(std::move(again));
    ASSERT_TRUE(outcome && outcome->undo);
    auto edited = dictionary.load();
    // Makes the dictionary differ from what the import left behind, which is what the undo has to
    // notice before it writes anything.
    edited.rules.append(rule(u"あとで"_s, u"後で"_s));
    ASSERT_TRUE(dictionary.save(edited));
    const auto refused = ContentTransfer::undoImport(*outcome->undo);
    EXPECT_EQ(refused.kind, Kind::Failed);
    EXPECT_EQ(refused.title, u"読み込みを取り消せませんでした"_s);
    EXPECT_EQ(refused.message, u"読み込んだあとで辞書が変更されたため、元に戻しませんでした（変更を消さないため）。"_s);
    // One stored rule, two imported and one added by hand: the refused undo has removed none of
    // them.
    EXPECT_EQ(dictionary.load().rules.size(), 4);

    // Only bad lines: nothing taken, the lines named; nothing changed, so
    // nothing to take back.
    writeFile(u"list.txt"_s, "\"壊れた,行\n");
    auto plain = transfer.run(Command::ImportDictionary, path(u"list.txt"_s));
    outcome = finish(std::move(plain));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->message,
              u"取り込めた項目はありませんでした\n\n読み込まなかった行 1 件:\n1行目: 引用符（\"）が閉じていません"_s);
    EXPECT_FALSE(outcome->undo);

    // The same for snippets; a long list shows its first lines and keeps the whole in the details.
    QByteArray snippetCSV = "合言葉,本文\n";
    for (int k = 0; k < 12; ++k)
        snippetCSV += "署名,\n";
    snippetCSV += "あいさつ,こんにちは\n";
    writeFile(u"snippets.csv"_s, snippetCSV);
    const auto snippetOutcome = transfer.importSnippets(path(u"snippets.csv"_s));
    EXPECT_EQ(snippetOutcome.kind, Kind::PartlyImported);
    EXPECT_EQ(snippetOutcome.title, u"定型文の読み込みが完了しました（読み込まなかった行があります）"_s);
    EXPECT_TRUE(snippetOutcome.message.startsWith(u"定型文 1 件を追加\n\n読み込まなかった行 12 件:\n2行目: 本文が空です\n"_s))
        << snippetOutcome.message.toStdString();
    // The message lists ten lines, 2 to 11, and sums up the remaining two as "ほか 2 行".
    EXPECT_TRUE(snippetOutcome.message.endsWith(u"11行目: 本文が空です\nほか 2 行"_s)) << snippetOutcome.message.toStdString();
    // Twelve lines joined by line breaks need eleven of them, so the count also shows that there
    // is no trailing break.
    EXPECT_EQ(snippetOutcome.details.count(u'\n'), 11);
    EXPECT_TRUE(snippetOutcome.details.endsWith(u"13行目: 本文が空です"_s));
    ASSERT_EQ(snippets.load().size(), 1);
    ASSERT_TRUE(snippetOutcome.undo);
    EXPECT_EQ(ContentTransfer::undoImport(*snippetOutcome.undo).message, u"定型文を読み込む前の状態に戻しました。"_s);
    // The store was empty before this import, so taking it back must leave it empty again.
    EXPECT_TRUE(snippets.load().isEmpty());
}

TEST_F(ContentTransferTest, ExportsStopWhenAStoreCannotBeRead)
{
    // A folder at this path cannot be read as a file. This is a different case from a missing
    // dictionary: exporting an empty list here would hide the user's real problem.
    ASSERT_TRUE(QDir().mkpath(paths.dictionary)); // a folder where the file should be
    struct Row {
        const char* name;
        Command command;
        QString title;
    };
    const Row rows[] = {
        {"dictionary CSV", Command::ExportDictionaryCSV, u"辞書を書き出せませんでした"_s},
        {"backup", Command::ExportBackup, u"バックアップを書き出せませんでした"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = path(QString::fromLatin1(row.name));
        auto running = transfer.run(row.command, target);
        const auto outcome = finish(std::move(running));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, Kind::Failed);
        EXPECT_EQ(outcome->title, row.title);
        // The backup export must name the dictionary as well, so the user learns which of the
        // three stores stopped it.
        EXPECT_TRUE(outcome->message.contains(u"辞書"_s)) << outcome->message.toStdString();
        // A failed export must not leave a file behind that could be mistaken for a good one.
        EXPECT_FALSE(QFile::exists(target));
    }
    // The snippets are still exported on their own.
    const auto snippetCSV = transfer.exportSnippetsCSV(path(u"out.csv"_s));
    // No snippet was ever saved in this test, so this also shows that exporting an empty snippet
    // store succeeds.
    EXPECT_EQ(snippetCSV.kind, Kind::Exported);
}

TEST_F(ContentTransferTest, AnExportThatCannotWriteSaysWhy)
{
    struct Row {
        const char* name;
        Command command;
        QString target;
        std::optional<rlim_t> fileSizeLimit; // bytes a file may grow to meanwhile
        QString title;
        QString reason;
    };
    const QString gone = u"保存先のフォルダが見つかりません（取り外されたか、名前が変わった可能性があります）。"
                         u"別の保存先を選んでください"_s;
    const QString tooBig = u"保存先に書き込めるファイルの大きさを超えています。別の保存先を選んでください"_s;
    // Covers two ways to fail: the target folder does not exist, or the write is cut off. Sixteen
    // bytes are too few for the template, so that export runs into the limit while writing.
    const Row rows[] = {
        {"dictionary CSV into a folder that is gone", Command::ExportDictionaryCSV, path(u"gone/辞書.csv"_s),
         std::nullopt, u"辞書を書き出せませんでした"_s, gone},
        {"template past the file-size limit", Command::ExportDictionaryCSVTemplate, path(u"template.csv"_s), 16,
         u"テンプレートを書き出せませんでした"_s, tooBig},
        {"backup into a folder that is gone", Command::ExportBackup, path(u"gone/backup.json"_s), std::nullopt,
         u"バックアップを書き出せませんでした"_s, gone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<ContentTransfer::Outcome> outcome;
        {
            // Lives in its own block so that the limit covers the export alone and is gone before
            // the checks below, whose own output might otherwise be hit by it.
            std::optional<veskaro::testing::FileSizeLimit> limit;
            if (row.fileSizeLimit)
                limit.emplace(*row.fileSizeLimit);
            outcome = finish(transfer.run(row.command, row.target));
        }
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, Kind::Failed);
        EXPECT_EQ(outcome->title, row.title);
        // The lead sentence is the same for each command, and only the reason in brackets depends
        // on the cause.
        EXPECT_EQ(outcome->message, u"ファイルに書き込めませんでした（"_s + row.reason + u"）"_s);
        EXPECT_FALSE(QFile::exists(row.target));
    }
}

TEST_F(ContentTransferTest, ABackupImportThatSavedPartIsAnnouncedAndReportedAsPartial)
{
    // The modes cannot be written: a plain file stands where their folder should be.
    writeFile(u"blocked"_s, "");
    // Shares the dictionary and snippet files and the notifications with the fixture, so the
    // fixture's stores and spy see what this second transfer does. Just the modes path differs.
    ContentTransfer blocked{defaults, clock, notifications,
                            ContentTransfer::Paths{paths.dictionary, paths.snippets, path(u"blocked/custom-modes.json"_s)}};
    // The backup has one rule, no snippets and one mode, so the dictionary can be saved while the
    // mode fails.
    writeFile(u"backup.json"_s, R"({"version":1,"dictionary":{"rules":[{"pattern":"あ","replacement":"い"}]},)"
                                R"("snippets":[],"customModes":[{"id":"M1","name":"議事録","iconEmoji":"📝",)"
                                R"("promptInstructions":"要点","allowsRestructuring":false,"introducesBlankLineParagraphs":true}]})");
    const auto outcome = blocked.importBackup(path(u"backup.json"_s));
    EXPECT_EQ(outcome.kind, Kind::PartlyImported);
    EXPECT_TRUE(outcome.message.startsWith(u"辞書は読み込みましたが、カスタムモードは保存できませんでした"_s))
        << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains(u"辞書: 置換ルール 1 件を追加"_s));
    // What was saved before the failure stays; the import does not roll the dictionary back.
    EXPECT_EQ(dictionary.load().rules.size(), 1);
    // Even a partial import has to be announced, or open windows would go on showing the old
    // dictionary.
    EXPECT_EQ(imports.count(), 1);

    // Bad input changes nothing and says why.
    struct Row {
        const char* name;
        QByteArray bytes;
        QString says;
    };
    // A higher version gets its own message about a newer format, while truncated JSON and valid
    // JSON of the wrong shape share the "unsupported format" one.
    const Row rows[] = {
        {"newer version", R"({"version":2,"dictionary":{"rules":[]},"snippets":[],"customModes":[]})", u"新しい形式"_s},
        {"cut short", R"({"version":1,"dictionary":{"rules":[)", u"対応していない形式"_s},
        {"not a backup", "[1,2,3]", u"対応していない形式"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(u"bad.json"_s, row.bytes);
        // Taken afresh before each bad import and compared byte for byte afterwards, so even a
        // rewrite that kept the same rules but changed the file would be caught.
        const QByteArray dictionaryBytes = readFile(u"dictionary.json"_s);
        const auto bad = transfer.importBackup(path(u"bad.json"_s));
        EXPECT_EQ(bad.kind, Kind::Failed);
        EXPECT_EQ(bad.title, u"バックアップを読み込めませんでした"_s);
        EXPECT_TRUE(bad.message.contains(row.says)) << bad.message.toStdString();
        EXPECT_EQ(readFile(u"dictionary.json"_s), dictionaryBytes);
    }
    // Still the one announcement from the partial import above: the three failed imports sent
    // none.
    EXPECT_EQ(imports.count(), 1);
}
