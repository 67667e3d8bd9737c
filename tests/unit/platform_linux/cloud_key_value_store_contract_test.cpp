// SPDX-License-Identifier: MIT
// What every CloudKeyValueStore promises, run against the in-memory double and
// the sync folder alike: the sync manager is tested on the double, so it must
// read, write and report other devices' changes as the folder does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "platform/linux/xdg/folder_cloud_key_value_store.h"
#include "platform/testing/fake_cloud_key_value_store.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace Qt::StringLiterals;

// A store over `folder`, and the other device writing a key of it.
struct Shared {
    // otherDevice keeps a plain pointer to this store in both implementations, so it may be called
    // only while the store lives.
    std::unique_ptr<CloudKeyValueStore> store;
    std::function<void(const QString& key, const QByteArray& value)> otherDevice;
};

// make gets a folder that exists, unavailable a path where none does. The double ignores both
// arguments and keeps its values in memory.
struct Implementation {
    const char* name;
    std::function<Shared(const QString& folder, Clock& clock)> make;
    std::function<std::unique_ptr<CloudKeyValueStore>(const QString& missingFolder, Clock& clock)> unavailable;
};

Shared fake(const QString&, Clock&)
{
    auto store = std::make_unique<FakeCloudKeyValueStore>();
    auto* raw = store.get();
    return {std::move(store), [raw](const QString& key, const QByteArray& value) {
                raw->changeFromAnotherDevice(key, value);
            }};
}

std::unique_ptr<CloudKeyValueStore> fakeUnavailable(const QString&, Clock&)
{
    auto store = std::make_unique<FakeCloudKeyValueStore>();
    // The double has no folder that could be missing, so its unavailability is set by hand.
    store->available = false;
    return store;
}

// The sync engine delivers a file whole: written beside it, renamed in.
Shared folder(const QString& path, Clock& clock)
{
    auto store = std::make_unique<FolderCloudKeyValueStore>(path, clock);
    auto* raw = store.get();
    return {std::move(store), [raw, path](const QString& key, const QByteArray& value) {
                // The temporary file lies in the same folder as the target, so the rename stays
                // within one file system and the key's file appears with its full content.
                const QString part = path + u"/.syncthing."_s + key + u".tmp"_s;
                QFile f(part);
                // A failed ASSERT leaves only this lambda, not the test that called it; the test
                // goes on and is marked as failed.
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(value);
                f.close();
                // QFile::rename does not overwrite an existing file, so an older value of the key
                // has to go first.
                QFile::remove(path + u'/' + key);
                ASSERT_TRUE(QFile::rename(part, path + u'/' + key));
                // Has the store look at the folder now, so the change does not depend on when the
                // store would notice it by itself.
                raw->synchronize();
            }};
}

std::unique_ptr<CloudKeyValueStore> folderUnavailable(const QString& missing, Clock& clock)
{
    return std::make_unique<FolderCloudKeyValueStore>(missing, clock);
}

class CloudKeyValueStoreContract : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        shared = GetParam().make(dir.path(), clock);
        ASSERT_TRUE(shared.store);
    }

    // Declared before shared, as is the clock: members are destroyed in reverse order, so the
    // store is gone before the folder and the clock it was given.
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 12, 14), QTime(12, 0), veskaro::dates::kUtc)};
    Shared shared;
};

TEST_P(CloudKeyValueStoreContract, ValuesReadBackWholeAndAnAbsentKeyHoldsNothing)
{
    CloudKeyValueStore& store = *shared.store;
    ASSERT_TRUE(store.isAvailable());
    EXPECT_EQ(store.data(u"sync.v1.snippets"_s), std::nullopt);
    // The length is passed because the value starts with a zero byte, at which a plain C string
    // would end. The byte 0xff is not valid UTF-8, so a store that passed values through text
    // would not give it back unchanged.
    const QByteArray binary("\x00\x01\xff{\"辞書\":1}", 13);
    ASSERT_TRUE(store.setData(u"sync.v1.snippets"_s, binary));
    EXPECT_EQ(store.data(u"sync.v1.snippets"_s), binary);
    // Writing 7 bytes over 13 must leave nothing of the longer value behind.
    ASSERT_TRUE(store.setData(u"sync.v1.snippets"_s, "shorter"));
    EXPECT_EQ(store.data(u"sync.v1.snippets"_s), QByteArray("shorter"));
    // Writing one key does not bring another into being, and an absent key reads as nullopt rather
    // than as empty data.
    EXPECT_EQ(store.data(u"sync.v1.modes"_s), std::nullopt);
    EXPECT_TRUE(store.conflictCopies(u"sync.v1.snippets"_s).isEmpty());
}

TEST_P(CloudKeyValueStoreContract, OwnWritesAreNotReportedOtherDevicesChangesAreUntilTheWatchIsDropped)
{
    CloudKeyValueStore& store = *shared.store;
    std::vector<QStringList> reports;
    auto watch = store.observeExternalChanges([&](const QStringList& keys) { reports.push_back(keys); });

    ASSERT_TRUE(store.setData(u"sync.v1.dictionary"_s, "mine"));
    // Gives the store its chance to mistake its own write for a change from elsewhere before the
    // check.
    store.synchronize();
    EXPECT_TRUE(reports.empty());

    shared.otherDevice(u"sync.v1.modes"_s, "theirs");
    ASSERT_TRUE(testing::waitFor([&] { return !reports.empty(); }));
    // The report names just the key the other device wrote, not the dictionary key written here
    // earlier.
    EXPECT_EQ(reports.front(), QStringList{u"sync.v1.modes"_s});
    EXPECT_EQ(store.data(u"sync.v1.modes"_s), QByteArray("theirs"));

    reports.clear();
    // Dropping the watch ends the reports only. The next change still reaches the store and can be
    // read, as the last check shows.
    watch.reset();
    shared.otherDevice(u"sync.v1.snippets"_s, "later");
    store.synchronize();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(store.data(u"sync.v1.snippets"_s), QByteArray("later"));
}

TEST_P(CloudKeyValueStoreContract, AnUnavailableStoreReadsWritesAndListsNothing)
{
    auto store = GetParam().unavailable(dir.path() + u"/no-such-folder"_s, clock);
    EXPECT_FALSE(store->isAvailable());
    // The write must report failure, so that a caller does not take the value for stored.
    EXPECT_FALSE(store->setData(u"sync.v1.modes"_s, "x"));
    EXPECT_EQ(store->data(u"sync.v1.modes"_s), std::nullopt);
    EXPECT_TRUE(store->conflictCopies(u"sync.v1.modes"_s).isEmpty());
    // In a conflict copy's name the mark stands before the key's last part: sync.v1.modes becomes
    // sync.v1, then sync-conflict with date, time and device, then modes.
    EXPECT_FALSE(store->removeConflictCopy(u"sync.v1.modes"_s, u"sync.v1.sync-conflict-20261214-230501-ABCD234.modes"_s));
}

INSTANTIATE_TEST_SUITE_P(Implementations, CloudKeyValueStoreContract,
                         ::testing::Values(Implementation{"Fake", fake, fakeUnavailable},
                                           Implementation{"SyncFolder", folder, folderUnavailable}),
                         [](const ::testing::TestParamInfo<Implementation>& info) { return info.param.name; });

} // namespace
} // namespace veskaro
