// SPDX-License-Identifier: MIT
// The sync between machines, each with its own stores, settings and manager,
// sharing one in-memory "folder"; time is virtual.
#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>

#include "app/sync/cloud_sync_manager.h"
#include "core/dictionary/snippet_store.h"
#include "core/dictionary/user_dictionary.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/user_content_notifications.h"
#include "core/sync/raw_deflate.h"
#include "core/sync/sync_envelope.h"
#include "core/sync/synced_store_payload.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/synced_stores.h"
#include "support/temp_dir.h"

using namespace veskaro;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Store = CloudSyncManager::Store;
using Rule = UserDictionary::Rule;
using Snippet = SnippetStore::Snippet;

namespace {

// One shared place; a write by one machine is reported to every other one.
class SharedFolder {
public:
    class View final : public CloudKeyValueStore {
    public:
        View(SharedFolder& folder, bool available) : m_folder(folder), m_available(available) {}
        ~View() override { std::erase(m_folder.m_views, this); }
        bool isAvailable() const override { return m_available; }
        std::optional<QByteArray> data(const QString& key) const override
        {
            if (!m_available || !m_folder.values.contains(key))
                return std::nullopt;
            return m_folder.values.at(key);
        }
        bool setData(const QString& key, const QByteArray& value) override
        {
            if (!m_available || m_folder.failWrites)
                return false;
            m_folder.values[key] = value;
            ++m_folder.writes[key];
            for (View* other : m_folder.m_views)
                if (other != this)
                    other->m_pending << key;
            return true;
        }
        // Delivery is explicit (deliver()), as a sync engine's is later.
        void synchronize() override {}
        std::unique_ptr<Registration> observeExternalChanges(std::function<void(const QStringList&)> h) override
        {
            m_handler = std::move(h);
            return std::make_unique<Registration>();
        }
        QStringList conflictCopies(const QString& key) const override
        {
            QStringList names;
            if (m_available && m_folder.copies.contains(key))
                for (const auto& entry : m_folder.copies.at(key))
                    names << entry.first;
            return names;
        }
        std::optional<QByteArray> conflictCopyData(const QString& key, const QString& copy) const override
        {
            if (!m_available || !m_folder.copies.contains(key) || !m_folder.copies.at(key).contains(copy))
                return std::nullopt;
            return m_folder.copies.at(key).at(copy);
        }
        bool removeConflictCopy(const QString& key, const QString& copy) override
        {
            return m_available && m_folder.copies[key].erase(copy) == 1;
        }

        QStringList m_pending;
        std::function<void(const QStringList&)> m_handler;

    private:
        SharedFolder& m_folder;
        bool m_available;
    };

    std::unique_ptr<CloudKeyValueStore> view(const QString& folder)
    {
        auto v = std::make_unique<View>(*this, !folder.isEmpty());
        m_views.push_back(v.get());
        return v;
    }
    // Hands every machine the keys others wrote since the last delivery.
    void deliver()
    {
        for (View* v : std::vector<View*>(m_views)) {
            QStringList keys = v->m_pending;
            keys.removeDuplicates();
            v->m_pending.clear();
            if (!keys.isEmpty() && v->m_handler)
                v->m_handler(keys);
        }
    }
    // Another program wrote this value directly.
    void put(const QString& key, const QByteArray& value)
    {
        values[key] = value;
        for (View* v : m_views)
            v->m_pending << key;
    }

    // The sync engine kept another value for `key` and set `value` aside.
    void putConflictCopy(const QString& key, const QString& copy, const QByteArray& value)
    {
        copies[key][copy] = value;
        for (View* v : m_views)
            v->m_pending << key;
    }

    std::map<QString, QByteArray> values;
    std::map<QString, std::map<QString, QByteArray>> copies; // by key, then copy name
    std::map<QString, int> writes;
    bool failWrites = false;

private:
    std::vector<View*> m_views;
};

struct Computer : veskaro::testing::SyncedStores {
    Computer(const QString& root, const QString& name, SharedFolder& shared, Clock& clock)
        : SyncedStores(root + u'/' + name, clock)
    {
        manager = std::make_unique<CloudSyncManager>(
            defaults, clock, notifications, name.toUpper() + u"-DEVICE"_s,
            [&shared](const QString& folder) { return shared.view(folder); },
            CloudSyncManager::Paths{dictionaryPath(), snippetsPath(), modesPath()});
    }
    void choose(const QString& folder = u"/shared"_s) { manager->setFolder(folder); }

