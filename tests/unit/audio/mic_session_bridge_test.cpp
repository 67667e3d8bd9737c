// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/audio/mic_session_bridge.h"
#include "core/history/history_folder.h"
#include "core/kit/clock.h"
#include "platform/testing/fake_distributed_notifications.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;

// Drives MicSessionBridge with fake notifications and a virtual clock, so time passes when a test
// advances it and no test sleeps. Outgoing, a session posts a begin notice, repeats it as a
// heartbeat and closes with an end notice. Incoming, notices from the sibling move two separate
// deadlines, one for the microphone and one for its audio, which callers compare with the current
// time. The sibling has to be marked as running for its notices to count.
const QString kSibling = QStringLiteral("jp.orvendel.quorlin");

// Member order matters: start initialises the clock, and the bridge is built from notifications
// and clock, so it comes after both. The constructor body runs once all of them exist.
class MicSessionBridgeTest : public ::testing::Test {
protected:
    MicSessionBridgeTest()
    {
        notifications.setRunning(kSibling, true);
        bridge.setOnPeerStateChanged([this] { ++peerChanges; });
    }
    QDateTime at(double seconds) const { return start.addMSecs(qint64(seconds * 1000)); }
    // The comparison is strict, so the microphone is free at the deadline itself. A deadline in
    // the distant past reads as not held.
    bool micHeld() const { return clock.now() < bridge.peerMicHoldUntil(); }

    QDateTime start{QDate(2026, 1, 1), QTime(10, 0), veskaro::dates::kUtc};
    VirtualClock clock{start};
    FakeDistributedNotifications notifications;
    MicSessionBridge bridge{notifications, clock};
    int peerChanges = 0;
};

