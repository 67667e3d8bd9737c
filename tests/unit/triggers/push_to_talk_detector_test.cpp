// SPDX-License-Identifier: MIT
// The detector on virtual time against a scripted keyboard: every case is a
// sequence of key readings and events, polled by the detector's own timer.
#include <gtest/gtest.h>

#include <vector>

#include "core/kit/clock.h"
#include "core/triggers/push_to_talk_detector.h"
#include "platform/testing/fake_modifier_keys.h"
#include "platform/testing/fake_session_signals.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Event = ModifierKeys::Event;

// Drives PushToTalkDetector with a virtual clock, scripted key readings and fake session signals,
// then checks its callbacks, log lines and re-arm count. Three sources say whether the key is
// down: a polled state, the modifier flags and change events. Tests make them agree or contradict
// each other. Key readings are judged at polls, so the clock has to advance before a press or
// release shows. A hold that lasts 0.15 s leads to onPress, and it then ends in onRelease with its
// length, in onInterrupt, or silently when it is suppressed.
constexpr PushToTalkKey kKey = PushToTalkKey::LeftControl;

// The detector sits behind a pointer so that make can replace it in the middle of a test. It is
// declared after the clock, the fakes and the log it refers to, so it is destroyed before them.
class PushToTalkDetectorTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    // Builds, configures and starts a detector on the same fakes, removing the old one first so
    // that two never share them. Counters and log are not cleared, so a test that calls this again
    // goes on with running totals.
    void make()
    {
        detector.reset();
        detector = std::make_unique<PushToTalkDetector>(
            clock, PushToTalkDetector::SystemHooks{&keys, &session, [this](const QString& line) { log.append(line); }});
        detector->onPress = [this] { ++presses; };
        detector->onRelease = [this](double held) { releases.push_back(held); };
        detector->onInterrupt = [this] { ++interrupts; };
        detector->reconfigure(kKey);
        detector->start();
        clock.advance(60ms); // leaves the awaiting-idle state with the key up
    }

    // A real press: the key's state, the flags and a change event agree.
    void press(bool state = true, bool flags = true, bool event = true)
    {
        // The sources are switched separately so that a test can make them disagree. With flags
        // off, the control bit keeps its earlier value and the event, if sent, carries 0.
        keys.down[kKey] = state;
        if (flags)
            keys.flags |= ModifierFlags::control;
        if (event)
            keys.send({Event::Kind::ModifierChanged, kKey, flags ? ModifierFlags::control : 0});
    }
    // Changes the readings without running a poll; onRelease comes once the clock has advanced.
    void release(bool event = true)
    {
        keys.down[kKey] = false;
        keys.flags &= ~ModifierFlags::control;
        if (event)
            keys.send({Event::Kind::ModifierChanged, kKey, 0});
    }
    void otherKey() { keys.send({Event::Kind::OtherKeyDown, std::nullopt, 0}); }

    VirtualClock clock;
    FakeModifierKeys keys;
    FakeSessionSignals session;
    QStringList log;
    std::unique_ptr<PushToTalkDetector> detector;
    int presses = 0;
    int interrupts = 0;
    std::vector<double> releases;
};

// MARK: - Holding and releasing

TEST_F(PushToTalkDetectorTest, AShortTapDoesNothingAndAHoldPressesAndReleasesWithItsLength)
{
    press();
    clock.advance(100ms);
    release();
    clock.advance(100ms);
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(releases.empty());

    press();
    clock.advance(140ms);
    EXPECT_EQ(presses, 0);
    clock.advance(60ms); // the first poll at or after 0.15 s of seen hold
    EXPECT_EQ(presses, 1);
    release();
    clock.advance(60ms);
    ASSERT_EQ(releases.size(), 1u);
    // Both ends of the hold are noticed at polls, so its length is only as exact as the polling.
    EXPECT_NEAR(releases[0], 0.20, 0.035);
    EXPECT_EQ(interrupts, 0);
}