    std::unique_ptr<CloudSyncManager> manager;
};

CustomFormatMode mode(const QString& id, const QString& name)
{
    return CustomFormatMode{.id = id, .name = name, .iconEmoji = u"📝"_s, .promptInstructions = u"丁寧に"_s,
                            .allowsRestructuring = false, .introducesBlankLineParagraphs = true};
}

QStringList triggersIn(const QByteArray& value)
{
    QStringList out;
    auto decoded = SyncEnvelope::decode(value, 2e9);
    if (!decoded)
        return out;
    for (const auto& snippet : SyncedStorePayload::decodeSnippets(decoded->payloadJSON).value_or(QList<Snippet>()))
        out << snippet.trigger;
    out.sort();
    return out;
}

QByteArray snippetsValue(const QStringList& triggers, double at)
{
    QList<Snippet> list;
    for (const QString& trigger : triggers)
        list.append(Snippet{trigger, u"本文"_s, std::nullopt, std::nullopt});
    return *SyncEnvelope::make(SyncedStorePayload::canonical(list), at, u"C-DEVICE"_s);
}

const QString kSnippetsKey = u"sync.v1.snippets"_s;
const QString kCopy = u"sync.v1.sync-conflict-20260305-090000-ABCDEFG.snippets"_s;

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class CloudSyncManagerTest : public veskaro::testing::TempDirTest {
protected:
    VirtualClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 0), veskaro::dates::kUtc)};
    SharedFolder shared;
    Computer a{root(), u"a"_s, shared, clock};
    Computer b{root(), u"b"_s, shared, clock};

    // Both machines with a folder, started, switched on (a first).
    void switchOnBoth()
    {
        for (Computer* m : {&a, &b}) {
            m->choose();
            m->manager->start();
            m->manager->setEnabled(true);
            clock.advance(1s);
            shared.deliver();
        }
        settle();
    }
    // Lets debounced pushes run and deliveries go round until nothing moves.
    void settle()
    {
        for (int round = 0; round < 6; ++round) {
            clock.advance(2s);
            for (VirtualClock* other : otherClocks)
                other->advance(2s);
            shared.deliver();
        }
    }
    std::vector<VirtualClock*> otherClocks;
};

TEST_F(CloudSyncManagerTest, FirstSwitchOnMergesBothMachinesAndEditsFlowBothWays)
{
    a.addRule(u"あい"_s);
    a.addSnippet(u"住所"_s);
    ASSERT_TRUE(a.modes().replaceAll({mode(u"M1"_s, u"議事録"_s)}));
    b.addRule(u"うえ"_s);
    b.addSnippet(u"署名"_s);

    switchOnBoth();
    EXPECT_EQ(a.patterns(), QStringList({u"あい"_s, u"うえ"_s}));
    EXPECT_EQ(b.patterns(), QStringList({u"あい"_s, u"うえ"_s}));
    EXPECT_EQ(b.triggers(), QStringList({u"住所"_s, u"署名"_s}));
    EXPECT_EQ(a.triggers(), b.triggers());
    EXPECT_EQ(b.modes().all().size(), 1);
    EXPECT_TRUE(b.defaults.boolValue(CloudSyncManager::kInitializedKey).value_or(false));

    // Later edits on one side arrive on the other.
    b.addRule(u"おか"_s);
    settle();
    EXPECT_TRUE(a.patterns().contains(u"おか"_s)) << a.patterns().join(u',').toStdString() << " | " << b.patterns().join(u',').toStdString() << " | " << a.manager->problemText().toStdString() << " | " << b.manager->problemText().toStdString() << " w=" << shared.writes[u"sync.v1.dictionary"_s];
    a.addSnippet(u"挨拶"_s);
    settle();
    EXPECT_TRUE(b.triggers().contains(u"挨拶"_s));
    EXPECT_EQ(a.manager->problemText(), QString());
    EXPECT_EQ(b.manager->problemText(), QString());

    // Content adopted is not pushed back: everything has settled.
    const auto writes = shared.writes;
    settle();
    EXPECT_EQ(shared.writes, writes);
}

