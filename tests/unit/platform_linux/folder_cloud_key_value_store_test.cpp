// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "platform/linux/xdg/folder_cloud_key_value_store.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using namespace veskaro;
using namespace Qt::StringLiterals;

// The temporary folder plays the folder that a sync engine shares between devices. Time comes from
// a virtual clock, so the age of a file and the next poll are up to the test, not to real waiting.
class FolderCloudKeyValueStoreTest : public veskaro::testing::TempDirTest {
protected:
    VirtualClock clock{QDateTime(QDate(2026, 12, 14), QTime(12, 0), veskaro::dates::kUtc)};

    // Another device's sync engine delivering a file: written beside, renamed in.
    void deliver(const QString& key, const QByteArray& bytes)
    {
        // The bytes are complete before the file gets its key's name, so the store can never read
        // half a delivery under that key.
        writeFile(u".syncthing."_s + key + u".tmp"_s, bytes);
        // QFile::rename does not replace an existing file, so an earlier delivery of the same key
        // has to go first.
        QFile::remove(path(key));
        ASSERT_TRUE(QFile::rename(path(u".syncthing."_s + key + u".tmp"_s), path(key)));
    }
};

TEST_F(FolderCloudKeyValueStoreTest, OneFilePerKeyAndNoFolderMeansNothing)
{
    FolderCloudKeyValueStore store(root(), clock);
    ASSERT_TRUE(store.isAvailable());
    // A key without a file reads as nullopt, which keeps it apart from a key whose file is empty.
    EXPECT_EQ(store.data(u"sync.v1.snippets"_s), std::nullopt);
    ASSERT_TRUE(store.setData(u"sync.v1.snippets"_s, "\x01\x02"));
    EXPECT_EQ(readFile(u"sync.v1.snippets"_s), QByteArray("\x01\x02"));
    EXPECT_EQ(store.data(u"sync.v1.snippets"_s), QByteArray("\x01\x02"));
    // No leftovers of the atomic write for the sync engine to ship.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList{u"sync.v1.snippets"_s});

    // Keys never leave the folder.
    for (const QString& key : {u"../escape"_s, u".hidden"_s, u"a/b"_s, QString()}) {
        SCOPED_TRACE(key.toStdString());
        // Each of these would be unfit as a file name inside the folder: a path to the parent, a
        // hidden name, a path with a subfolder, and no name.
        EXPECT_FALSE(store.setData(key, "x"));
    }

    FolderCloudKeyValueStore none(QString(), clock);
    EXPECT_FALSE(none.isAvailable());
    EXPECT_FALSE(none.setData(u"sync.v1.modes"_s, "x"));
    EXPECT_EQ(none.data(u"sync.v1.modes"_s), std::nullopt);
    // A path that is set but does not exist is treated like no path: the store does not create the
    // folder.
    FolderCloudKeyValueStore gone(path(u"missing"_s), clock);
    EXPECT_FALSE(gone.isAvailable());
}

TEST_F(FolderCloudKeyValueStoreTest, OpeningRemovesStaleTemporaryFilesOfItsKeysOnly)
{
    // The modification time is set after the content, because writing would move it to the
    // present. QFile::setFileTime works only on an open file.
    const auto leave = [&](const QString& name, const QDateTime& modified) {
        writeFile(name, "{");
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    leave(u".sync.v1.snippets.tmp-1x9zk3"_s, clock.now().addSecs(-60));  // a killed write
    leave(u".sync.v1.modes.tmp-q7"_s, clock.now().addSecs(-2));           // a write under way
    leave(u".syncthing.sync.v1.modes.tmp"_s, clock.now().addSecs(-60));   // the sync engine's own
    leave(u"..hidden.tmp-1x9zk3"_s, clock.now().addSecs(-60));            // no key's
    // The clean-up happens in the constructor, so the files must be there before it. Only the
    // first one goes: it is 60 seconds old and named after a valid key. The last one would belong
    // to ".hidden", which the store refuses as a key.
    FolderCloudKeyValueStore store(root(), clock);
    // Temporary files start with a dot, so without QDir::Hidden the listing would miss them and
    // prove nothing.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{u"..hidden.tmp-1x9zk3"_s, u".sync.v1.modes.tmp-q7"_s, u".syncthing.sync.v1.modes.tmp"_s}));
}

TEST_F(FolderCloudKeyValueStoreTest, ReportsOtherDevicesChangesButNotItsOwnWrites)
{
    FolderCloudKeyValueStore store(root(), clock);
    // Declared before the registration, so it is destroyed after it and the callback never writes
    // to a dead vector.
    std::vector<QStringList> reports;
    auto registration = store.observeExternalChanges([&](const QStringList& keys) { reports.push_back(keys); });

    ASSERT_TRUE(store.setData(u"sync.v1.dictionary"_s, "mine"));
    // Makes the store look at the folder now, so that a report about its own write would show up
    // before the check.
    store.synchronize();
    EXPECT_TRUE(reports.empty());

    deliver(u"sync.v1.modes"_s, "theirs");
    // The virtual clock stands still here, so the slow poll cannot be what brings this report; it
    // has to come from watching the folder.
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return !reports.empty(); }));
    EXPECT_EQ(reports.front(), QStringList{u"sync.v1.modes"_s});
    EXPECT_EQ(store.data(u"sync.v1.modes"_s), QByteArray("theirs"));

    // The same content delivered again is no change.
    reports.clear();
    // This delivery is a new file put in place of the old one, so the store must compare content
    // and not just notice that the file was replaced.
    deliver(u"sync.v1.modes"_s, "theirs");
    store.synchronize();
    EXPECT_TRUE(reports.empty());

    // After the registration is gone, nothing more is reported.
    registration.reset();
    deliver(u"sync.v1.snippets"_s, "later");
    store.synchronize();
    EXPECT_TRUE(reports.empty());
}

