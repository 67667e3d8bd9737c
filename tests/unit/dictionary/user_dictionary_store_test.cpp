// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "core/dictionary/stored_json_file.h"
#include "core/dictionary/user_dictionary.h"
#include "core/shell/app_data_directory.h"
#include "core/kit/dates.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/diagnostic_log.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using File = UserDictionary::File;
using Rule = UserDictionary::Rule;
using LoadError = StoredJSONFile::LoadError;

// Flag in the user defaults that is set when a broken dictionary at the standard path is kept
// aside during a save. One test below expects it to be absent, another to be true.
const QString kRecovered = QStringLiteral("veskaro.cloudSync.recovered.dictionary");

// `prepareForWrite` wants a yes-or-no check, while `load` takes the decoder itself; this adapts
// the one to the other.
bool decodes(const QByteArray& b)
{
    return UserDictionary::decode(b).has_value();
}

// Returns bare file names sorted by name, not paths, so a caller outside the test folder has to
// join them with `folder` again. The pattern accepts any base name.
QStringList asideCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files, QDir::Name);
}

// Tests run as root, for whom a file without permissions is still readable.
// A folder standing where the file should be exists and cannot be read as a
// file, which is what "unreadable" means to the store.
void makeUnreadable(const QString& path)
{
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(QDir().mkpath(path));
}

// --- StoredJSONFile ---

class StoredJSONFileTest : public testing::TempDirTest {};

TEST_F(StoredJSONFileTest, LoadTellsMissingUnreadableAndUndecodableApart)
{
    // The result has two layers: the outer one tells success from failure, the inner one tells
    // whether there was a file. A missing file is a success without content, not an error.
    const auto missing = StoredJSONFile::load<File>(path(QStringLiteral("none.json")), &UserDictionary::decode);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing.value().has_value());

    makeUnreadable(path(QStringLiteral("dir.json")));
    const auto unreadable = StoredJSONFile::load<File>(path(QStringLiteral("dir.json")), &UserDictionary::decode);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), LoadError::Unreadable);

    // A file of zero bytes exists and can be read, so it must fail in the decoder and not pass for
    // a missing one.
    writeFile(QStringLiteral("empty.json"), QByteArray());
    const auto empty = StoredJSONFile::load<File>(path(QStringLiteral("empty.json")), &UserDictionary::decode);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), LoadError::Undecodable);
}

TEST_F(StoredJSONFileTest, PrepareKeepsABrokenFileAsideUnderAFreeDatedName)
{
    // Taken once and handed to `prepareForWrite`, so that the stamp built here and the one in the
    // aside name cannot fall into different seconds.
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = QStringLiteral("dictionary.unreadable-") + dates::formatFixed(now, QStringLiteral("yyyyMMdd-HHmmss"));
    // Occupies the first two candidates, the bare stamp and the one ending in -2, so the next free
    // name ends in -3.
    writeFile(stamp + QStringLiteral(".json"), "older copy");
    writeFile(stamp + QStringLiteral("-2.json"), "older copy");
    writeFile(QStringLiteral("dictionary.json"), "{ broken");

    const auto prepared = StoredJSONFile::prepareForWrite(path(QStringLiteral("dictionary.json")), decodes, now);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->keptAside(), path(stamp + QStringLiteral("-3.json")));
    // The broken bytes must survive unchanged under the new name, and the older copy must not be
    // overwritten by them.
    EXPECT_EQ(readFile(stamp + QStringLiteral("-3.json")), "{ broken");
    EXPECT_EQ(readFile(stamp + QStringLiteral(".json")), "older copy");
}

TEST_F(StoredJSONFileTest, PrepareLeavesHealthyMissingAndUnreadableFilesAlone)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Nothing kept aside is still a success: the write may go ahead.
    EXPECT_EQ(StoredJSONFile::prepareForWrite(path(QStringLiteral("none.json")), decodes, now)->keptAside(), std::nullopt);

    writeFile(QStringLiteral("ok.json"), R"({"rules":[]})");
    EXPECT_EQ(StoredJSONFile::prepareForWrite(path(QStringLiteral("ok.json")), decodes, now)->keptAside(), std::nullopt);

    makeUnreadable(path(QStringLiteral("dir.json")));
    // Here the call itself fails, which keeps a caller from writing over something it could not
    // read. The folder listing afterwards covers all three calls.
    const auto refused = StoredJSONFile::prepareForWrite(path(QStringLiteral("dir.json")), decodes, now);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StoredJSONFile::PrepareError::Kind::Unreadable);
    EXPECT_TRUE(asideCopies(root()).isEmpty());
}