TEST_F(PushToTalkDetectorTest, HeldTimeIsMonotonicWhateverTheWallClockDoes)
{
    press();
    clock.advance(200ms);
    clock.setWallClock(clock.now().addSecs(-3600)); // the user or NTP moves the date back
    clock.advance(100ms);
    release();
    clock.advance(40ms);
    ASSERT_EQ(releases.size(), 1u);
    // The key was down for 300 ms. A length taken from the wall clock would be near -3600 s after
    // the jump.
    EXPECT_GT(releases[0], 0.29);
    EXPECT_LT(releases[0], 0.36);
}

TEST_F(PushToTalkDetectorTest, AnotherKeyCancelsAPendingPressSilentlyAndInterruptsAnEngagedOne)
{
    press();
    clock.advance(60ms);
    otherKey(); // Ctrl+C typed with the push-to-talk key
    clock.advance(300ms);
    // At 60 ms the hold had not reached 0.15 s, so the owner had heard of no press and there is
    // nothing to interrupt.
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(interrupts, 0);
    release();
    clock.advance(60ms);

    press();
    clock.advance(200ms);
    ASSERT_EQ(presses, 1);
    otherKey();
    // The interrupt comes with the key event itself, without waiting for a poll.
    EXPECT_EQ(interrupts, 1);
    clock.advance(1s); // still held: nothing starts until it is released
    EXPECT_EQ(presses, 1);
    release();
    clock.advance(60ms);
    // An interrupted hold is not reported as released as well, so the owner gets one ending for
    // its press.
    EXPECT_TRUE(releases.empty());
    press();
    clock.advance(200ms);
    EXPECT_EQ(presses, 2);
}

TEST_F(PushToTalkDetectorTest, ALockedSessionRefusesTheStartUntilTheKeyIsReleased)
{
    session.locked = true;
    press();
    clock.advance(1s);
    EXPECT_EQ(presses, 0);
    // One line for the whole second, although the held key is polled many times.
    EXPECT_EQ(log.count(QStringLiteral("ロック中のため録音を開始しない")), 1);
    session.locked = false;
    // Unlocking does not revive the refused press; the finger has to come up first.
    clock.advance(1s);
    EXPECT_EQ(presses, 0);
    release();
    clock.advance(60ms);
    press();
    clock.advance(200ms);
    EXPECT_EQ(presses, 1);
}

TEST_F(PushToTalkDetectorTest, SuppressionStartAndReconfigureIgnoreAKeyAlreadyHeld)
{
    press();
    clock.advance(200ms);
    ASSERT_EQ(presses, 1);
    // Suppression drops an engaged hold without release or interrupt. The 2 s that follow go well
    // past the 0.5 s, which shows that the held key is still ignored afterwards.
    detector->suppress(0.5);
    clock.advance(2s);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(releases.empty());
    EXPECT_EQ(interrupts, 0);
    release();
    clock.advance(60ms);
    press();
    clock.advance(200ms);
    EXPECT_EQ(presses, 2);
    release();
    clock.advance(60ms);

    detector->stop();
    // Pressed while stopped, so the detector finds the key already down when it starts and must
    // wait for a release.
    press();
    detector->start();
    clock.advance(2s);
    EXPECT_EQ(presses, 2);
    release();
    clock.advance(60ms);

    press();
    detector->reconfigure(kKey);
    clock.advance(2s);
    EXPECT_EQ(presses, 2);
}

TEST_F(PushToTalkDetectorTest, WhilePausedNothingChanges)
{
    detector->setPaused(true);
    detector->reset();
    press();
    clock.advance(1s);
    release();
    clock.advance(100ms);
    EXPECT_EQ(presses, 0);
    detector->setPaused(false);
    detector->suppress(0.3);
    press();
    clock.advance(200ms); // still suppressed
    EXPECT_EQ(presses, 0);
    release();
    clock.advance(200ms);
    // 400 ms have passed since suppress(0.3), so this press counts, while the one made inside that
    // time was lost.
    press();
    clock.advance(200ms);
    EXPECT_EQ(presses, 1);
}