TEST_F(FolderCloudKeyValueStoreTest, TheSlowPollFindsChangesTheWatchMissed)
{
    FolderCloudKeyValueStore store(root(), clock);
    QStringList seen;
    auto registration = store.observeExternalChanges([&](const QStringList& keys) { seen << keys; });
    // Written while no event loop runs: the watch's notice is not delivered yet.
    deliver(u"sync.v1.snippets"_s, "theirs");
    // Advancing the clock by one full interval runs the poll within this call, which is why the
    // next line checks at once instead of waiting.
    clock.advance(FolderCloudKeyValueStore::kPollInterval);
    EXPECT_EQ(seen, QStringList{u"sync.v1.snippets"_s});
}

TEST_F(FolderCloudKeyValueStoreTest, FindsOnlyTheSyncEnginesConflictCopiesOfAKey)
{
    struct Row {
        QString name;
        std::optional<QString> copyOf;
    };
    // A match gives the name with the mark cut out: "sync.v1" and ".snippets" join to
    // "sync.v1.snippets". The refused rows each break one detail, such as a date of seven digits,
    // a device ID in lower case, a second extension after the mark, or nothing in front of it.
    const Row rows[] = {
        // Syncthing puts its mark before the last extension.
        {u"sync.v1.sync-conflict-20261214-230501-ABCD234.snippets"_s, u"sync.v1.snippets"_s},
        {u"sync.v1.sync-conflict-20261214-230501-ABCD234.dictionary"_s, u"sync.v1.dictionary"_s},
        {u"notes.sync-conflict-20261214-230501-ABCD234"_s, u"notes"_s},
        {u"sync.v1 (conflicted copy 2026-12-14 230501).modes"_s, u"sync.v1.modes"_s},
        {u"sync.v1 (Hanako's conflicted copy 2026-12-14).modes"_s, u"sync.v1.modes"_s},
        {u"sync.v1.snippets"_s, std::nullopt},
        // Not where Syncthing puts the mark for a name with an extension.
        {u"sync.v1.snippets.sync-conflict-20261214-230501-ABCD234"_s, std::nullopt},
        {u"sync.v1.sync-conflict-2026124-230501-ABCD234.snippets"_s, std::nullopt},
        {u"sync.v1.sync-conflict-20261214-230501-abcd234.snippets"_s, std::nullopt},
        {u"sync.v1.sync-conflict-20261214-230501-ABCD234.snippets.bak"_s, std::nullopt},
        {u"sync.v1 (copy 2026-12-14).modes"_s, std::nullopt},
        {u"sync.v1 (conflicted copy (2)).modes"_s, std::nullopt},
        {u".sync-conflict-20261214-230501-ABCD234.snippets"_s, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(FolderCloudKeyValueStore::conflictCopyKey(row.name), row.copyOf);
    }
}

TEST_F(FolderCloudKeyValueStoreTest, ConflictCopiesAreReportedAsTheirKeyAndCanBeReadAndRemoved)
{
    const QString copy = u"sync.v1.sync-conflict-20261214-230501-ABCD234.snippets"_s;
    const QString other = u"sync.v1 (conflicted copy 2026-12-14 230501).snippets"_s;
    FolderCloudKeyValueStore store(root(), clock);
    std::vector<QStringList> reports;
    auto registration = store.observeExternalChanges([&](const QStringList& keys) { reports.push_back(keys); });
    ASSERT_TRUE(store.setData(u"sync.v1.snippets"_s, "winner"));
    deliver(copy, "loser");
    writeFile(other, "another loser");
    store.synchronize();
    // Two copies arrived, but they belong to one key and were found in one pass, so there is a
    // single report naming the key once. The store's own "winner" adds none.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front(), QStringList{u"sync.v1.snippets"_s});

    // The order is by name and not by arrival: after "sync.v1" the space in one name sorts before
    // the dot in the other.
    EXPECT_EQ(store.conflictCopies(u"sync.v1.snippets"_s), QStringList({other, copy}));
    EXPECT_TRUE(store.conflictCopies(u"sync.v1.modes"_s).isEmpty());
    EXPECT_EQ(store.conflictCopyData(u"sync.v1.snippets"_s, copy), QByteArray("loser"));
    // A copy is reached only through the key it belongs to, never as a key of its own.
    EXPECT_EQ(store.conflictCopyData(u"sync.v1.modes"_s, copy), std::nullopt);
    EXPECT_EQ(store.data(copy), std::nullopt);
    EXPECT_FALSE(store.setData(copy, "x"));
    // The key's own file is not a conflict copy, so this call cannot delete the current value. The
    // next line shows that a real copy is also refused under the wrong key.
    EXPECT_FALSE(store.removeConflictCopy(u"sync.v1.snippets"_s, u"sync.v1.snippets"_s));
    EXPECT_FALSE(store.removeConflictCopy(u"sync.v1.modes"_s, copy));

    // Cleared so that the later check sees only what the removal itself might cause.
    reports.clear();
    EXPECT_TRUE(store.removeConflictCopy(u"sync.v1.snippets"_s, copy));
    EXPECT_FALSE(QFile::exists(path(copy)));
    EXPECT_EQ(readFile(u"sync.v1.snippets"_s), QByteArray("winner"));
    store.synchronize();
    EXPECT_TRUE(reports.empty()); // our own removal is no news
    EXPECT_EQ(store.conflictCopies(u"sync.v1.snippets"_s), QStringList{other});
}
