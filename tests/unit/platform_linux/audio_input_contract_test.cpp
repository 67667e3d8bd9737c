// SPDX-License-Identifier: MIT
// What every AudioInput promises, run against the double and PulseAudio alike:
// the recorder and the device list are tested on the double, so microphones
// must come, go, open and deliver there as the sound server makes them.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "core/kit/pcm_buffer.h"
#include "platform/linux/pulse/pulse_audio_input.h"
#include "platform/testing/fake_audio_input.h"
#include "pulse_session.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using testing::PulseModule;
using testing::waitFor;

// A null sink renders in blocks of up to 2 s; a loaded machine adds to that.
constexpr int kServerWait = 20000;

// The layer, and a microphone of its own that the test plugs in and pulls
// out. `speak` makes the plugged microphone hear something (the sound
// server's microphone hears its sink's silence on its own).
struct Microphones {
    std::unique_ptr<AudioInput> input;
    std::function<QString()> plugIn; // the new microphone's id, empty on failure
    std::function<void()> unplug;
    std::function<void()> speak;
};

// missing() is asked first, and make() runs only if it returns nothing; otherwise its text becomes
// the reason for skipping.
struct Implementation {
    const char* name;
    std::function<std::optional<QString>()> missing; // what the layer needs and this session lacks
    std::function<Microphones()> make;
};

Microphones fake()
{
    auto input = std::make_unique<FakeAudioInput>();
    // The unique_ptr moves into the result but the object stays where it is, so the lambdas can
    // keep this pointer. They may be called only while Microphones::input is alive.
    auto* raw = input.get();
    const AudioInputDevice builtIn{1, QStringLiteral("built-in"), QStringLiteral("内蔵マイク")};
    const AudioInputDevice headset{2, QStringLiteral("headset"), QStringLiteral("Headset")};
    raw->setDevices({builtIn}, builtIn.uid);
    return {std::move(input),
            [raw, builtIn, headset] {
                // The list changes before the notice goes out, so a watcher that asks for the
                // devices on being told already sees the headset. The built-in microphone stays
                // listed throughout.
                raw->setDevices({builtIn, headset}, builtIn.uid);
                raw->notifyDevicesChanged();
                return headset.uid;
            },
            [raw, builtIn] {
                // Pulling out is three steps: the headset leaves the list, a running capture
                // learns of its loss, and the watchers are told. TearDown calls this again after a
                // test has already unplugged, so it must bear repeating.
                raw->setDevices({builtIn}, builtIn.uid);
                raw->loseDevice();
                raw->notifyDevicesChanged();
            },
            [raw] { raw->deliver(FakeAudioInput::constantBuffer(AudioFormat::floatDeinterleaved(48000, 1),
                                                                AudioInput::kBufferFrames, 0.25f)); }};
}

Microphones pulse()
{
    struct Modules {
        QString sink = testing::uniqueName("vsk_contract_feed");
        QString source = testing::uniqueName("vsk_contract_mic");
        std::unique_ptr<PulseModule> feed;
        std::unique_ptr<PulseModule> mic;
    };
    // Shared because plugIn and unplug both work on the modules, and a std::function has to be
    // copyable, which rules out a captured unique_ptr.
    auto modules = std::make_shared<Modules>();
    return {std::make_unique<PulseAudioInput>(PulseServer{}),
            [modules] {
                // The sink has to be loaded first: the microphone is a remapped source whose
                // master is this sink's monitor, and the server must know that name when the
                // second module loads.
                modules->feed = std::make_unique<PulseModule>(
                    QStringLiteral("module-null-sink"),
                    QStringList{QStringLiteral("sink_name=") + modules->sink, QStringLiteral("rate=16000"),
                                QStringLiteral("channels=1")});
                modules->mic = std::make_unique<PulseModule>(
                    QStringLiteral("module-remap-source"),
                    QStringList{QStringLiteral("master=") + modules->sink + QStringLiteral(".monitor"),
                                QStringLiteral("source_name=") + modules->source});
                // Both modules are needed, so a failure of either gives the empty id on which the
                // tests stop.
                return modules->feed->loaded() && modules->mic->loaded() ? modules->source : QString();
            },
            [modules] {
                // Only the remapped source is unloaded and the sink stays. The check covers tests
                // that never plugged anything in, since TearDown unplugs in any case.
                if (modules->mic)
                    modules->mic->unload();
            },
            [] {}};
}

std::optional<QString> pulseMissing()
{
    if (!testing::pulseRuns())
        return QStringLiteral("needs the PulseAudio server of the test session");
    return std::nullopt;
}

// Counts what a capture hands over. The lock and the atomic let the callbacks arrive on another
// thread while the test polls.
struct Recorded final : AudioInput::Handler {
    void captured(const PcmBuffer& buffer) override
    {
        std::lock_guard lock(mutex);
        frames.push_back(buffer.frameLength());
    }
    void lost() override { ++losses; }
    // Takes the lock itself, so it must not be called by a thread that already holds mutex.
    std::size_t buffers()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }

    std::mutex mutex;
    std::vector<qint64> frames;
    std::atomic<int> losses{0};
};