TEST_F(StoredJSONFileTest, AsideNameOfAFileWithoutExtensionEndsInADot)
{
    // A fixed time makes the whole name predictable: 1 March 2025, 09:30:05 becomes
    // 20250301-093005.
    const QDateTime t(QDate(2025, 3, 1), QTime(9, 30, 5));
    // The dot before the extension is written even when the extension is empty.
    EXPECT_EQ(StoredJSONFile::asidePath(path(QStringLiteral("store")), t),
              path(QStringLiteral("store.unreadable-20250301-093005.")));
}

// --- UserDictionary: file and store ---

class UserDictionaryStoreTest : public testing::TempDirTest {
protected:
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    VirtualClock clock;
    QString dictPath() const { return path(QStringLiteral("dictionary.json")); }
    // Builds a new object on each call, so a `load` after a `save` has to get its content from the
    // file and not from the object that saved it. The path is not the standard one, so no sample
    // is written there.
    UserDictionary dictionary() { return UserDictionary(dictPath(), defaults, clock, notifications); }
};

TEST_F(UserDictionaryStoreTest, ReadsTheStoredLayoutStrictlyExceptForDates)
{
    struct Row {
        const char* name;
        QByteArray json;
        std::optional<File> expected; // nullopt: reads as the empty content
    };
    // The date is 100.5 reference seconds, the same number as in the JSON row below, so the
    // fraction has to survive decoding.
    Rule dated{QStringLiteral("a"), QStringLiteral("b"), {}, {}, {}, {}, dates::fromReferenceSeconds(100.5)};
    Rule undated{QStringLiteral("c"), QStringLiteral("d"), {}, {}, {}, {}, {}};
    // Only dates are lenient. A date given as a string, or too large for the calendar, is dropped
    // and its rule or hint is kept. Any other fault costs the whole file: one rule without a
    // replacement, or an `enabled` of "no", makes everything read as empty. A null `contextWords`
    // equals an absent one, and unknown members do no harm.
    const Row rows[] = {
        {.name = "rules only", .json = R"({"rules":[]})", .expected = File{{}, std::nullopt, std::nullopt}},
        {.name = "null context words", .json = R"({"rules":[],"contextWords":null})", .expected = File{{}, std::nullopt, std::nullopt}},
        {.name = "string date is dropped, others kept",
         .json = R"({"rules":[{"pattern":"a","replacement":"b","updatedAt":100.5},{"pattern":"c","replacement":"d","updatedAt":"2025-01-01"}]})",
         .expected = File{{dated, undated}, std::nullopt, std::nullopt}},
        {.name = "date beyond the calendar is dropped, not invented",
         .json = R"({"rules":[{"pattern":"c","replacement":"d","updatedAt":1e15}],"hints":[{"word":"w","updatedAt":-1e300}]})",
         .expected = File{{undated}, std::nullopt, QList<UserDictionary::Hint>{{QStringLiteral("w"), {}, {}}}}},
        {.name = "unknown members ignored", .json = R"({"rules":[],"extra":1,"hints":[{"word":"w","x":true}]})",
         .expected = File{{}, std::nullopt, QList<UserDictionary::Hint>{{QStringLiteral("w"), {}, {}}}}},
        {.name = "missing replacement", .json = R"({"rules":[{"pattern":"a"}]})", .expected = std::nullopt},
        {.name = "enabled as string", .json = R"({"rules":[{"pattern":"a","replacement":"b","enabled":"no"}]})", .expected = std::nullopt},
        {.name = "no rules member", .json = R"({"contextWords":[]})", .expected = std::nullopt},
        {.name = "top-level array", .json = R"([])", .expected = std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(QStringLiteral("dictionary.json"), row.json);
        // `load` reports no error, so a row that cannot be decoded is recognised by its empty
        // content.
        EXPECT_EQ(dictionary().load(), row.expected.value_or(File::empty()));
    }
}

TEST_F(UserDictionaryStoreTest, ADateNoCalendarHoldsIsNotSavedAsAnother)
{
    // Loading drops the date 1e15, so the save has none to write. Had it been clamped to some
    // nearby date, an `updatedAt` would turn up in the file.
    writeFile(QStringLiteral("dictionary.json"), R"({"rules":[{"pattern":"a","replacement":"b","updatedAt":1e15}]})");
    ASSERT_TRUE(dictionary().save(dictionary().load()));
    EXPECT_FALSE(readFile(QStringLiteral("dictionary.json")).contains("updatedAt"));
    // A date that no number stands for is left out rather than written as 1970.
    Rule broken{QStringLiteral("a"), QStringLiteral("b"), {}, {}, {}, {}, QDateTime()};
    ASSERT_TRUE(dictionary().save(File{{broken}, std::nullopt, std::nullopt}));
    EXPECT_FALSE(readFile(QStringLiteral("dictionary.json")).contains("updatedAt"));
}

TEST_F(UserDictionaryStoreTest, OpeningRemovesOnlyOurStaleTemporaryFiles)
{
    // Passed to the clean-up as the current time, so the ages below do not depend on when the test
    // runs.
    const QDateTime now(QDate(2026, 1, 1), QTime(9, 0), veskaro::dates::kUtc);
    // Creates the file first and then moves its modification time back by `ageSeconds`. The file
    // has to be open for `setFileTime` to work.
    const auto make = [&](const QString& name, int ageSeconds) {
        writeFile(name, "{}");
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    make(QStringLiteral(".dictionary.json.tmp-1x9zk3"), 60);  // a killed save
    make(QStringLiteral(".dictionary.json.tmp-AbC123"), 60);  // a killed sample write
    // Has a matching name but is only 2 seconds old. Removing it could pull the file away from a
    // save in progress.
    make(QStringLiteral(".dictionary.json.tmp-q7"), 2);       // a save under way
    make(QStringLiteral(".snippets.json.tmp-1x9zk3"), 60);    // another store's
    make(QStringLiteral(".dictionary.json.tmp-1x.9z"), 60);   // not a name of ours
    make(QStringLiteral("outside.json"), 60);
    // The link's name fits and its target is 60 seconds old, so a check that followed the link
    // would take it for stale. Both link and target must stay.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside.json")), path(QStringLiteral(".dictionary.json.tmp-link1"))));
    // A folder is not removed either, even when its name fits the pattern.
    ASSERT_TRUE(QDir(root()).mkdir(QStringLiteral(".dictionary.json.tmp-dir1")));

    // The two are the 60-second-old files ending in 1x9zk3 and AbC123.
    EXPECT_EQ(dictionary().removeStaleTemporaryFiles(now), 2);
    // The names begin with a dot, so without the Hidden filter the listing would leave out nearly
    // everything this test is about.
    const QStringList left = QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{u".dictionary.json.tmp-1x.9z"_s, u".dictionary.json.tmp-dir1"_s,
                                 u".dictionary.json.tmp-link1"_s, u".dictionary.json.tmp-q7"_s,
                                 u".snippets.json.tmp-1x9zk3"_s, u"outside.json"_s}));
}

