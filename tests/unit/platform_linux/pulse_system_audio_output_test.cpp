// SPDX-License-Identifier: MIT
// The muter and the tones against the test session's PulseAudio server; its
// default output is the null sink "spk", whose mute state pactl reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include <QFile>
#include <QThread>

#include "core/audio/feedback_sounds.h"
#include "core/audio/system_audio_muter.h"
#include "core/audio/wireless_output_monitor.h"
#include "helper_process.h"
#include "platform/linux/process/termination_signals.h"
#include "platform/linux/pulse/pulse_sounds.h"
#include "platform/linux/pulse/pulse_system_audio_output.h"
#include "pulse_session.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

using veskaro::testing::HelperProcess;
using veskaro::testing::sinkMuted;
using veskaro::testing::setSinkMuted;

// Runs the muter, the volume controls, the wireless check and the tones against a live sound
// server, and reads the sink's mute state back through pactl rather than through the classes under
// test. Tests that need a process to die start the helper test in a second process, pass it a role
// and a state file, and wait for its "engaged" before they kill or signal it. The sink belongs to
// the whole session, so the fixture unmutes it before and after each test.
const QString kSpeakers = QStringLiteral("spk");

// Runs only in a helper process: mutes the sound and then either waits to be
// killed, or runs the event loop until a termination signal ends it.
TEST(AudioHelperProcess, Muter)
{
    const QByteArray role = veskaro::testing::helperRole();
    // In an ordinary run the role matches neither name. Without the skip, this test would mute the
    // session's sink and then block.
    if (role != "mute-then-wait" && role != "mute-until-signal")
        GTEST_SKIP() << "helper process only";
    PulseSystemAudioOutput output{PulseServer{}};
    SystemAudioMuter muter(output, qEnvironmentVariable("VESKARO_TEST_MUTE_STATE"));
    // The signal handling and the restore on quit are set up before the sound is muted, so a
    // signal sent right after "engaged" finds both in place.
    quitOnTerminationSignals(*QCoreApplication::instance());
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] { muter.restore(); });
    muter.engage();
    veskaro::testing::tellParent("engaged");
    // Sleeping runs no event loop, so no aboutToQuit comes to restore the sound while the parent
    // kills this process. The 60 s bound the wait if no kill comes.
    if (role == "mute-then-wait")
        QThread::sleep(60);
    else
        QCoreApplication::exec();
}

class PulseSystemAudioOutputTest : public veskaro::testing::TempDirTest {
protected:
    void SetUp() override
    {
        if (!veskaro::testing::pulseRuns())
            GTEST_SKIP() << "no PulseAudio server in this session";
        ASSERT_EQ(output.defaultOutputDevice(), kSpeakers);
        // A mute left over from outside would look like the user's own and change what the muter
        // gives back.
        setSinkMuted(kSpeakers, false);
    }
    // GoogleTest calls this even when SetUp skipped, hence the second check for a server.
    void TearDown() override
    {
        if (veskaro::testing::pulseRuns())
            setSinkMuted(kSpeakers, false);
    }
    // The helper and the test share this path, so the test can restore what a killed helper left
    // muted.
    QString state() const { return path(QStringLiteral("muted-output.json")); }
    HelperProcess mutingHelper(const char* role)
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("VESKARO_TEST_MUTE_STATE"), state());
        return HelperProcess(QString::fromLatin1(role), QStringLiteral("AudioHelperProcess.Muter"), env);
    }

    PulseSystemAudioOutput output{PulseServer{}};
};

TEST_F(PulseSystemAudioOutputTest, MutesTheDefaultOutputAndGivesItBack)
{
    SystemAudioMuter muter(output, state());
    muter.engage();
    EXPECT_TRUE(sinkMuted(kSpeakers));
    muter.restore();
    EXPECT_FALSE(sinkMuted(kSpeakers));
    EXPECT_FALSE(QFile::exists(state()));
}

TEST_F(PulseSystemAudioOutputTest, WhatTheUserMutedStaysMuted)
{
    // Muted before engage(), so restore() has to tell this mute from one the muter made itself.
    setSinkMuted(kSpeakers, true);
    SystemAudioMuter muter(output, state());
    muter.engage();
    muter.restore();
    EXPECT_TRUE(sinkMuted(kSpeakers));
}

TEST_F(PulseSystemAudioOutputTest, AProgramKilledWhileMutedHasItsSoundBackAtTheNextStart)
{
    {
        HelperProcess helper = mutingHelper("mute-then-wait");
        ASSERT_TRUE(helper.waitFor("engaged"));
        EXPECT_TRUE(sinkMuted(kSpeakers));
        helper.process().kill(); // SIGKILL: nothing of the program runs any more
        ASSERT_TRUE(helper.process().waitForFinished(5000));
    }
    // The mute is kept by the server, not by the client, so it outlives the killed process.
    EXPECT_TRUE(sinkMuted(kSpeakers));
    ASSERT_TRUE(QFile::exists(state()));

    SystemAudioMuter::restoreLeftover(output, state()); // what the next start does first
    EXPECT_FALSE(sinkMuted(kSpeakers));
    EXPECT_FALSE(QFile::exists(state()));
}

