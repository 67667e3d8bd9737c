// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/kit/clock.h"
#include "platform/linux/folder_cloud_key_value_store.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using namespace veskaro;
using namespace Qt::StringLiterals;

class FolderCloudKeyValueStoreTest : public veskaro::testing::TempDirTest {
protected:
    VirtualClock clock{QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC)};

    // Another device's sync engine delivering a file: written beside, renamed in.
    void deliver(const QString& key, const QByteArray& bytes)
    {
        writeFile(u".syncthing."_s + key + u".tmp"_s, bytes);
        QFile::remove(path(key));
        ASSERT_TRUE(QFile::rename(path(u".syncthing."_s + key + u".tmp"_s), path(key)));
    }
};

TEST_F(FolderCloudKeyValueStoreTest, OneFilePerKeyAndNoFolderMeansNothing)
{
    FolderCloudKeyValueStore store(root(), clock);
    ASSERT_TRUE(store.isAvailable());
    EXPECT_EQ(store.data(u"sync.v1.snippets"_s), std::nullopt);
    ASSERT_TRUE(store.setData(u"sync.v1.snippets"_s, "\x01\x02"));
    EXPECT_EQ(readFile(u"sync.v1.snippets"_s), QByteArray("\x01\x02"));
    EXPECT_EQ(store.data(u"sync.v1.snippets"_s), QByteArray("\x01\x02"));
    // No leftovers of the atomic write for the sync engine to ship.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList{u"sync.v1.snippets"_s});

    // Keys never leave the folder.
    for (const QString& key : {u"../escape"_s, u".hidden"_s, u"a/b"_s, QString()}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(store.setData(key, "x"));
    }

    FolderCloudKeyValueStore none(QString(), clock);
    EXPECT_FALSE(none.isAvailable());
    EXPECT_FALSE(none.setData(u"sync.v1.modes"_s, "x"));
    EXPECT_EQ(none.data(u"sync.v1.modes"_s), std::nullopt);
    FolderCloudKeyValueStore gone(path(u"missing"_s), clock);
    EXPECT_FALSE(gone.isAvailable());
}

TEST_F(FolderCloudKeyValueStoreTest, ReportsOtherDevicesChangesButNotItsOwnWrites)
{
    FolderCloudKeyValueStore store(root(), clock);
    std::vector<QStringList> reports;
    auto registration = store.observeExternalChanges([&](const QStringList& keys) { reports.push_back(keys); });

    ASSERT_TRUE(store.setData(u"sync.v1.dictionary"_s, "mine"));
    store.synchronize();
    EXPECT_TRUE(reports.empty());

    deliver(u"sync.v1.modes"_s, "theirs");
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return !reports.empty(); }));
    EXPECT_EQ(reports.front(), QStringList{u"sync.v1.modes"_s});
    EXPECT_EQ(store.data(u"sync.v1.modes"_s), QByteArray("theirs"));

    // The same content delivered again is no change.
    reports.clear();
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
    clock.advance(FolderCloudKeyValueStore::kPollInterval);
    EXPECT_EQ(seen, QStringList{u"sync.v1.snippets"_s});
}