TEST_F(UserDictionaryStoreTest, SavesSortedPrettyJsonWithoutAbsentMembers)
{
    // The slash in the pattern checks that it is stored as it is and not escaped as \/. The
    // explicit false has to be written, while the unset members must not show up at all.
    Rule off{QStringLiteral("a/b"), QStringLiteral("c"), {}, {}, false, {}, {}};
    ASSERT_TRUE(dictionary().save(File{{off}, std::nullopt, std::nullopt}));
    const QByteArray stored = readFile(QStringLiteral("dictionary.json"));
    // The spaces around the colon are part of the expected layout.
    EXPECT_TRUE(stored.contains("\"enabled\" : false"));
    EXPECT_FALSE(stored.contains("isRegex"));
    EXPECT_FALSE(stored.contains("contextWords"));
    EXPECT_TRUE(stored.contains("\"a/b\""));
    // Members are sorted by key, so `enabled` comes before `pattern`. Were `pattern` missing, its
    // index of -1 would fail the comparison too.
    EXPECT_LT(stored.indexOf("\"enabled\""), stored.indexOf("\"pattern\""));
    EXPECT_EQ(dictionary().load().rules, QList<Rule>{off});
}

TEST_F(UserDictionaryStoreTest, SaveMovesAnUndecodableFileAsideAndWritesTheNewContent)
{
    // Valid JSON whose rule lacks a replacement: the decoder's strictness, not a syntax error,
    // makes this file undecodable.
    writeFile(QStringLiteral("dictionary.json"), R"({"rules":[{"pattern":"a"}]})");
    // The context words are an empty list while the hints are absent, so the round trip covers
    // both forms.
    const File content{{{QStringLiteral("x"), QStringLiteral("y"), {}, {}, {}, {}, {}}}, QStringList(), std::nullopt};
    ASSERT_TRUE(dictionary().save(content));
    EXPECT_EQ(dictionary().load(), content);
    const QStringList aside = asideCopies(root());
    // An ASSERT, because the next check reads the first entry.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(aside[0]), R"({"rules":[{"pattern":"a"}]})");
    // Only the standard file sets the flag that the sync reads.
    EXPECT_FALSE(defaults.contains(kRecovered));
}