TEST_F(PulseSystemAudioOutputTest, TerminationSignalsGiveTheSoundBackOnTheWayOut)
{
    // Each signal ends its helper, so each round starts a new one.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        HelperProcess helper = mutingHelper("mute-until-signal");
        ASSERT_TRUE(helper.waitFor("engaged"));
        EXPECT_TRUE(sinkMuted(kSpeakers));
        ::kill(pid_t(helper.process().processId()), signal);
        ASSERT_TRUE(helper.process().waitForFinished(5000));
        // A signal's default action would be reported as CrashExit; NormalExit shows that the
        // helper left through its event loop.
        EXPECT_EQ(helper.process().exitStatus(), QProcess::NormalExit);
        EXPECT_FALSE(sinkMuted(kSpeakers));
        EXPECT_FALSE(QFile::exists(state()));
    }
}

TEST_F(PulseSystemAudioOutputTest, VolumeOfTheWholeOutputAndOfItsChannels)
{
    using Address = SystemAudioOutput::Address;
    using Control = SystemAudioOutput::Control;
    // Channel 0 addresses the whole output and 1 its first channel, so 0.5 written to 0 must be
    // read back from both.
    const Address main{kSpeakers, Control::Volume, 0};
    const Address first{kSpeakers, Control::Volume, 1};
    const auto before = output.read(main);
    ASSERT_TRUE(before);
    EXPECT_TRUE(output.isSettable(main));
    EXPECT_FALSE(output.isSettable({kSpeakers, Control::Mute, 1})); // a sink has one mute switch
    EXPECT_TRUE(output.write(main, 0.5f));
    // PulseAudio stores volumes as integers, 65536 being 100%, so the value read back is compared
    // with a tolerance.
    EXPECT_NEAR(*output.read(main), 0.5f, 1e-4);
    EXPECT_NEAR(*output.read(first), 0.5f, 1e-4);
    // The fixture resets only the mute, so the test puts the volume back itself.
    EXPECT_TRUE(output.write(main, *before));
    EXPECT_FALSE(output.read({QStringLiteral("no-such-sink"), Control::Mute, 0}));
}

TEST_F(PulseSystemAudioOutputTest, TheSessionsNullSinkIsNotWireless)
{
    const auto route = output.route(kSpeakers);
    ASSERT_TRUE(route);
    EXPECT_FALSE(AudioOutputRoute::isWireless(*route));
    // Counts finished checks, so that the monitor's answer is looked at only after at least one
    // has run.
    std::atomic<int> reads{0};
    WirelessOutputMonitor monitor(output, [&] {
        const bool wireless = AudioOutputRoute::currentOutputIsWireless(output);
        ++reads;
        return wireless;
    });
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return reads.load() > 0; }));
    EXPECT_FALSE(monitor.isWireless());
}

TEST_F(PulseSystemAudioOutputTest, TheMonitorFollowsTheDefaultOutputOntoAndOffABluetoothDevice)
{
    const QString headphones = veskaro::testing::uniqueName("vsk_bt");
    // The properties make a null sink pass for a Bluetooth device, so no hardware is needed.
    veskaro::testing::PulseModule sink(
        QStringLiteral("module-null-sink"),
        {QStringLiteral("sink_name=") + headphones,
         QStringLiteral("sink_properties='device.bus=bluetooth device.api=bluez'")});
    ASSERT_TRUE(sink.loaded());
    WirelessOutputMonitor monitor(output);
    veskaro::testing::pactl({QStringLiteral("set-default-sink"), headphones});
    // The result is kept and asserted only after the default output is back on the speakers; a
    // failed assertion here would return early and leave the session on the test's sink.
    const bool on = veskaro::testing::waitFor([&] { return monitor.isWireless(); });
    veskaro::testing::pactl({QStringLiteral("set-default-sink"), kSpeakers});
    ASSERT_TRUE(on);
    EXPECT_TRUE(veskaro::testing::waitFor([&] { return !monitor.isWireless(); }));
}

TEST_F(PulseSystemAudioOutputTest, TonesPlayFromMemoryAndRestart)
{
    PulseSounds sounds{PulseServer{}};
    auto tone = sounds.load(FeedbackSounds::toneWAV(FeedbackSounds::startSegments, 44100), 0.5f);
    ASSERT_TRUE(tone);
    EXPECT_FALSE(sounds.load(QByteArray("not a wav"), 0.5f));
    tone->play();
    EXPECT_TRUE(tone->isPlaying());
    tone->stop();
    EXPECT_FALSE(tone->isPlaying());
    // Played again after stop() to show that one loaded tone can be restarted.
    tone->play();
    // The null sink plays in real time: the 0.34 s tone ends by itself.
    EXPECT_TRUE(veskaro::testing::waitFor([&] { return !tone->isPlaying(); }, 5000));
}

} // namespace
} // namespace veskaro