// MARK: - Readings that lie

TEST_F(PushToTalkDetectorTest, AStuckStateReadingIsReplacedByTheFlagsAfterFiveSeconds)
{
    press();
    clock.advance(200ms);
    release();
    clock.advance(60ms);
    ASSERT_EQ(releases.size(), 1u); // the key has now been seen in the flags

    keys.down[kKey] = true; // the state freezes as held; flags say released
    // The state alone has claimed a hold for 4.9 s, far beyond 0.15 s, but the flags contradict it
    // and no press is reported. The next 200 ms cross the five-second limit.
    clock.advance(4900ms);
    EXPECT_EQ(presses, 1);
    clock.advance(200ms);
    EXPECT_TRUE(log.contains(QStringLiteral("keyState が固着とみなし、以後この読みを使わない（フラグは未押下のまま）")));

    press(/*state=*/true, /*flags=*/true, /*event=*/true); // a real press, judged by the flags
    clock.advance(200ms);
    EXPECT_EQ(presses, 2);
    keys.flags = 0;
    keys.send({Event::Kind::ModifierChanged, kKey, 0});
    clock.advance(60ms);
    EXPECT_EQ(releases.size(), 2u);

    // One released reading is enough to end the stuck verdict.
    keys.down[kKey] = false;
    clock.advance(60ms);
    EXPECT_TRUE(log.contains(QStringLiteral("keyState の固着が解けた（未押下を観測）")));
}

TEST_F(PushToTalkDetectorTest, ABlindStateReadingIsDroppedForTheEvents)
{
    press();
    clock.advance(200ms);
    release();
    clock.advance(60ms); // the state reading has worked once

    // Now the state stays released while events and flags say held.
    press(/*state=*/false, /*flags=*/true, /*event=*/true);
    const QString blind = QStringLiteral("keyState が盲目とみなし実績を取り下げ（イベントは押下・状態は未押下が継続）");
    clock.advance(450ms);
    EXPECT_FALSE(log.contains(blind));
    EXPECT_EQ(presses, 1);
    // 550 ms after the press, which crosses the limit that 450 ms had not reached.
    clock.advance(100ms);
    EXPECT_TRUE(log.contains(blind));
    clock.advance(200ms); // the events now decide: the hold begins
    EXPECT_EQ(presses, 2);
}

TEST_F(PushToTalkDetectorTest, AnUncorroboratedHoldOfAFlagKeyIsInterruptedNotReleased)
{
    // A key whose state reading never works, seen once in the flags.
    press(/*state=*/false, /*flags=*/true, /*event=*/true);
    clock.advance(200ms);
    release();
    clock.advance(60ms);
    ASSERT_EQ(releases.size(), 1u);

    // Events say held, the flags never do.
    keys.send({Event::Kind::ModifierChanged, kKey, ModifierFlags::control});
    // Only the event carried the control bit; the flags reading itself is still 0, so nothing
    // confirms this hold.
    clock.advance(300ms);
    ASSERT_EQ(presses, 2);
    keys.send({Event::Kind::ModifierChanged, kKey, 0});
    clock.advance(60ms);
    // The hold ended normally as far as the events go, but without any support from the flags it
    // is thrown away as an interrupt, so the release count stays at one.
    EXPECT_EQ(releases.size(), 1u);
    EXPECT_EQ(interrupts, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("裏づけの無い録音を破棄（指の証拠が一度も無いまま「離した」に落ちた）")));
}