TEST_F(CloudSyncManagerTest, EditsMadeOnBothSidesBeforeEitherArrivesAreBothKept)
{
    switchOnBoth();
    a.addRule(u"あい"_s);
    b.addRule(u"うえ"_s);
    clock.advance(2s); // both push; each then sees the other's value
    shared.deliver();
    settle();
    EXPECT_EQ(a.patterns(), QStringList({u"あい"_s, u"うえ"_s}));
    EXPECT_EQ(b.patterns(), QStringList({u"あい"_s, u"うえ"_s}));
}

TEST_F(CloudSyncManagerTest, AClockRunningBehindDoesNotLetStaleContentOverwriteANewerEdit)
{
    VirtualClock slow{QDateTime(QDate(2026, 3, 5), QTime(7, 0), veskaro::dates::kUtc)}; // two hours behind
    Computer late{root(), u"late"_s, shared, slow};
    otherClocks.push_back(&slow);
    a.choose();
    a.manager->start();
    a.manager->setEnabled(true);
    late.choose();
    late.manager->start();
    late.manager->setEnabled(true);
    shared.deliver();
    settle();

    late.addRule(u"遅い時計の編集"_s);
    slow.advance(2s); // pushed, stamped two hours before a's record
    shared.deliver();
    settle();
    EXPECT_TRUE(a.patterns().contains(u"遅い時計の編集"_s));
    EXPECT_TRUE(late.patterns().contains(u"遅い時計の編集"_s));
}

TEST_F(CloudSyncManagerTest, ABurstOfSavesIsPushedOnceAfterTheLast)
{
    switchOnBoth();
    const int before = shared.writes[u"sync.v1.snippets"_s];
    for (int i = 0; i < 3; ++i) {
        a.addSnippet(u"合言葉"_s + QString::number(i));
        clock.advance(500ms);
    }
    clock.advance(999ms); // 1.499 s after the third save
    EXPECT_EQ(shared.writes[u"sync.v1.snippets"_s], before);
    clock.advance(1ms);
    EXPECT_EQ(shared.writes[u"sync.v1.snippets"_s], before + 1);
}

