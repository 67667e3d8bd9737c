// SPDX-License-Identifier: MIT
// The microphone hand-off between this program and a sibling application,
// each in its own process on the test session's private bus, and an impostor
// that sends the sibling's notices under another name.
#include <gtest/gtest.h>

#include <QFile>
#include <QSocketNotifier>

#include <unistd.h>

#include "core/audio/mic_session_bridge.h"
#include "core/history/history_folder.h"
#include "core/kit/clock.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "helper_process.h"
#include "platform/linux/dbus/dbus_distributed_notifications.h"

namespace veskaro {
namespace {

using veskaro::testing::HelperProcess;
using veskaro::testing::tellParent;
using veskaro::testing::waitFor;

// This program's side under a name of the test's own, so that a real
// Veskaro running in the same session never stands in its way.
QString selfName()
{
    const QString fromParent = qEnvironmentVariable("VESKARO_TEST_SELF");
    return fromParent.isEmpty() ? QStringLiteral("jp.orvendel.veskaro.test%1").arg(QCoreApplication::applicationPid())
                                : fromParent;
}
const QString kQuorlin = QStringLiteral("jp.orvendel.quorlin");

bool haveSessionBus()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

// Runs only in a helper process. "sibling" owns Quorlin's name and sends its
// notices when told on standard input; "impostor" sends the same notices
// under a name of its own.
TEST(SiblingHelperProcess, Run)
{
    const QByteArray role = veskaro::testing::helperRole();
    if (role != "sibling" && role != "impostor")
        GTEST_SKIP() << "helper process only";
    DBusDistributedNotifications bus(role == "sibling" ? kQuorlin : QStringLiteral("jp.orvendel.impostor"));
    auto begin = bus.observe(MicSessionBridge::ownBeginName, selfName(), [](const QVariantMap&) { tellParent("heard-begin"); });
    auto end = bus.observe(MicSessionBridge::ownEndName, selfName(), [](const QVariantMap&) { tellParent("heard-end"); });
    ASSERT_TRUE(waitFor([&] { return bus.ownsName(); }));
    tellParent("ready");
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const auto n = ::read(0, chunk, sizeof chunk);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const QByteArray& line : QByteArray(chunk, int(n)).split('\n')) {
            const QByteArray command = line.trimmed();
            if (command == "begin")
                bus.post(MicSessionBridge::peerBeginName);
            else if (command == "end")
                bus.post(MicSessionBridge::peerEndName);
            else if (command == "audio")
                bus.post(MicSessionBridge::peerAudioBeginName, {{QStringLiteral("seconds"), 30.0}});
            else if (command == "quit")
                QCoreApplication::quit();
        }
    });
    QCoreApplication::exec();
}

TEST(DBusDistributedNotificationsTest, HandsTheMicrophoneOffWithTheSiblingAndIgnoresAnImpostor)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "no session bus";
    AppDataDirectory::ensure(AppDataDirectory::path()); // where the log goes
    RealClock clock;
    DBusDistributedNotifications notifications(selfName());
    MicSessionBridge bridge(notifications, clock);
    int peerChanges = 0;
    bridge.setOnPeerStateChanged([&] { ++peerChanges; });
    ASSERT_TRUE(waitFor([&] { return notifications.ownsName(); }));

    QProcessEnvironment env;
    env.insert(QStringLiteral("VESKARO_TEST_SELF"), selfName());
    HelperProcess sibling(QStringLiteral("sibling"), QStringLiteral("SiblingHelperProcess.Run"), env);
    ASSERT_TRUE(sibling.waitFor("ready"));
    ASSERT_TRUE(waitFor([&] { return notifications.isApplicationRunning(kQuorlin); }));

    // Someone else sends the sibling's notices while the sibling runs.
    HelperProcess impostor(QStringLiteral("impostor"), QStringLiteral("SiblingHelperProcess.Run"), env);
    ASSERT_TRUE(impostor.waitFor("ready"));
    impostor.say("begin");
    impostor.say("audio");
    ASSERT_TRUE(waitFor([&] { return notifications.rejectedCount() >= 2; }));
    EXPECT_EQ(bridge.peerMicHoldUntil(), HistoryFolder::distantPast());
    EXPECT_EQ(bridge.peerAudioUntil(), HistoryFolder::distantPast());
    EXPECT_EQ(peerChanges, 0);
    QFile log(DiagnosticLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(QStringLiteral("兄弟アプリを名乗る通知を無視した")));
    EXPECT_FALSE(logged.contains(QStringLiteral("seconds")));

    // The sibling itself.
    sibling.say("begin");
    ASSERT_TRUE(waitFor([&] { return bridge.peerMicHoldUntil() > clock.now(); }));
    EXPECT_LE(bridge.peerMicHoldUntil(), clock.now().addSecs(5));
    sibling.say("audio");
    ASSERT_TRUE(waitFor([&] { return bridge.peerAudioUntil() > clock.now().addSecs(20); }));
    EXPECT_EQ(peerChanges, 1);
    sibling.say("end");
    ASSERT_TRUE(waitFor([&] { return bridge.peerMicHoldUntil() == HistoryFolder::distantPast(); }));

    // And the other way round: the sibling hears this program's session.
    bridge.beginSession();
    EXPECT_TRUE(sibling.waitFor("heard-begin"));
    bridge.endSession();
    EXPECT_TRUE(sibling.waitFor("heard-end"));

    // The sibling quits: its name has no owner, a begin notice under it counts for nothing.
    sibling.say("quit");
    ASSERT_TRUE(sibling.process().waitForFinished(5000));
    ASSERT_TRUE(waitFor([&] { return !notifications.isApplicationRunning(kQuorlin); }));
}

} // namespace
} // namespace veskaro