TEST(PushToTalkKeyIsHeldTest, SideBitsDecideWhenPresentElseTheFamily)
{
    struct Row {
        std::uint64_t flags;
        PushToTalkKey key;
        bool held;
    };
    // 0x100000 alone is true for both Super keys because nothing in it tells the sides apart. The
    // low bits in 0x100108 single out the left key and make the right one false.
    const Row rows[] = {
        {0x100108, PushToTalkKey::LeftSuper, true},   {0x100108, PushToTalkKey::RightSuper, false},
        {0x100000, PushToTalkKey::LeftSuper, true},   {0x100000, PushToTalkKey::RightSuper, true},
        {0x800000, PushToTalkKey::FnKey, true},         {0x42000, PushToTalkKey::RightControl, true},
        {0x42000, PushToTalkKey::LeftControl, false},   {0x20000, PushToTalkKey::LeftAlt, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PushToTalkDetector::keyIsHeld(row.flags, row.key), row.held)
            << std::hex << row.flags << " " << int(row.key);
}

// MARK: - Healing

TEST_F(PushToTalkDetectorTest, AWakeSignalWaitsForTheReleaseAndTheLaterReasonWins)
{
    press();
    clock.advance(200ms);
    session.send(SessionSignals::Signal::WillSleep);
    session.send(SessionSignals::Signal::DidWake);
    clock.advance(1s);
    // The re-arm is held back while the key is down, so it does not cut into the running hold.
    EXPECT_EQ(detector->rearmCount(), 0);
    release();
    clock.advance(100ms);
    EXPECT_EQ(detector->rearmCount(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("復帰系の合図を受領: スリープ入り")));
    // Two signals arrived but one re-arm ran, and its line names the wake, which replaced the
    // sleep as the reason.
    EXPECT_EQ(log.filter(QStringLiteral("張り直し: ")), QStringList{QStringLiteral("張り直し: スリープ復帰")});
    EXPECT_EQ(keys.watchCount, 2); // the event watch was installed again
}

TEST_F(PushToTalkDetectorTest, AGhostPressIsDiscardedAfterItsLimit)
{
    // A key never seen in the flags: 600 s.
    press(/*state=*/true, /*flags=*/false, /*event=*/false);
    clock.advance(200ms);
    ASSERT_EQ(presses, 1);
    // Together with the 200 ms before it this is 599.2 s, just short of the limit; one more second
    // crosses it.
    clock.advance(599s);
    EXPECT_EQ(interrupts, 0);
    clock.advance(1s);
    EXPECT_EQ(interrupts, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("幽霊の押下とみなし録音を破棄（600秒のあいだ修飾フラグが一度も押下と言わなかった）")));

    // A key seen in the flags before, held by its events alone: 120 s.
    release(/*event=*/false);
    make();
    press(/*state=*/false, /*flags=*/true, /*event=*/true);
    clock.advance(200ms);
    release();
    clock.advance(60ms);
    keys.send({Event::Kind::ModifierChanged, kKey, ModifierFlags::control});
    clock.advance(200ms);
    // One press from the first detector and two from the second, since make keeps the counters.
    ASSERT_EQ(presses, 3);
    clock.advance(119s);
    EXPECT_EQ(interrupts, 1);
    clock.advance(1s);
    EXPECT_EQ(interrupts, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("幽霊の押下とみなし録音を破棄（120秒のあいだ修飾フラグが一度も押下と言わなかった）")));
}

TEST_F(PushToTalkDetectorTest, AKeyHeldWhileAwaitingIdleForcesARearmEvery120Seconds)
{
    // Puts the detector back into waiting for an idle key with no quiet time, so the key that goes
    // down next is taken as left over and not as a press.
    detector->suppress(0.0);
    keys.down[kKey] = true; // reads as held, never released
    clock.advance(119s);
    EXPECT_EQ(detector->rearmCount(), 0);
    clock.advance(2s);
    EXPECT_EQ(detector->rearmCount(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("固着とみなし強制的に張り直し（録音せず120秒以上押下のまま）")));
    // The count starts again after a re-arm, so a key that stays stuck leads to another one 120 s
    // later.
    clock.advance(120s);
    EXPECT_EQ(detector->rearmCount(), 2);
    EXPECT_EQ(presses, 0);
}

