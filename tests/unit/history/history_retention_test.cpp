// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <limits>

#include <QDir>
#include <QFile>

#include "core/history/history_retention.h"
#include "core/kit/clock.h"
#include "history_fixtures.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

namespace Policy = HistoryRetentionPolicy;
using Candidate = Policy::Candidate;
using testing::setModified;

// Checks how long history files are kept, from the stored setting to the files removed. establish
// keeps a valid setting or replaces it, plan turns a setting into a period, extensions and a
// protection date, and filesToDelete and cleanUp apply these to modification times; wipe goes by a
// given date instead. A positive setting covers recordings, texts and failure notes, a negative
// one leaves the texts, and 0 keeps everything. The tests pass the current time in, so ages are
// exact, in seconds built from this constant.
constexpr qint64 kDay = 86'400;

TEST(HistoryRetentionTest, EstablishKeepsAValidSettingAndReplacesAnythingElse)
{
    VirtualClock clock;
    struct Row {
        const char* name;
        std::optional<UserDefaults::Value> stored;
        bool replaced;
    };
    // The type counts as well as the number: 7 is kept as an integer but replaced when stored as
    // text or as a double. Replaced values become -30.
    const Row rows[] = {
        {"nothing stored", std::nullopt, true},
        {"zero", UserDefaults::Value(qint64(0)), true},
        {"fourteen", UserDefaults::Value(qint64(14)), true},
        {"seven as text", UserDefaults::Value(QStringLiteral("7")), true},
        {"seven as a double", UserDefaults::Value(7.0), true},
        {"seven", UserDefaults::Value(qint64(7)), false},
        {"thirty", UserDefaults::Value(qint64(30)), false},
        {"audio only", UserDefaults::Value(qint64(-30)), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh defaults for each row, since establish writes to them and an earlier row would
        // otherwise count as already set.
        FakeUserDefaults defaults;
        if (row.stored)
            defaults.setValue(Policy::settingKey, *row.stored);
        const qint64 setting = Policy::establish(defaults, clock.now(), /*wipeHistoryOnMigration=*/false);
        if (row.replaced) {
            EXPECT_EQ(setting, -30);
            EXPECT_EQ(defaults.intValue(Policy::settingKey), -30);
            // The date is written just when the default was applied, so a setting that was already
            // valid must leave no date behind.
            EXPECT_EQ(defaults.dateValue(Policy::autoAppliedAtKey), clock.now());
        } else {
            // std::get cannot throw here: each row with replaced set to false holds a qint64.
            EXPECT_EQ(setting, std::get<qint64>(*row.stored));
            EXPECT_FALSE(defaults.contains(Policy::autoAppliedAtKey));
        }
        EXPECT_FALSE(defaults.contains(Policy::wipePendingKey));
    }
}

TEST(HistoryRetentionTest, SecondEstablishLeavesTheAutoAppliedDate)
{
    VirtualClock clock;
    FakeUserDefaults defaults;
    const QDateTime first = clock.now();
    EXPECT_EQ(Policy::establish(defaults, first, false), -30);
    // A day passes so that a rewritten date would differ from the first.
    clock.advance(std::chrono::hours(24));
    // The setting is valid by now, so even a true wipe flag must change nothing: no new date, no
    // pending wipe.
    EXPECT_EQ(Policy::establish(defaults, clock.now(), true), -30);
    EXPECT_EQ(defaults.dateValue(Policy::autoAppliedAtKey), first);
    EXPECT_FALSE(defaults.contains(Policy::wipePendingKey));

    // With empty defaults the same flag does take effect, because here the setting is being
    // established for the first time.
    FakeUserDefaults migrating;
    Policy::establish(migrating, clock.now(), /*wipeHistoryOnMigration=*/true);
    EXPECT_EQ(migrating.boolValue(Policy::wipePendingKey), true);
}

TEST(HistoryRetentionTest, ResolveAndPlan)
{
    EXPECT_EQ(Policy::resolve(7), 7);
    EXPECT_EQ(Policy::resolve(30), 30);
    EXPECT_EQ(Policy::resolve(-30), -30);
    // A number outside the accepted settings falls back to the default instead of being rounded to
    // a near one.
    EXPECT_EQ(Policy::resolve(14), -30);
    EXPECT_EQ(Policy::resolve(std::nullopt), -30);
    EXPECT_EQ(Policy::plan(0, std::nullopt), std::nullopt);
    // The smallest qint64 has no positive counterpart, so it cannot be negated into a number of
    // days and gives no plan.
    EXPECT_EQ(Policy::plan(std::numeric_limits<qint64>::min(), std::nullopt), std::nullopt);
    const QDateTime d = QDateTime::fromSecsSinceEpoch(1000, veskaro::dates::kUtc);
    // A recording's failure note goes with the recording.
    EXPECT_EQ(Policy::plan(-30, d), (Policy::Plan{30, {QStringLiteral("wav"), QStringLiteral("reason")}, d}));
    EXPECT_EQ(Policy::plan(7, std::nullopt),
              (Policy::Plan{7, {QStringLiteral("wav"), QStringLiteral("txt"), QStringLiteral("reason")}, std::nullopt}));
}

TEST(HistoryRetentionTest, ChoosesFilesByAgeExtensionAndProtection)
{
    // Now is day 100, so ages read as days: 31 days ago is day 69, and 400 days ago lies before
    // 1970.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(100 * kDay, veskaro::dates::kUtc);
    auto at = [&](qint64 secondsAgo) { return now.addSecs(-secondsAgo); };
    const std::vector<Candidate> files = {
        {QStringLiteral("a.wav"), at(31 * kDay)},
        {QStringLiteral("a.txt"), at(31 * kDay)},
        {QStringLiteral("b.wav"), at(30 * kDay)}, // exactly at the cut-off: not strictly older
        {QStringLiteral("c.WAV"), at(8 * kDay)},
        {QStringLiteral("c.txt"), at(8 * kDay)},
        {QStringLiteral("notes.md"), at(400 * kDay)},
        {QStringLiteral("d.wav"), at(kDay)},
    };
    struct Row {
        const char* name;
        qint64 setting;
        std::optional<QDateTime> autoAppliedAt;
        QStringList expected;
    };
    // With 7 days the cut-off is day 93: a (day 69), b (70) and c (92) go, d (99) is too new and
    // notes.md has no listed extension. With 30 days the cut-off is day 70, exactly b's time, so b
    // stays. Protection from day 90 saves a and b but not c. Names come back in input order and in
    // their own case, and the huge periods must not overflow into a cut-off that deletes files.
    const Row rows[] = {
        {"audio only after 30 days", -30, std::nullopt, {QStringLiteral("a.wav")}},
        {"everything after 7 days", 7, std::nullopt,
         {QStringLiteral("a.wav"), QStringLiteral("a.txt"), QStringLiteral("b.wav"), QStringLiteral("c.WAV"),
          QStringLiteral("c.txt")}},
        {"everything after 30 days", 30, std::nullopt, {QStringLiteral("a.wav"), QStringLiteral("a.txt")}},
        {"keep everything", 0, std::nullopt, {}},
        {"most negative keeps everything", std::numeric_limits<qint64>::min(), std::nullopt, {}},
        {"files before the auto-applied moment are protected", 7, at(10 * kDay),
         {QStringLiteral("c.WAV"), QStringLiteral("c.txt")}},
        {"a period reaching beyond the representable past deletes nothing", std::numeric_limits<qint64>::max(),
         std::nullopt, {}},
        {"a huge audio-only period deletes nothing", -std::numeric_limits<qint64>::max(), std::nullopt, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Policy::filesToDelete(files, row.setting, row.autoAppliedAt, now), row.expected);
    }
}

TEST(HistoryRetentionTest, ProtectionHoldsUntilTheUserChooses)
{
    // A recording from before the automatic default survives however old it
    // gets; one made after it goes once it is past the cut-off.
    const QDateTime applied = QDateTime::fromSecsSinceEpoch(50 * kDay, veskaro::dates::kUtc);
    // The files date from days 49 and 51, and the check runs on day 250 with a cut-off at day 220.
    // Both are far too old, so the protection date alone decides.
    const std::vector<Candidate> files = {
        {QStringLiteral("old.wav"), applied.addSecs(-kDay)},
        {QStringLiteral("new.wav"), applied.addSecs(kDay)},
    };
    EXPECT_EQ(Policy::filesToDelete(files, -30, applied, applied.addSecs(200 * kDay)), QStringList{QStringLiteral("new.wav")});
    // Without a protection date the old recording loses its shelter and both files go.
    EXPECT_EQ(Policy::filesToDelete(files, -30, std::nullopt, applied.addSecs(200 * kDay)),
              (QStringList{QStringLiteral("old.wav"), QStringLiteral("new.wav")}));
}

class HistoryRetentionFolderTest : public testing::TempDirTest {};

TEST_F(HistoryRetentionFolderTest, CleanUpRemovesOnlyOldRegularFiles)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(100 * kDay, veskaro::dates::kUtc);
    const QDateTime old = now.addSecs(-40 * kDay);
    for (const char* name : {"a.wav", "a.txt", "new.wav", "notes.md", ".hidden.wav"})
        writeFile(QString::fromLatin1(name), "x");
    // A folder with a recording's name: its extension and age would match, but it is not a regular
    // file.
    ASSERT_TRUE(QDir(root()).mkdir(QStringLiteral("x.wav")));
    // A link to an old file elsewhere: neither it nor its target goes.
    const QString outside = path(QStringLiteral("x.wav/target.wav"));
    { QFile f(outside); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
    ASSERT_TRUE(QFile::link(outside, path(QStringLiteral("link.wav"))));
    // Times are set after everything exists, because creating target.wav changes the modification
    // time of the folder x.wav. setModified does not follow links, so link.wav itself becomes old.
    for (const char* name : {"a.wav", "a.txt", "notes.md", ".hidden.wav", "x.wav", "x.wav/target.wav", "link.wav"})
        setModified(path(QString::fromLatin1(name)), old);
    setModified(path(QStringLiteral("new.wav")), now.addSecs(-kDay));

    const QStringList removed = Policy::cleanUp(root(), 7, std::nullopt, now);
    QStringList sorted = removed;
    // The order in which a folder is read is not part of the check.
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("a.txt"), QStringLiteral("a.wav")}));
    // exists() follows a link to its target, so the second test still finds link.wav itself if the
    // target were gone.
    for (const char* kept : {"new.wav", "notes.md", ".hidden.wav", "x.wav", "x.wav/target.wav", "link.wav"})
        EXPECT_TRUE(QFileInfo::exists(path(QString::fromLatin1(kept))) || QFileInfo(path(QString::fromLatin1(kept))).isSymLink())
            << kept;
}

