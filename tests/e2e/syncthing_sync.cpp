// SPDX-License-Identifier: MIT
// Two machines' sync, each on its own folder, with two real Syncthing
// instances replicating the folders over loopback (configured here through
// their REST interface). Edits made on either side arrive on the other and
// nothing is lost. Skips (77) when syncthing is not installed.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include "app/sync/cloud_sync_manager.h"
#include "core/dictionary/snippet_store.h"
#include "core/dictionary/user_dictionary.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/diagnostic_log.h"
#include "core/sync/sync_envelope.h"
#include "core/sync/synced_store_payload.h"
#include "platform/linux/xdg/folder_cloud_key_value_store.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/synced_stores.h"
#include "support/wait.h"

using namespace veskaro;
using namespace Qt::StringLiterals;

namespace {

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

class Syncthing {
public:
    Syncthing(const QString& home, const QString& name) : m_home(home), m_name(name) {}
    ~Syncthing()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    bool start()
    {
        m_guiPort = freePort();
        listenPort = freePort();
        m_apiKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString program = QStandardPaths::findExecutable(u"syncthing"_s);
        if (QProcess::execute(program, {u"generate"_s, u"--home="_s + m_home, u"--no-default-folder"_s,
                                        u"--skip-port-probing"_s}) != 0)
            return false;
        if (!keepToLoopback())
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_home + u"/log.txt"_s);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"STNOUPGRADE"_s, u"1"_s);
        m_process.setProcessEnvironment(env);
        m_process.start(program, {u"serve"_s, u"--home="_s + m_home, u"--no-browser"_s, u"--no-restart"_s,
                                  u"--no-upgrade"_s, u"--no-default-folder"_s, u"--logflags=6"_s,
                                  u"--gui-address=127.0.0.1:"_s + QString::number(m_guiPort),
                                  u"--gui-apikey="_s + m_apiKey});
        if (!m_process.waitForStarted(5000))
            return false;
        // Up once the REST interface answers with the device's id.
        return veskaro::testing::waitFor(
            [this] {
                const auto status = get("/rest/system/status");
                deviceID = status.value(u"myID"_s).toString();
                return !deviceID.isEmpty();
            },
            30'000);
    }