TEST_F(UserDictionaryStoreTest, SaveNeverOverwritesAnUnreadableFile)
{
    makeUnreadable(dictPath());
    // Attached before the save, so that an announcement made by a refused save would be counted.
    QSignalSpy changed(&notifications, &UserContentNotifications::veskaroUserContentDidChange);
    const auto saved = dictionary().save(File::empty());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, UserDictionary::SaveError::Kind::Unreadable);
    EXPECT_EQ(saved.error().description(),
              QStringLiteral("保存先のファイルを開けないため、上書きしませんでした。端末のロックを解除してから、もう一度お試しください"));
    // The obstacle is still in its place: the save neither replaced it nor moved it away.
    EXPECT_TRUE(QFileInfo(dictPath()).isDir());
    EXPECT_EQ(changed.count(), 0);
}

// The broken file is small enough to be copied aside, the new content is too
// big to be written.
TEST_F(UserDictionaryStoreTest, AFailedWriteLeavesTheBrokenDictionaryInPlace)
{
    writeFile(QStringLiteral("dictionary.json"), "{ broken");
    File big;
    // The pattern alone has 4096 characters, well over the 1024-byte limit set below, while the
    // broken file takes only 8 bytes.
    big.rules.append(Rule{QStringLiteral("x").repeated(4096), QStringLiteral("y"), {}, {}, {}, {}, {}});
    // Carries the result out of the inner block; the optional allows it to be declared before
    // there is a value.
    std::optional<Expected<void, UserDictionary::SaveError>> saved;
    {
        // Lives only for the save. The block ends before the checks, so they run without the
        // limit.
        testing::FileSizeLimit limit(1024);
        saved.emplace(dictionary().save(big));
    }
    ASSERT_FALSE(*saved);
    EXPECT_EQ(saved->error().kind, UserDictionary::SaveError::Kind::WriteFailed);
    // Keeping the broken file aside and writing the new one succeed or fail together: after a
    // failed write the old bytes are back under the original name.
    EXPECT_EQ(readFile(QStringLiteral("dictionary.json")), "{ broken");
    // Nothing is left over: no aside copy, no temporary file.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dictionary.json")});
}

TEST_F(UserDictionaryStoreTest, SaveToTheStandardFileSetsTheFlagAndAnnounces)
{
    const QString standard = UserDictionary::filePath();
    // With no file there, the constructor takes its first-start path.
    QFile::remove(standard);
    UserDictionary dict(standard, defaults, clock, notifications); // writes the sample
    {
        // The file is broken only after construction, so the sample has been written by then and
        // the save is what meets the undecodable content.
        QFile f(standard);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not json");
    }
    // Created after the preparation, so the count of 1 belongs to the save alone.
    QSignalSpy changed(&notifications, &UserContentNotifications::veskaroUserContentDidChange);
    ASSERT_TRUE(dict.save(File::empty()));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults.boolValue(kRecovered), true);
    // The standard folder is not the fixture's temporary one, so copies left there would still be
    // present for later tests.
    for (const QString& name : asideCopies(UserDictionary::directoryPath()))
        QFile::remove(UserDictionary::directoryPath() + QLatin1Char('/') + name);
    QFile::remove(standard);
}