class AudioInputContract : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override
    {
        if (const auto missing = GetParam().missing())
            GTEST_SKIP() << missing->toStdString();
        mics = GetParam().make();
    }
    void TearDown() override
    {
        // After a skip in SetUp, GoogleTest still runs TearDown; mics is then empty and unplug
        // holds no function to call.
        if (mics.unplug)
            mics.unplug();
    }

    bool listed(const QString& uid)
    {
        // Asks the layer afresh on each call, so a wait on it follows the devices as they come and
        // go.
        const auto devices = mics.input->devices();
        return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.uid == uid; });
    }

    Microphones mics;
};

TEST_P(AudioInputContract, AMicrophoneThatComesAndGoesIsListedAndReportedUntilTheWatchIsDropped)
{
    int changes = 0;
    // The watch starts before the microphone is plugged in, or its first report could be missed.
    auto watch = mics.input->watchDevices([&] { ++changes; });
    const QString uid = mics.plugIn();
    ASSERT_FALSE(uid.isEmpty());
    // Both conditions are needed: a report may concern some other device, and a listing alone
    // would not prove that anyone was told.
    ASSERT_TRUE(waitFor([&] { return changes > 0 && listed(uid); }, kServerWait));
    for (const auto& device : mics.input->devices())
        EXPECT_FALSE(device.name.isEmpty()) << device.uid.toStdString();

    // Set back so that only reports from the removal count.
    changes = 0;
    mics.unplug();
    ASSERT_TRUE(waitFor([&] { return changes > 0 && !listed(uid); }, kServerWait));
    EXPECT_FALSE(mics.input->open(uid)) << "a microphone that is gone opens";

    // The counter is cleared after the watch is dropped, so a report that arrived before then does
    // not count. The wait below has a condition that is never true and simply lets 300 ms pass,
    // long enough for a wrong report to show up.
    watch.reset();
    changes = 0;
    (void)mics.plugIn();
    (void)waitFor([] { return false; }, 300); // its chance to report
    EXPECT_EQ(changes, 0);
}

TEST_P(AudioInputContract, ACaptureDeliversWholeBuffersUntilItsMicrophoneIsPulledOut)
{
    const QString uid = mics.plugIn();
    ASSERT_FALSE(uid.isEmpty());
    // The server may list a new source a little after its module has loaded, and opening it
    // earlier could fail.
    ASSERT_TRUE(waitFor([&] { return listed(uid); }, kServerWait));
    auto capture = mics.input->open(uid);
    ASSERT_TRUE(capture) << capture.error().toStdString();
    EXPECT_EQ((*capture)->deviceUid(), uid);
    EXPECT_GT((*capture)->format().sampleRate, 0);

    Recorded recorded;
    ASSERT_TRUE((*capture)->start(recorded));
    // Each call hands the double one buffer, which makes exactly the two awaited below. For
    // PulseAudio speak does nothing.
    for (int i = 0; i < 2; ++i)
        mics.speak();
    ASSERT_TRUE(waitFor([&] { return recorded.buffers() >= 2; }, kServerWait));
    {
        // The block releases the lock before buffers() is called again further down, which would
        // otherwise deadlock.
        std::lock_guard lock(recorded.mutex);
        EXPECT_EQ(recorded.frames.front(), AudioInput::kBufferFrames);
    }

    mics.unplug();
    // Waits for exactly one loss; a second report would keep the condition false until the time
    // runs out.
    ASSERT_TRUE(waitFor([&] { return recorded.losses.load() == 1; }, kServerWait));
    // The count is taken after the loss and compared after stop(), so stop() may neither flush a
    // last partial buffer nor report the loss again.
    const std::size_t afterLoss = recorded.buffers();
    (*capture)->stop();
    EXPECT_EQ(recorded.buffers(), afterLoss) << "buffers after the loss";
    EXPECT_EQ(recorded.losses.load(), 1);
}

TEST_P(AudioInputContract, AnUnknownMicrophoneDoesNotOpen)
{
    const auto capture = mics.input->open(QStringLiteral("no-such-microphone"));
    ASSERT_FALSE(capture);
    // A refusal has to come with a text, not just a missing capture.
    EXPECT_FALSE(capture.error().isEmpty());
}

// The name becomes part of each test's name, where GoogleTest allows only ASCII letters, digits
// and underscores, and no two may be equal.
INSTANTIATE_TEST_SUITE_P(Implementations, AudioInputContract,
                         ::testing::Values(Implementation{"Fake", [] { return std::optional<QString>(); }, fake},
                                           Implementation{"PulseAudio", pulseMissing, pulse}),
                         [](const ::testing::TestParamInfo<Implementation>& info) { return info.param.name; });

} // namespace
} // namespace veskaro