    // Before the first start, so that no announcement, relay or port mapping
    // ever leaves the machine (the REST call in configure() comes later).
    bool keepToLoopback()
    {
        QFile file(m_home + u"/config.xml"_s);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QString xml = QString::fromUtf8(file.readAll());
        file.close();
        const std::pair<QString, QString> options[] = {
            {u"listenAddress"_s, u"tcp://127.0.0.1:"_s + QString::number(listenPort)},
            {u"globalAnnounceEnabled"_s, u"false"_s},
            {u"localAnnounceEnabled"_s, u"false"_s},
            {u"relaysEnabled"_s, u"false"_s},
            {u"natEnabled"_s, u"false"_s},
            {u"urAccepted"_s, u"-1"_s},
            {u"crashReportingEnabled"_s, u"false"_s},
            {u"autoUpgradeIntervalH"_s, u"0"_s},
        };
        for (const auto& [name, value] : options) {
            const QString open = u'<' + name + u'>';
            const QString close = u"</"_s + name + u'>';
            const qsizetype at = xml.indexOf(open);
            const qsizetype end = xml.indexOf(close, at);
            if (at < 0 || end < 0)
                return false;
            xml.replace(at + open.size(), end - at - open.size(), value);
        }
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml.toUtf8()) > 0;
    }

    QJsonObject get(const char* path)
    {
        auto res = client().Get(path);
        if (!res || res->status != 200)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    }
    bool send(const char* method, const std::string& path, const QJsonObject& body)
    {
        const std::string text = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        httplib::Result res = std::string(method) == "PATCH" ? client().Patch(path, text, "application/json")
                                                              : client().Post(path, text, "application/json");
        if (!res || res->status >= 300) {
            ADD_FAILURE() << m_name.toStdString() << " " << method << " " << path << ": "
                          << (res ? res->status : -1) << " " << (res ? res->body : std::string());
            return false;
        }
        return true;
    }

    // Loopback only: no discovery, relays, reporting or upgrades.
    bool configure(const Syncthing& peer, const QString& folder)
    {
        return send("PATCH", "/rest/config/options",
                    QJsonObject{{u"listenAddresses"_s, QJsonArray{QJsonValue(u"tcp://127.0.0.1:"_s + QString::number(listenPort))}},
                                {u"globalAnnounceEnabled"_s, false},
                                {u"localAnnounceEnabled"_s, false},
                                {u"relaysEnabled"_s, false},
                                {u"natEnabled"_s, false},
                                {u"urAccepted"_s, -1},
                                {u"crashReportingEnabled"_s, false},
                                {u"autoUpgradeIntervalH"_s, 0},
                                {u"reconnectionIntervalS"_s, 1},
                                // The test machine's disk may be shared and nearly full:
                                // Syncthing's own reserve (1 %) would stop every folder.
                                {u"minHomeDiskFree"_s, QJsonObject{{u"value"_s, 0}, {u"unit"_s, u"%"_s}}}}) &&
               send("POST", "/rest/config/devices",
                    QJsonObject{{u"deviceID"_s, peer.deviceID},
                                {u"name"_s, peer.m_name},
                                {u"addresses"_s, QJsonArray{QJsonValue(u"tcp://127.0.0.1:"_s + QString::number(peer.listenPort))}}}) &&
               send("POST", "/rest/config/folders",
                    QJsonObject{{u"id"_s, u"veskaro-sync"_s},
                                {u"label"_s, u"Veskaro"_s},
                                {u"path"_s, folder},
                                {u"type"_s, u"sendreceive"_s},
                                {u"rescanIntervalS"_s, 2},
                                {u"fsWatcherEnabled"_s, true},
                                {u"fsWatcherDelayS"_s, 1},
                                // A pull that fails (the file changed under it) is tried again
                                // after a second, not the default minute.
                                {u"pullerPauseS"_s, 1},
                                {u"minDiskFree"_s, QJsonObject{{u"value"_s, 0}, {u"unit"_s, u"%"_s}}},
                                {u"devices"_s, QJsonArray{QJsonValue(QJsonObject{{u"deviceID"_s, deviceID}}),
                                                          QJsonValue(QJsonObject{{u"deviceID"_s, peer.deviceID}})}}});
    }

    bool connectedTo(const Syncthing& peer)
    {
        return get("/rest/system/connections")
            .value(u"connections"_s)
            .toObject()
            .value(peer.deviceID)
            .toObject()
            .value(u"connected"_s)
            .toBool();
    }

    QString deviceID;
    int listenPort = 0;

private:
    httplib::Client& client()
    {
        if (!m_client) {
            m_client = std::make_unique<httplib::Client>("127.0.0.1", m_guiPort);
            m_client->set_default_headers({{"X-API-Key", m_apiKey.toStdString()}});
            m_client->set_connection_timeout(2);
            m_client->set_read_timeout(5);
        }
        return *m_client;
    }

    QString m_home;
    QString m_name;
    QProcess m_process;
    int m_guiPort = 0;
    QString m_apiKey;
    std::unique_ptr<httplib::Client> m_client;
};

// One machine's side: its stores, its settings, its sync on its folder.
struct Computer : veskaro::testing::SyncedStores {
    Computer(const QString& root, const QString& name, Clock& clock) : SyncedStores(root + u'/' + name + u"/data"_s, clock)
    {
        QDir().mkpath(folder());
        defaults.setString(CloudSyncManager::kFolderKey, folder());
        manager = std::make_unique<CloudSyncManager>(
            defaults, clock, notifications, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            [&clock](const QString& f) -> std::unique_ptr<CloudKeyValueStore> {
                return std::make_unique<FolderCloudKeyValueStore>(f, clock);
            },
            CloudSyncManager::Paths{dictionaryPath(), snippetsPath(), modesPath()});
    }
    QString folder() const { return QDir::cleanPath(dir + u"/../sync"_s); }

    std::unique_ptr<CloudSyncManager> manager;
};