TEST_F(PushToTalkDetectorTest, AnIdleDetectorRearmsEvery300Seconds)
{
    // The 60 ms spent in make are already on the clock, so this is 299.06 s after the start.
    clock.advance(299s);
    EXPECT_EQ(detector->rearmCount(), 0);
    clock.advance(2s);
    EXPECT_EQ(detector->rearmCount(), 1);
    clock.advance(300s);
    EXPECT_EQ(detector->rearmCount(), 2);
}

TEST_F(PushToTalkDetectorTest, StopLeavesNothingScheduled)
{
    detector->stop();
    // The polling timer is gone. The checks below show that the key watch and the session signals
    // are let go as well.
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_FALSE(keys.isWatched());
    session.send(SessionSignals::Signal::Unlocked);
    EXPECT_FALSE(log.contains(QStringLiteral("復帰系の合図を受領: ロック解除")));
}

// MARK: - Diagnostics

TEST_F(PushToTalkDetectorTest, KeyDebuggingOnlyWithExactlyOneAndThePollLineOnlyWhenItChanges)
{
    // Set before make so that the new detector runs with it from the start. The value true must
    // not switch the output on.
    qputenv("VESKARO_DEBUG_KEYS", "true");
    make();
    press();
    clock.advance(200ms);
    EXPECT_TRUE(log.filter(QStringLiteral("keys=[")).isEmpty());

    release();
    clock.advance(100ms);
    qputenv("VESKARO_DEBUG_KEYS", "1");
    log.clear();
    make();
    clock.advance(1s);
    // A second of unchanged polls leaves a single line.
    EXPECT_EQ(log.filter(QStringLiteral("keys=[")), QStringList{QStringLiteral("keys=[] xState=0x0 flags=0x0")});
    press();
    clock.advance(200ms);
    EXPECT_TRUE(log.contains(QStringLiteral("keys=[左Ctrl] xState=0x0 flags=0x40000")));
    EXPECT_TRUE(log.contains(QStringLiteral("press key=Control_L event=true state=true")));
    // The environment belongs to the whole process, so the variable would carry over into tests
    // that run later.
    qunsetenv("VESKARO_DEBUG_KEYS");
}

TEST_F(PushToTalkDetectorTest, TheFnKeyIsReportedUnusableWithTheReason)
{
    detector->reconfigure(PushToTalkKey::FnKey);
    // Has to stop the test on failure, because the next lines dereference the optional.
    ASSERT_TRUE(detector->unavailableReason().has_value());
    EXPECT_TRUE(detector->unavailableReason()->contains(QStringLiteral("fn")));
    EXPECT_TRUE(log.contains(*detector->unavailableReason()));
    detector->reconfigure(PushToTalkKey::RightShift);
    EXPECT_FALSE(detector->unavailableReason().has_value());
}

TEST(PushToTalkDetectorWithoutHooksTest, NotesGoToTheNoteLogAndTheOwnerPolls)
{
    VirtualClock clock;
    // Without hooks the detector schedules no timer, so the test supplies the readings through env
    // and calls poll itself.
    PushToTalkDetector detector(clock, std::nullopt);
    bool down = false;
    bool locked = true;
    detector.env.keyState = [&](PushToTalkKey) { return down; };
    detector.env.sessionLocked = [&] { return locked; };
    detector.reconfigure(kKey);
    detector.start();
    EXPECT_EQ(clock.pendingCount(), 0);
    // A poll with the key up ends the wait for idle; without it the key would count as already
    // held.
    detector.poll();
    down = true;
    // Ten polls 30 ms apart cover 300 ms, enough to pass 0.15 s and reach the lock check, which
    // notes its refusal once.
    for (int i = 0; i < 10; ++i) {
        clock.advance(30ms);
        detector.poll();
    }
    EXPECT_EQ(detector.noteLog(), QStringList{QStringLiteral("ロック中のため録音を開始しない")});
    EXPECT_EQ(detector.realLogWrites(), 0);
}

} // namespace
} // namespace veskaro