TEST_F(HistoryRetentionFolderTest, MissingFolderDeletesNothing)
{
    // The folder does not exist, so the result does not depend on the time passed in.
    EXPECT_TRUE(Policy::cleanUp(path(QStringLiteral("absent")), 7, std::nullopt, QDateTime::currentDateTimeUtc()).isEmpty());
}

TEST_F(HistoryRetentionFolderTest, WipeRemovesRecordingsAndTextsBeforeTheDate)
{
    // The limit is strict: one second before it the files go, while b.wav exactly at it stays.
    // keep.md is a whole day older and stays because of its extension.
    const QDateTime cut = QDateTime::fromSecsSinceEpoch(100 * kDay, veskaro::dates::kUtc);
    for (const char* name : {"a.wav", "a.txt", "b.wav", "keep.md"})
        writeFile(QString::fromLatin1(name), "x");
    setModified(path(QStringLiteral("a.wav")), cut.addSecs(-1));
    setModified(path(QStringLiteral("a.txt")), cut.addSecs(-1));
    setModified(path(QStringLiteral("b.wav")), cut);
    setModified(path(QStringLiteral("keep.md")), cut.addSecs(-kDay));
    QStringList removed = Policy::wipe(root(), cut);
    removed.sort();
    EXPECT_EQ(removed, (QStringList{QStringLiteral("a.txt"), QStringLiteral("a.wav")}));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.wav"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("keep.md"))));
}

} // namespace
} // namespace veskaro