QStringList conflictCopies(const Computer& m)
{
    QStringList copies;
    for (const QString& name : QDir(m.folder()).entryList(QDir::Files))
        if (FolderCloudKeyValueStore::conflictCopyKey(name))
            copies << name;
    return copies;
}

// What each folder holds, for a failure's message.
std::string listing(Computer& a, Computer& b)
{
    const QString text = u"a: "_s + QDir(a.folder()).entryList(QDir::Files | QDir::Hidden).join(u", "_s) +
                         u"\nb: "_s + QDir(b.folder()).entryList(QDir::Files | QDir::Hidden).join(u", "_s) +
                         u"\na: "_s + a.manager->problemText() + u"\nb: "_s + b.manager->problemText() +
                         u"\nsnippets a: "_s + a.triggers().join(u',') + u" b: "_s + b.triggers().join(u',');
    return text.toStdString();
}

constexpr int kArrival = 60'000; // ms for one edit to cross: Syncthing's scan, transfer, our watch

} // namespace

class SyncthingSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(stA.start());
        ASSERT_TRUE(stB.start());
        ASSERT_TRUE(stA.configure(stB, a.folder()));
        ASSERT_TRUE(stB.configure(stA, b.folder()));
        ASSERT_TRUE(veskaro::testing::waitFor([&] { return stA.connectedTo(stB); }, 60'000))
            << "the instances never connected";
    }
    void TearDown() override
    {
        // The copies taken in during the run, for the record.
        QFile log(DiagnosticLog::path());
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray& line : log.readAll().split('\n'))
                if (line.contains("sync-conflict") || line.contains("conflicted copy"))
                    std::fprintf(stderr, "%s\n", line.constData());
        log.close();
        log.remove();
        // Syncthing's own account of a failed run (times in microseconds).
        if (HasFailure())
            for (const char* name : {"/st-a/log.txt", "/st-b/log.txt"}) {
                QFile engineLog(root.path() + QString::fromLatin1(name));
                if (engineLog.open(QIODevice::ReadOnly))
                    std::fprintf(stderr, "==== %s\n%s\n", name, engineLog.readAll().constData());
            }
    }

    QTemporaryDir root;
    RealClock clock;
    Computer a{root.path(), u"a"_s, clock};
    Computer b{root.path(), u"b"_s, clock};
    Syncthing stA{root.path() + u"/st-a"_s, u"a"_s};
    Syncthing stB{root.path() + u"/st-b"_s, u"b"_s};
};

// The snippets a machine's folder holds, as the sync wrote them.
QStringList triggersInFolder(const Computer& m)
{
    QStringList out;
    QFile file(m.folder() + u"/sync.v1.snippets"_s);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    auto decoded = SyncEnvelope::decode(file.readAll(), 2e9);
    if (!decoded)
        return out;
    for (const auto& snippet : SyncedStorePayload::decodeSnippets(decoded->payloadJSON).value_or(QList<SnippetStore::Snippet>()))
        out << snippet.trigger;
    return out;
}