TEST_F(MicSessionBridgeTest, AnnouncesASessionOnceAndRepeatsItEveryTwoSeconds)
{
    bridge.endSession(); // never announced: nothing
    EXPECT_TRUE(notifications.posted().empty());
    bridge.beginSession();
    // A second begin in a running session posts nothing and starts no second heartbeat.
    bridge.beginSession();
    EXPECT_EQ(notifications.postedNames(), (std::vector<QString>{MicSessionBridge::ownBeginName}));
    // One millisecond short of the interval, so the count stays at 1. The next two steps reach 2 s
    // and 4 s and bring it to 3.
    clock.advance(1999ms);
    EXPECT_EQ(notifications.posted().size(), 1u);
    clock.advance(1ms);
    clock.advance(2000ms);
    EXPECT_EQ(notifications.posted().size(), 3u);
    EXPECT_EQ(peerChanges, 2); // each heartbeat re-evaluates the mute
    bridge.endSession();
    // Ten seconds would hold five more heartbeats if the end had not stopped them. The end notice
    // is the last one posted.
    clock.advance(10s);
    EXPECT_EQ(notifications.postedNames(),
              (std::vector<QString>{MicSessionBridge::ownBeginName, MicSessionBridge::ownBeginName,
                                    MicSessionBridge::ownBeginName, MicSessionBridge::ownEndName}));
    EXPECT_TRUE(notifications.posted().back().userInfo.isEmpty());
    // No timer may stay behind on the clock after the session ends.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(MicSessionBridgeTest, TheSiblingHoldsTheMicrophoneForFiveSecondsAfterItsLastNotice)
{
    EXPECT_EQ(bridge.peerMicHoldUntil(), HistoryFolder::distantPast());
    EXPECT_EQ(notifications.deliver(MicSessionBridge::peerBeginName, kSibling), 1);
    // 4.9 s and then 5.1 s after the notice bracket the five-second limit from both sides.
    clock.advance(4900ms);
    EXPECT_TRUE(micHeld());
    clock.advance(200ms);
    EXPECT_FALSE(micHeld());
    // Microphone notices do not call the peer callback, unlike the audio notices further down.
    EXPECT_EQ(peerChanges, 0);
}

TEST_F(MicSessionBridgeTest, AnEndNoticeFreesTheMicrophoneAtOnce)
{
    notifications.deliver(MicSessionBridge::peerBeginName, kSibling);
    notifications.deliver(MicSessionBridge::peerEndName, kSibling);
    EXPECT_FALSE(micHeld());
    // The end notice puts the deadline back to its initial value instead of setting it to the
    // current time.
    EXPECT_EQ(bridge.peerMicHoldUntil(), HistoryFolder::distantPast());
}

// Two conditions are tried one at a time: the right notice from another sender, then the right
// sender while it is not running. Both deadlines and the callback count have to stay untouched.
TEST_F(MicSessionBridgeTest, NoticesFromAnyoneButTheRunningSiblingChangeNothing)
{
    // Someone else using the sibling's notice names.
    EXPECT_EQ(notifications.deliver(MicSessionBridge::peerBeginName, QStringLiteral("org.example.spoof")), 0);
    EXPECT_FALSE(micHeld());
    // The sibling's name while the sibling does not run.
    notifications.setRunning(kSibling, false);
    notifications.deliver(MicSessionBridge::peerBeginName, kSibling);
    notifications.deliver(MicSessionBridge::peerAudioBeginName, kSibling);
    EXPECT_FALSE(micHeld());
    EXPECT_EQ(bridge.peerAudioUntil(), HistoryFolder::distantPast());
    EXPECT_EQ(peerChanges, 0);
}

// The announced seconds are limited to the range 0.2 to 30, so 0.05 and -4 become 0.2 and 120
// becomes 30. A missing, infinite or text value falls back to 5, and the text "3" is not converted
// to a number.
TEST_F(MicSessionBridgeTest, AudioHoldFollowsTheAnnouncedSecondsWithinLimits)
{
    struct Row {
        const char* name;
        QVariantMap info;
        double heldSeconds;
    };
    const std::vector<Row> rows{
        {"missing: 5 s", {}, 5},
        {"3 s", {{QStringLiteral("seconds"), 3.0}}, 3},
        {"an integer", {{QStringLiteral("seconds"), 7}}, 7},
        {"too short: 0.2 s", {{QStringLiteral("seconds"), 0.05}}, 0.2},
        {"negative: 0.2 s", {{QStringLiteral("seconds"), -4.0}}, 0.2},
        {"too long: 30 s", {{QStringLiteral("seconds"), 120.0}}, 30},
        {"not a number: 5 s", {{QStringLiteral("seconds"), QStringLiteral("3")}}, 5},
        {"infinite: 5 s", {{QStringLiteral("seconds"), std::numeric_limits<double>::infinity()}}, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own bridge because holds only move later: after the 7 s row, a 0.2 s
        // notice would leave the deadline at 7 s.
        FakeDistributedNotifications n;
        n.setRunning(kSibling, true);
        MicSessionBridge b(n, clock);
        int changes = 0;
        b.setOnPeerStateChanged([&] { ++changes; });
        n.deliver(MicSessionBridge::peerAudioBeginName, kSibling, row.info);
        EXPECT_EQ(b.peerAudioUntil(), clock.now().addMSecs(qint64(row.heldSeconds * 1000)));
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(MicSessionBridgeTest, HoldsOnlyMoveLaterUntilTheirEndNotice)
{
    notifications.deliver(MicSessionBridge::peerAudioBeginName, kSibling, {{QStringLiteral("seconds"), 20.0}});
    // This notice would end at 3 s, before the 20 s already held, so the later deadline stays.
    notifications.deliver(MicSessionBridge::peerAudioBeginName, kSibling, {{QStringLiteral("seconds"), 3.0}});
    EXPECT_EQ(bridge.peerAudioUntil(), at(20));
    notifications.deliver(MicSessionBridge::peerAudioEndName, kSibling);
    EXPECT_EQ(bridge.peerAudioUntil(), HistoryFolder::distantPast());
    // All three notices call back, including the one that did not move the deadline.
    EXPECT_EQ(peerChanges, 3);
}

} // namespace
} // namespace veskaro