TEST_F(UserDictionaryStoreTest, FirstStartWritesTheSampleOnceAndNeverOverAFile)
{
    const QString standard = UserDictionary::filePath();
    QFile::remove(standard);
    // Attached before construction, because the later count of 0 is meant to cover the writing of
    // the sample.
    QSignalSpy changed(&notifications, &UserContentNotifications::veskaroUserContentDidChange);
    UserDictionary dict(standard, defaults, clock, notifications);
    const File sample = dict.load();
    // An ASSERT, since the following checks index both rules.
    ASSERT_EQ(sample.rules.size(), 2);
    EXPECT_TRUE(sample.rules[0].isEnabled());
    EXPECT_FALSE(sample.rules[0].isRegexRule());
    EXPECT_EQ(sample.rules[1].replacement, QStringLiteral("尾瑠弁電"));
    EXPECT_EQ(sample.contextWords, (QStringList{QStringLiteral("Veskaro"), QStringLiteral("尾瑠弁電")}));
    EXPECT_EQ(sample.hints, std::nullopt);
    EXPECT_EQ(changed.count(), 0);
    // Neither the group nor others may read the dictionary.
    EXPECT_EQ(QFileInfo(standard).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // No stray temporary file is left beside it.
    EXPECT_EQ(QDir(UserDictionary::directoryPath()).entryList({QStringLiteral(".dictionary-sample-*")}, QDir::Hidden | QDir::Files).size(), 0);

    // An empty (or broken) file is left alone and reads as empty.
    {
        // Truncates the file to zero bytes: it exists but holds nothing that can be decoded.
        QFile f(standard);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    // Existence alone decides. If this call judged by content, it would write the sample here and
    // the size would no longer be 0.
    UserDictionary::ensureFileExists();
    EXPECT_EQ(QFileInfo(standard).size(), 0);
    // The same object returned the sample earlier, so `load` reads the file anew each time.
    EXPECT_EQ(dict.load(), File::empty());
    QFile::remove(standard);
}

TEST_F(UserDictionaryStoreTest, LoadCheckedReportsWhatLoadHides)
{
    // A missing file is a value here, not an error; only the next two cases fail.
    EXPECT_EQ(dictionary().loadChecked().value(), File::empty());
    writeFile(QStringLiteral("dictionary.json"), "{");
    EXPECT_EQ(dictionary().loadChecked().error(), LoadError::Undecodable);
    // The file has to go first, because a folder cannot be created where a file of that name
    // stands.
    QFile::remove(dictPath());
    makeUnreadable(dictPath());
    EXPECT_EQ(dictionary().loadChecked().error(), LoadError::Unreadable);
    EXPECT_EQ(dictionary().load(), File::empty());
}

TEST_F(UserDictionaryStoreTest, ABrokenFileLeavesALogLineWithoutItsContent)
{
    // The JSON is well formed and only the replacement is missing, so the decoder gets as far as
    // the rule that holds the secret words. An error message quoting that rule would leak them.
    writeFile(QStringLiteral("dictionary.json"), R"({"rules":[{"pattern":"秘密の言葉"}]})");
    AppDataDirectory::ensure(AppDataDirectory::path()); // the log's folder, whatever ran before
    // Starts without a log, so a line from an earlier test cannot satisfy the check for the
    // message.
    QFile::remove(DiagnosticLog::path());
    EXPECT_EQ(dictionary().load(), File::empty());
    QFile log(DiagnosticLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    // Both checks are needed: the first proves that the failure was logged, without which the
    // absence of the secret words would prove nothing.
    EXPECT_TRUE(lines.contains(QStringLiteral("辞書ファイルが壊れているため、辞書なしで続けます")));
    EXPECT_FALSE(lines.contains(QStringLiteral("秘密の言葉")));
}

} // namespace
} // namespace veskaro