TEST_F(SyncthingSyncTest, EditsOnEachMachineArriveOnTheOtherAndNothingIsLost)
{

    // Each machine starts with content of its own; switching on unites.
    a.addRule(u"あいう"_s);
    a.addSnippet(u"住所"_s);
    b.addRule(u"かきく"_s);
    a.manager->start();
    a.manager->setEnabled(true);
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return QFile::exists(b.folder() + u"/sync.v1.dictionary"_s); }, kArrival));
    b.manager->start();
    b.manager->setEnabled(true);
    const QStringList both{u"あいう"_s, u"かきく"_s};
    EXPECT_TRUE(veskaro::testing::waitFor([&] { return a.patterns() == both && b.patterns() == both; }, kArrival))
        << a.patterns().join(u',').toStdString() << " / " << b.patterns().join(u',').toStdString();
    // b switched on before a's snippets arrived: the engine saw two versions
    // at once and set one aside; its content must still reach both sides.
    EXPECT_TRUE(veskaro::testing::waitFor([&] { return b.triggers().contains(u"住所"_s); }, kArrival))
        << listing(a, b);

    // Later edits, one side then the other.
    b.addSnippet(u"署名"_s);
    EXPECT_TRUE(veskaro::testing::waitFor([&] { return a.triggers().contains(u"署名"_s); }, kArrival));
    a.addRule(u"さしす"_s);
    EXPECT_TRUE(veskaro::testing::waitFor([&] { return b.patterns().contains(u"さしす"_s); }, kArrival));
    ASSERT_TRUE(b.modes().replaceAll({CustomFormatMode{u"M1"_s, u"議事録"_s, u"📝"_s, u"要点を箇条書きに"_s, false, true}}));
    b.notifications.postDidChange();
    EXPECT_TRUE(veskaro::testing::waitFor([&] { return a.modes().all().size() == 1; }, kArrival));

    // Nothing was lost on either side.
    const QStringList rules{u"あいう"_s, u"かきく"_s, u"さしす"_s};
    EXPECT_TRUE(veskaro::testing::waitFor([&] { return b.patterns() == rules && a.triggers() == b.triggers(); },
                                          kArrival));
    EXPECT_EQ(a.patterns(), rules);
    EXPECT_TRUE(a.triggers().contains(u"住所"_s) && a.triggers().contains(u"署名"_s)) << listing(a, b);
    // Every copy the engine set aside was taken in and removed.
    EXPECT_TRUE(veskaro::testing::waitFor([&] { return conflictCopies(a).isEmpty() && conflictCopies(b).isEmpty(); },
                                          kArrival))
        << listing(a, b);
    EXPECT_EQ(b.modes().all(), a.modes().all());
    EXPECT_EQ(a.manager->problemText(), QString());
    EXPECT_EQ(b.manager->problemText(), QString());
}

// Both machines change the snippets while they cannot reach each other. When
// they meet, Syncthing either sets one value aside as a copy or, when the two
// writes cross its scan, silently keeps the later one; either way both edits
// must end up on both machines.
TEST_F(SyncthingSyncTest, EditsMadeWhileTheMachinesCannotReachEachOtherAreBothKept)
{
    a.manager->start();
    a.manager->setEnabled(true);
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return QFile::exists(b.folder() + u"/sync.v1.snippets"_s); }, kArrival));
    b.manager->start();
    b.manager->setEnabled(true);
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return !a.triggers().isEmpty() && a.triggers() == b.triggers(); },
                                          kArrival));

    // b's folder stops syncing; both machines change the snippets meanwhile.
    ASSERT_TRUE(stB.send("PATCH", "/rest/config/folders/veskaro-sync", QJsonObject{{u"paused"_s, true}}));
    a.addSnippet(u"甲"_s);
    b.addSnippet(u"乙"_s);
    ASSERT_TRUE(veskaro::testing::waitFor(
        [&] { return triggersInFolder(a).contains(u"甲"_s) && triggersInFolder(b).contains(u"乙"_s); }, kArrival));
    // Back in touch: the engine sees two versions written at once and sets one aside.
    ASSERT_TRUE(stB.send("PATCH", "/rest/config/folders/veskaro-sync", QJsonObject{{u"paused"_s, false}}));
    EXPECT_TRUE(veskaro::testing::waitFor(
        [&] {
            const QStringList both = a.triggers();
            return both.contains(u"甲"_s) && both.contains(u"乙"_s) && b.triggers() == both &&
                   conflictCopies(a).isEmpty() && conflictCopies(b).isEmpty();
        },
        kArrival))
        << listing(a, b);
    EXPECT_EQ(a.manager->problemText(), QString());
    EXPECT_EQ(b.manager->problemText(), QString());
}

int main(int argc, char** argv)
{
    if (QStandardPaths::findExecutable(QStringLiteral("syncthing")).isEmpty()) {
        std::fprintf(stderr, "syncthing is not installed: skipped\n");
        return 77;
    }
    // A private home: the stores' standard places and Syncthing's own files.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", QByteArray(home.path().toUtf8() + "/data"));
    qputenv("XDG_CONFIG_HOME", QByteArray(home.path().toUtf8() + "/config"));
    qputenv("XDG_STATE_HOME", QByteArray(home.path().toUtf8() + "/state"));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