TEST_F(CloudSyncManagerTest, AFailedAdoptionRecordsNothingAndIsTriedAgain)
{
    switchOnBoth();
    a.addRule(u"新しい語"_s);
    clock.advance(2s);
    // b's dictionary cannot be written: a plain file stands where its folder should be.
    const QString blockedDir = b.dir + u"/blocked"_s;
    QFile blocker(blockedDir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    b.defaults.setBool(CloudSyncManager::kInitializedKey, true);
    b.manager.reset(); // the folder chosen stays in its settings
    b.manager = std::make_unique<CloudSyncManager>(
        b.defaults, clock, b.notifications, u"B-DEVICE"_s, [this](const QString& f) { return shared.view(f); },
        CloudSyncManager::Paths{blockedDir + u"/dictionary.json"_s, b.dir + u"/snippets.json"_s,
                                b.dir + u"/custom-modes.json"_s});
    b.defaults.remove(CloudSyncManager::hashKey(Store::Dictionary));
    b.defaults.remove(CloudSyncManager::timeKey(Store::Dictionary));
    b.manager->start();
    EXPECT_FALSE(b.defaults.contains(CloudSyncManager::hashKey(Store::Dictionary)));
    EXPECT_TRUE(b.manager->problemText().startsWith(u"辞書："_s)) << b.manager->problemText().toStdString();

    // Once the write can succeed, the next sync adopts and records.
    ASSERT_TRUE(QFile::remove(blockedDir));
    b.manager->syncNow();
    EXPECT_EQ(UserDictionary(blockedDir + u"/dictionary.json"_s, b.defaults, clock, b.notifications).load().rules.size(), 1);
    EXPECT_TRUE(b.defaults.contains(CloudSyncManager::hashKey(Store::Dictionary)));
    EXPECT_EQ(b.manager->problemText(), QString());
}

TEST_F(CloudSyncManagerTest, AStoreThatCannotBeReadIsNeverPushedAsEmpty)
{
    a.addSnippet(u"住所"_s);
    a.choose();
    a.manager->start();
    a.manager->setEnabled(true);
    const QByteArray cloudSnippets = shared.values.at(u"sync.v1.snippets"_s);

    // b's snippet file is a folder: it cannot be read.
    ASSERT_TRUE(QDir().mkpath(b.dir + u"/snippets.json"_s));
    b.choose();
    b.manager->start();
    b.manager->setEnabled(true); // the union of snippets fails: nothing is pushed
    shared.deliver();
    settle();
    EXPECT_EQ(shared.values.at(u"sync.v1.snippets"_s), cloudSnippets);
    EXPECT_TRUE(b.manager->problemText().contains(u"定型文："_s)) << b.manager->problemText().toStdString();
    EXPECT_TRUE(a.triggers().contains(u"住所"_s));
}

TEST_F(CloudSyncManagerTest, AnUndecodableModesFileIsSkippedUntilAUnionKeepsItAside)
{
    ASSERT_TRUE(a.modes().replaceAll({mode(u"M1"_s, u"議事録"_s)}));
    switchOnBoth();
    const QByteArray cloudModes = shared.values.at(u"sync.v1.modes"_s);
    const QString bModes = b.dir + u"/custom-modes.json"_s;
    QFile broken(bModes);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{broken");
    broken.close();

    b.addSnippet(u"署名"_s); // a save: the reconcile runs for all stores
    settle();
    EXPECT_EQ(shared.values.at(u"sync.v1.modes"_s), cloudModes);
    EXPECT_EQ(fileBytes(bModes), QByteArray("{broken"));
    EXPECT_TRUE(a.triggers().contains(u"署名"_s));

    b.manager->setEnabled(false);
    b.manager->setEnabled(true);
    ASSERT_EQ(b.modes().all().size(), 1);
    EXPECT_EQ(b.modes().all().first().name, u"議事録"_s);
    const QStringList aside = QDir(b.dir).entryList({u"custom-modes.unreadable-*"_s});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(fileBytes(b.dir + u'/' + aside.first()), QByteArray("{broken"));
}

TEST_F(CloudSyncManagerTest, AdoptedContentIsCheckedAsAnImportIs)
{
    switchOnBoth();
    // a's file holds a rule that could hang a dictation (written by hand, say).
    a.addRule(u"(a+)+$"_s, /*isRegex=*/true);
    a.addRule(u"安全"_s);
    settle();
    EXPECT_EQ(b.patterns(), QStringList({u"安全"_s}));
}

TEST_F(CloudSyncManagerTest, BadValuesInTheFolderChangeNothingAndAreNamed)
{
    switchOnBoth();
    b.addRule(u"既存"_s);
    settle();
    const QByteArray bDictionary = fileBytes(b.dir + u"/dictionary.json"_s);

    const QByteArray good = *SyncEnvelope::make(SyncedStorePayload::canonical(UserDictionary::File::empty()),
                                                 1.78e9, u"A-DEVICE"_s);
    QByteArray zeros(6 * 1024 * 1024, '0');
    struct Row {
        const char* name;
        QByteArray value;
        QString problem;
    };
    const Row rows[] = {
        {"not deflate at all", QByteArray("\xff\xfe garbage", 10), u"壊れています"_s},
        {"cut short", good.left(good.size() / 2), u"途中で切れています"_s},
        {"zip bomb", *RawDeflate::compress(zeros), u"大きすぎます"_s},
        {"newer format",
         *RawDeflate::compress(R"({"version":2,"updatedAt":1780000000,"deviceID":"A","payload":"{}"})"),
         u"新しい形式"_s},
        {"wrong shape for a dictionary",
         *SyncEnvelope::make(QByteArray("[1,2,3]"), 1.78e9, u"A-DEVICE"_s), u"形式が違います"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shared.put(u"sync.v1.dictionary"_s, row.value);
        const int writes = shared.writes[u"sync.v1.dictionary"_s];
        shared.deliver();
        b.manager->syncNow();
        settle();
        EXPECT_EQ(fileBytes(b.dir + u"/dictionary.json"_s), bDictionary);
        EXPECT_EQ(shared.values.at(u"sync.v1.dictionary"_s), row.value);
        EXPECT_EQ(shared.writes[u"sync.v1.dictionary"_s], writes);
        EXPECT_TRUE(b.manager->problemText().contains(row.problem)) << b.manager->problemText().toStdString();
    }
}

TEST_F(CloudSyncManagerTest, AValueTooLargeForTheFolderIsRefusedWhileTheOthersSync)
{
    // About 1.3 MB of text that compresses poorly.
    QByteArray noise(1'000'000, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& c : noise)
        c = char(random.bounded(256));
    a.addSnippet(u"大きい"_s, QString::fromLatin1(noise.toBase64()));
    a.addRule(u"あい"_s);
    a.choose();
    a.manager->start();
    a.manager->setEnabled(true);
    EXPECT_TRUE(a.manager->isOversized());
    EXPECT_FALSE(shared.values.contains(u"sync.v1.snippets"_s));
    EXPECT_TRUE(shared.values.contains(u"sync.v1.dictionary"_s));
    EXPECT_TRUE(shared.values.contains(u"sync.v1.modes"_s));

    // Still blocked after other pushes; cleared once the snippet fits.
    a.addRule(u"うえ"_s);
    settle();
    EXPECT_TRUE(a.manager->isOversized());
    ASSERT_TRUE(a.snippets().save(SnippetStore::File{{Snippet{u"小さい"_s, u"本文"_s, std::nullopt, std::nullopt}}}));
    a.notifications.postDidChange();
    settle();
    EXPECT_FALSE(a.manager->isOversized());
    EXPECT_TRUE(shared.values.contains(u"sync.v1.snippets"_s));
}

TEST_F(CloudSyncManagerTest, WithoutAFolderNothingSyncsAndTheSettingsSaySo)
{
    a.addRule(u"あい"_s);
    a.manager->start();
    a.manager->setEnabled(true);
    EXPECT_TRUE(shared.values.empty());
    EXPECT_TRUE(a.manager->problemText().contains(u"同期フォルダが選ばれていない"_s));
    EXPECT_FALSE(a.defaults.boolValue(CloudSyncManager::kInitializedKey).value_or(false));

    a.manager->setFolder(u"/shared"_s); // choosing one unites at once
    EXPECT_TRUE(shared.values.contains(u"sync.v1.dictionary"_s));
    EXPECT_EQ(a.manager->problemText(), QString());

    a.manager->setEnabled(false);
    EXPECT_EQ(a.manager->problemText(), QString());
    a.addRule(u"うえ"_s);
    const auto writes = shared.writes;
    settle();
    EXPECT_EQ(shared.writes, writes); // off: saves push nothing
}

TEST_F(CloudSyncManagerTest, AChangeReportedForOneKeyReconcilesOnlyThatStore)
{
    switchOnBoth();
    // A damaged dictionary value appears without being reported.
    shared.values[u"sync.v1.dictionary"_s] = QByteArray("damaged");
    // A third machine writes the snippets; b hears of "sync.v1.snippets" only.
    const QList<Snippet> snippets{{u"住所"_s, u"本文"_s, std::nullopt, std::nullopt}};
    shared.put(u"sync.v1.snippets"_s, *SyncEnvelope::make(SyncedStorePayload::canonical(snippets),
                                                          clock.now().toSecsSinceEpoch() + 10.0, u"C-DEVICE"_s));
    QSignalSpy imports(&b.notifications, &UserContentNotifications::veskaroUserContentDidImport);
    shared.deliver();
    EXPECT_TRUE(b.triggers().contains(u"住所"_s));
    // Announced as the snippets' import: the other editor windows keep their rows.
    using Stores = UserContentNotifications::Stores;
    ASSERT_GE(imports.count(), 1);
    for (const QList<QVariant>& announced : imports)
        EXPECT_EQ(announced.at(1).value<Stores>(), Stores(UserContentNotifications::Store::Snippets));
    EXPECT_EQ(b.manager->problemText(), QString());
    b.manager->syncNow(); // all three stores
    EXPECT_TRUE(b.manager->problemText().startsWith(u"辞書："_s));
}

TEST_F(CloudSyncManagerTest, SwitchingOffKeepsTheFolderAndSwitchingOnUnitesAgain)
{
    a.addSnippet(u"住所"_s);
    switchOnBoth();
    const auto values = shared.values;
    b.manager->setEnabled(false);
    EXPECT_EQ(shared.values, values);
    // Deleted here while off: it comes back with the next union.
    ASSERT_TRUE(b.snippets().save(SnippetStore::File{}));
    b.notifications.postDidChange();
    settle();
    EXPECT_TRUE(b.triggers().isEmpty());
    b.manager->setEnabled(true);
    EXPECT_TRUE(b.triggers().contains(u"住所"_s));
}

TEST_F(CloudSyncManagerTest, AValueTheSyncEngineSetAsideWhenBothMachinesWroteAtOnceIsNotLost)
{
    a.addSnippet(u"住所"_s);
    a.choose();
    a.manager->start();
    a.manager->setEnabled(true);
    // b switches on before a's snippets arrive and writes its own; the engine
    // keeps b's value and sets a's aside, on both sides.
    const QByteArray fromA = shared.values.at(kSnippetsKey);
    shared.values.erase(kSnippetsKey);
    b.choose();
    b.manager->start();
    b.manager->setEnabled(true);
    ASSERT_TRUE(shared.values.contains(kSnippetsKey));
    shared.putConflictCopy(kSnippetsKey, kCopy, fromA);
    settle();

    EXPECT_TRUE(a.triggers().contains(u"住所"_s));
    EXPECT_TRUE(b.triggers().contains(u"住所"_s));
    EXPECT_EQ(a.triggers(), b.triggers());
    EXPECT_EQ(triggersIn(shared.values.at(kSnippetsKey)), a.triggers());
    EXPECT_TRUE(shared.copies[kSnippetsKey].empty());
    EXPECT_EQ(a.manager->problemText(), QString());
    EXPECT_EQ(b.manager->problemText(), QString());
}

TEST_F(CloudSyncManagerTest, ConflictCopiesAreUnitedAndRemovedOnlyOnceTheUnionIsInTheFolder)
{
    const double at = clock.now().toSecsSinceEpoch();
    struct Row {
        const char* name;
        QByteArray copy;
        bool failWrites;
        bool united;      // the copy's snippet reached the local store
        QString problem;  // empty: the copy is taken in and removed
    };
    const Row rows[] = {
        {"a copy holding a snippet this machine lacks", snippetsValue({u"住所"_s}, at - 60), false, true, {}},
        {"a copy holding nothing new", snippetsValue({u"署名"_s}, at - 60), false, false, {}},
        {"a damaged copy", QByteArray("\xff\xfe garbage", 10), false, false, u"壊れています"_s},
        {"a copy from a newer version",
         *RawDeflate::compress(R"({"version":2,"updatedAt":1780000000,"deviceID":"C","payload":"[]"})"), false,
         false, u"新しい形式"_s},
        {"a copy too large to take in",
         [&] {
             QStringList many;
             for (int i = 0; i <= SnippetStore::maxImportCount; ++i)
                 many << u"語"_s + QString::number(i);
             return snippetsValue(many, at - 60);
         }(),
         false, false, u"多すぎます"_s},
        {"the push of the union fails", snippetsValue({u"住所"_s}, at - 60), true, true, u"書き込めませんでした"_s},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SharedFolder folder;
        Computer m{root(), u"m"_s + QString::number(index++), folder, clock};
        m.addSnippet(u"署名"_s);
        m.choose();
        m.manager->start();
        m.manager->setEnabled(true);
        const QByteArray before = folder.values.at(kSnippetsKey);
        const int writes = folder.writes[kSnippetsKey];

        folder.failWrites = row.failWrites;
        folder.putConflictCopy(kSnippetsKey, kCopy, row.copy);
        folder.deliver(); // a new copy is news about its key
        EXPECT_EQ(m.triggers().contains(u"住所"_s), row.united);
        EXPECT_TRUE(m.triggers().contains(u"署名"_s));
        EXPECT_EQ(folder.copies[kSnippetsKey].contains(kCopy), !row.problem.isEmpty());
        EXPECT_TRUE(m.manager->problemText().contains(row.problem)) << m.manager->problemText().toStdString();
        if (row.united && !row.failWrites) {
            EXPECT_EQ(triggersIn(folder.values.at(kSnippetsKey)), QStringList({u"住所"_s, u"署名"_s}));
        } else {
            EXPECT_EQ(folder.values.at(kSnippetsKey), before);
            EXPECT_EQ(folder.writes[kSnippetsKey], writes);
        }
        if (!row.problem.isEmpty() && !row.failWrites) {
            EXPECT_TRUE(m.manager->problemText().contains(kCopy));
        }

        // Once the folder takes writes again, the next reconcile finishes the job.
        if (row.failWrites) {
            folder.failWrites = false;
            m.manager->syncNow();
            EXPECT_FALSE(folder.copies[kSnippetsKey].contains(kCopy));
            EXPECT_EQ(triggersIn(folder.values.at(kSnippetsKey)), QStringList({u"住所"_s, u"署名"_s}));
            EXPECT_EQ(m.manager->problemText(), QString());
        }
        // A bad copy removed by hand: the problem goes with it.
        if (!row.failWrites && !row.problem.isEmpty()) {
            folder.copies[kSnippetsKey].erase(kCopy);
            m.manager->syncNow();
            EXPECT_EQ(m.manager->problemText(), QString());
        }
    }
}

TEST_F(CloudSyncManagerTest, AValueTheSyncEngineMovesInWhileSettingACopyAsideIsUnitedNotWrittenOver)
{
    a.addSnippet(u"署名"_s);
    a.choose();
    a.manager->start();
    a.manager->setEnabled(true);
    // The engine has renamed the losing value to its copy but not yet moved the
    // winner in: what is pushed now will be overwritten unseen.
    shared.values.erase(kSnippetsKey);
    shared.putConflictCopy(kSnippetsKey, kCopy, snippetsValue({u"住所"_s}, 1.7e9));
    shared.deliver();
    EXPECT_TRUE(a.triggers().contains(u"住所"_s));

    // The winner, another machine's value that never saw this one's, lands over that push.
    shared.put(kSnippetsKey, snippetsValue({u"住所"_s, u"挨拶"_s}, 1.7e9 + 1));
    shared.deliver();
    const QStringList all{u"住所"_s, u"挨拶"_s, u"署名"_s};
    EXPECT_EQ(a.triggers(), all);
    EXPECT_EQ(triggersIn(shared.values.at(kSnippetsKey)), all);
    EXPECT_TRUE(shared.copies[kSnippetsKey].empty());
    EXPECT_EQ(a.manager->problemText(), QString());
}

// A sync engine may keep the last of two crossing writes and drop the other
// without a copy (a plain network folder always does). The dropped push's
// machine must not then adopt a value that never saw it; yet a deletion made
// on a machine that had seen the push must still arrive.
TEST_F(CloudSyncManagerTest, APushDroppedByTheSyncEngineIsNotLostAndDeletionsStillArrive)
{
    switchOnBoth();
    // Each pushes on its own (one process carries both machines' save notices).
    const auto addAndPush = [](Computer& m, const QString& trigger) {
        auto list = m.snippets().load();
        list.append(Snippet{trigger, u"本文"_s, std::nullopt, std::nullopt});
        ASSERT_TRUE(m.snippets().save(SnippetStore::File{list}));
        m.manager->syncNow();
    };
    const QByteArray before = shared.values.at(kSnippetsKey);
    addAndPush(a, u"甲"_s);
    ASSERT_NE(shared.values.at(kSnippetsKey), before);
    shared.values[kSnippetsKey] = before; // b's write lands over a's, which b never saw
    addAndPush(b, u"乙"_s);
    const QStringList base = triggersIn(before);
    ASSERT_EQ(triggersIn(shared.values.at(kSnippetsKey)), base + QStringList{u"乙"_s});
    settle();
    const QStringList both = base + QStringList{u"乙"_s, u"甲"_s};
    EXPECT_EQ(a.triggers(), both);
    EXPECT_EQ(b.triggers(), both);
    EXPECT_EQ(triggersIn(shared.values.at(kSnippetsKey)), both);

    // Deletions on either side arrive on the other.
    b.removeSnippet(u"乙"_s);
    settle();
    EXPECT_EQ(a.triggers(), base + QStringList{u"甲"_s});
    a.removeSnippet(u"甲"_s);
    settle();
    EXPECT_EQ(b.triggers(), base);
    EXPECT_EQ(triggersIn(shared.values.at(kSnippetsKey)), base);

    // And it settles: nothing more is written.
    const auto writes = shared.writes;
    settle();
    EXPECT_EQ(shared.writes, writes);
}
