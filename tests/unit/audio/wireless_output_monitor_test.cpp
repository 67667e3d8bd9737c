// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

#include "core/audio/wireless_output_monitor.h"
#include "platform/testing/fake_system_audio_output.h"
#include "support/wait.h"

namespace veskaro {
namespace {

// Checks how an audio output is judged wireless and how the monitor keeps that answer up to date.
// A route is a bus name and a stack name, and either one naming Bluetooth is enough. The last test
// gives the monitor a fake output and a read callback: it answers false until its first read is
// done, then reads again when the default output is reported as changed.
TEST(AudioOutputRouteTest, BluetoothByBusOrByStack)
{
    struct Row {
        const char* name;
        SystemAudioOutput::Route route;
        bool wireless;
    };
    const Row rows[] = {
        {"bluetooth bus", {QStringLiteral("bluetooth"), QString()}, true},
        {"bluez stack", {QString(), QStringLiteral("bluez")}, true},
        {"both", {QStringLiteral("bluetooth"), QStringLiteral("bluez")}, true},
        {"built-in speakers", {QStringLiteral("pci"), QStringLiteral("alsa")}, false},
        {"usb headset", {QStringLiteral("usb"), QStringLiteral("alsa")}, false},
        {"a null sink says nothing", {}, false},
        {"case matters as the server writes it", {QStringLiteral("Bluetooth"), QString()}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AudioOutputRoute::isWireless(row.route), row.wireless);
    }
}

TEST(AudioOutputRouteTest, AsksAboutTheCurrentDefaultOutput)
{
    FakeSystemAudioOutput out;
    EXPECT_FALSE(AudioOutputRoute::currentOutputIsWireless(out)); // no output at all
    out.setRoute(QStringLiteral("bt"), {QStringLiteral("bluetooth"), QStringLiteral("bluez")});
    out.setRoute(QStringLiteral("spk"), {QStringLiteral("pci"), QStringLiteral("alsa")});
    out.setDefault(QStringLiteral("spk"));
    EXPECT_FALSE(AudioOutputRoute::currentOutputIsWireless(out));
    out.setDefault(QStringLiteral("bt"));
    EXPECT_TRUE(AudioOutputRoute::currentOutputIsWireless(out));
    // A default with no route registered counts as not wireless, like having no output at all.
    out.setDefault(QStringLiteral("unknown"));
    EXPECT_FALSE(AudioOutputRoute::currentOutputIsWireless(out));
}

TEST(WirelessOutputMonitorTest, FalseUntilTheFirstReadThenFollowsTheDefaultOutput)
{
    FakeSystemAudioOutput out;
    out.setRoute(QStringLiteral("bt"), {QStringLiteral("bluetooth"), QStringLiteral("bluez")});
    out.setRoute(QStringLiteral("spk"), {QStringLiteral("pci"), QStringLiteral("alsa")});
    out.setDefault(QStringLiteral("bt"));
    // The semaphore and the counter are declared before the monitor, so they are destroyed after
    // it; its callback holds references to both.
    std::binary_semaphore firstRead(0);
    std::atomic<int> reads{0};
    WirelessOutputMonitor monitor(out, [&] {
        // reads++ gives the old value, so the first call waits and later ones pass. Were the first
        // read done on the test's own thread, it would wait here for a release that comes further
        // down.
        if (reads++ == 0)
            firstRead.acquire(); // hold the first read back
        return AudioOutputRoute::currentOutputIsWireless(out);
    });
    EXPECT_FALSE(monitor.isWireless());
    firstRead.release();
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return monitor.isWireless(); }));

    out.setDefault(QStringLiteral("spk"));
    out.notifyDefaultChanged(); // as the sound server reports it, from its thread
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return !monitor.isWireless(); }));
}

} // namespace
} // namespace veskaro
