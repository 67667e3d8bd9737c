// SPDX-License-Identifier: MIT
// The trigger layers against the real X server of the test session: keys are
// pressed through XTest by a second client, which also plays the other
// application that takes a key first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QDBusConnectionInterface>
#include <QTest>

#include "core/kit/clock.h"
#include "core/triggers/hotkey_manager.h"
#include "core/triggers/mic_key_tap.h"
#include "core/triggers/push_to_talk_detector.h"
#include "platform/linux/dbus/dbus_session_signals.h"
#include "platform/linux/x11/x11_global_hot_keys.h"
#include "platform/linux/x11/x11_key_event_tap.h"
#include "platform/linux/x11/x11_keyboard_map.h"
#include "platform/linux/x11/x11_modifier_keys.h"
#include "platform/linux/x11/x11_screen_wake.h"
#include "ui/settings/push_to_talk_key_capture_view.h"
#include "x11_test_keyboard.h"

// X11 last: its macros must not reach the headers above.
#include <xcb/xcb.h>

namespace veskaro {
namespace {

using namespace std::chrono_literals;
namespace Mod = test::Mod;
namespace Sym = test::Sym;

// Runs the event loop until `done` holds or five seconds have passed (the
// machine running the tests may be busy).
template <class F>
bool waitFor(F done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Lets events that should not arrive have their chance to.
void settle(test::X11TestKeyboard& keyboard)
{
    keyboard.sync();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A user's next press of a key comes some milliseconds after its release;
// XTest's can come in the same millisecond, which the server stamps alike,
// and a release and a press at one server time are a held key's repeat.
void betweenTaps(test::X11TestKeyboard& keyboard)
{
    settle(keyboard);
}

// Keeps a key down for as long as a user holding it would: the repeats come
// from the X server's own clock, so this one wait is on real time.
void holdFor(std::chrono::milliseconds held)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < held.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// What the server sends the application's own X connection for one key,
// seen ahead of the hot keys' filter (the filter installed last sees an event
// first): proof that a held key did repeat.
class RawKeyPresses final : public QAbstractNativeEventFilter {
public:
    explicit RawKeyPresses(std::uint32_t keysym)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_keycode = X11KeyboardMap::keycodeFor(x11->connection(), keysym).value_or(0);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RawKeyPresses() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<xcb_key_press_event_t*>(event)->detail == m_keycode)
            ++count;
        return false;
    }
    int count = 0;

private:
    std::uint8_t m_keycode = 0;
};

class X11HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!keyboard.isOpen())
            GTEST_SKIP() << "no X display";
        manager.onToggle = [this] {
            ++toggles;
            toggledAt = std::chrono::steady_clock::now();
        };
    }
    void TearDown() override { keyboard.ungrabAll(); }

    test::X11TestKeyboard keyboard;
    X11GlobalHotKeys hotKeys;
    HotkeyManager manager{hotKeys};
    int toggles = 0;
    std::chrono::steady_clock::time_point toggledAt;
};

TEST_F(X11HotKeysTest, PressingTheCombinationRunsTheToggleQuickly)
{
    ASSERT_EQ(manager.registerToggle(ToggleHotkey::ControlShiftSpace, 0), QStringLiteral("Ctrl+Shift+Space"));
    keyboard.chord({Sym::space}); // Space alone is not ours
    settle(keyboard);
    EXPECT_EQ(toggles, 0);

    std::vector<double> latencies;
    for (int press = 1; press <= 9; ++press) {
        keyboard.press(Sym::controlL);
        keyboard.press(Sym::shiftL);
        keyboard.sync();
        const auto sent = std::chrono::steady_clock::now();
        keyboard.press(Sym::space);
        ASSERT_TRUE(waitFor([&] { return toggles == press; }));
        latencies.push_back(std::chrono::duration<double, std::milli>(toggledAt - sent).count());
        keyboard.release(Sym::space);
        keyboard.release(Sym::shiftL);
        keyboard.release(Sym::controlL);
        betweenTaps(keyboard);
    }
    // A measurement (the goal is 5 ms), not a limit: a busy machine must not fail it.
    std::sort(latencies.begin(), latencies.end());
    std::printf("hot key: X key event to toggle callback over 9 presses: median %.2f ms, worst %.2f ms\n",
                latencies[4], latencies.back());
    RecordProperty("hotkey_latency_median_ms", QString::number(latencies[4], 'f', 2).toStdString());
}

// A held key repeats (Xvfb and most desktops: after 660 ms, 25 times a
// second) and every repeat reaches the grab; a user who holds the shortcut,
// as for push-to-talk, still pressed it once, and each later tap is a press.
TEST_F(X11HotKeysTest, AHeldShortcutRunsOnceAndEachTapAgain)
{
    int copies = 0;
    manager.onCopyLatest = [&] { ++copies; };
    ASSERT_EQ(manager.registerToggle(ToggleHotkey::ControlShiftSpace, 0), QStringLiteral("Ctrl+Shift+Space"));
    ASSERT_TRUE(manager.registerCopyLatest(CopyLatestHotkey::ControlShiftV));
    struct Row {
        const char* name;
        std::uint32_t key;
        const int& runs;
    };
    const Row rows[] = {
        {"start/stop", Sym::space, toggles},
        {"copy-latest", Sym::v, copies},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawKeyPresses raw(row.key);
        keyboard.press(Sym::controlL);
        keyboard.press(Sym::shiftL);
        keyboard.press(row.key);
        holdFor(1500ms);
        keyboard.release(row.key);
        keyboard.release(Sym::shiftL);
        keyboard.release(Sym::controlL);
        settle(keyboard);
        ASSERT_GE(raw.count, 3) << "the server did not repeat the held key";
        EXPECT_EQ(row.runs, 1);

        for (int taps = 1; taps <= 2; ++taps) {
            keyboard.chord({Sym::controlL, Sym::shiftL, row.key});
            EXPECT_TRUE(waitFor([&] { return row.runs == 1 + taps; }));
            betweenTaps(keyboard);
        }
        EXPECT_EQ(row.runs, 3);
    }
}

TEST_F(X11HotKeysTest, AKeyAnotherClientHoldsIsTakenAndTheNextCandidateUsed)
{
    ASSERT_TRUE(keyboard.grab(Sym::space, Mod::control | Mod::shift));
    auto direct = hotKeys.registerHotKey(HotkeyKey::Space, HotkeyModifier::control | HotkeyModifier::shift, [] {});
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error(), GlobalHotKeys::Failure::Taken);

    EXPECT_EQ(manager.registerToggle(ToggleHotkey::ControlShiftSpace, 0), QStringLiteral("Super+Shift+Space"));
    keyboard.ungrabAll();
}

TEST_F(X11HotKeysTest, NumLockAndCapsLockDoNotStopTheShortcut)
{
    ASSERT_EQ(manager.registerToggle(ToggleHotkey::ControlShiftSpace, 0), QStringLiteral("Ctrl+Shift+Space"));
    int expected = 0;
    for (std::uint32_t lock : {Sym::numLock, Sym::capsLock}) {
        keyboard.chord({lock}); // on
        keyboard.chord({Sym::controlL, Sym::shiftL, Sym::space});
        ++expected;
        EXPECT_TRUE(waitFor([&] { return toggles == expected; })) << std::hex << lock;
        keyboard.chord({lock}); // off again
        betweenTaps(keyboard);
    }
}

TEST_F(X11HotKeysTest, DroppingARegistrationFreesTheKeyAtOnce)
{
    {
        auto registration =
            hotKeys.registerHotKey(HotkeyKey::V, HotkeyModifier::control | HotkeyModifier::shift, [] {});
        ASSERT_TRUE(registration);
        EXPECT_FALSE(keyboard.grab(0x0076 /* v */, Mod::control | Mod::shift));
    }
    EXPECT_TRUE(keyboard.grab(0x0076 /* v */, Mod::control | Mod::shift));
}

// MARK: - The dictation key

class X11KeyEventTapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!keyboard.isOpen())
            GTEST_SKIP() << "no X display";
        keyboard.ensureKeySym(Sym::micMute);
    }
    void TearDown() override { keyboard.ungrabAll(); }
    test::X11TestKeyboard keyboard;
};

TEST_F(X11KeyEventTapTest, ThePressTogglesOnceAndTheKeyIsOursWhileTheTapRuns)
{
    X11KeyEventTap tap;
    RealClock clock;
    MicKeyTap mic(tap, clock);
    int toggles = 0;
    mic.onToggle = [&] { ++toggles; };
    ASSERT_TRUE(mic.start());
    EXPECT_TRUE(mic.isRunning());

    keyboard.chord({Sym::micMute});
    ASSERT_TRUE(waitFor([&] { return toggles == 1; }));
    settle(keyboard);
    EXPECT_EQ(toggles, 1);
    // No other application can take or see the key meanwhile.
    EXPECT_FALSE(keyboard.grab(Sym::micMute, 0));

    mic.stop();
    EXPECT_FALSE(mic.isRunning());
    EXPECT_TRUE(keyboard.grab(Sym::micMute, 0));
}

// The tap's events, counted on their way to the microphone key's filter.
class CountingTap final : public KeyEventTap {
public:
    explicit CountingTap(KeyEventTap& tap) : m_tap(tap) {}
    std::optional<StartFailure> start(std::function<void(DictationKeyEvent)> onKey, std::function<void()> onLost) override
    {
        return m_tap.start(
            [this, onKey = std::move(onKey)](DictationKeyEvent event) {
                if (event.isPress)
                    ++(event.isAutorepeat ? repeats : presses);
                onKey(event);
            },
            std::move(onLost));
    }
    void stop() override { m_tap.stop(); }
    bool isRunning() const override { return m_tap.isRunning(); }
    QString keyName() const override { return m_tap.keyName(); }
    std::atomic<int> presses{0};
    std::atomic<int> repeats{0};

private:
    KeyEventTap& m_tap;
};

TEST_F(X11KeyEventTapTest, AHeldKeyTogglesOnceAndEachTapIsAPress)
{
    X11KeyEventTap x11;
    CountingTap tap(x11);
    RealClock clock;
    MicKeyTap mic(tap, clock);
    int toggles = 0;
    mic.onToggle = [&] { ++toggles; };
    ASSERT_TRUE(mic.start());

    keyboard.press(Sym::micMute);
    holdFor(1500ms);
    keyboard.release(Sym::micMute);
    settle(keyboard);
    ASSERT_GE(tap.repeats, 2) << "the server did not repeat the held key";
    EXPECT_EQ(tap.presses, 1);
    EXPECT_EQ(toggles, 1);

    // The stop tap stops; a second one right after is a press of its own,
    // whatever the bounce filter then makes of it.
    keyboard.chord({Sym::micMute});
    EXPECT_TRUE(waitFor([&] { return toggles == 2; }));
    betweenTaps(keyboard);
    keyboard.chord({Sym::micMute});
    EXPECT_TRUE(waitFor([&] { return tap.presses == 3; }));
    mic.stop();
}

TEST_F(X11KeyEventTapTest, AKeyAlreadyTakenFailsTheStart)
{
    ASSERT_TRUE(keyboard.grab(Sym::micMute, 0));
    X11KeyEventTap tap;
    EXPECT_EQ(tap.start([](KeyEventTap::DictationKeyEvent) {}, [] {}), KeyEventTap::StartFailure::Taken);
    EXPECT_FALSE(tap.isRunning());
}

TEST_F(X11KeyEventTapTest, TheMainThreadWaitsForTheTapThreadOnlySoLong)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    X11KeyEventTap tap({.startLimit = 100ms, .beforeReady = [opened] { opened.wait(); }});
    QElapsedTimer timer;
    timer.start();
    const auto failure = tap.start([](KeyEventTap::DictationKeyEvent) {}, [] {});
    const qint64 waited = timer.elapsed();
    gate.set_value();
    EXPECT_EQ(failure, KeyEventTap::StartFailure::NotStarted);
    EXPECT_FALSE(tap.isRunning());
    EXPECT_LT(waited, 1000);
}

// MARK: - Modifier readings

TEST(X11ModifierKeysTest, StateFlagsAndEventsNameOnlyThePushToTalkKeys)
{
    test::X11TestKeyboard keyboard;
    X11ModifierKeys keys;
    if (!keyboard.isOpen() || !keys.isConnected())
        GTEST_SKIP() << "no X display";
    EXPECT_FALSE(keys.canRead(PushToTalkKey::FnKey));
    EXPECT_EQ(keys.keyForNativeKey(Sym::shiftR), PushToTalkKey::RightShift);
    EXPECT_EQ(keys.keyForNativeKey(Sym::a), std::nullopt);

    std::vector<ModifierKeys::Event> events;
    auto watch = keys.watch([&](const ModifierKeys::Event& e) { events.push_back(e); });
    ASSERT_TRUE(keys.deliversEvents());
    ASSERT_TRUE(watch);

    keyboard.press(Sym::shiftR);
    keyboard.sync();
    EXPECT_TRUE(keys.isKeyDown(PushToTalkKey::RightShift));
    EXPECT_FALSE(keys.isKeyDown(PushToTalkKey::LeftShift));
    EXPECT_EQ(keys.modifierFlags() & ModifierFlags::shift, ModifierFlags::shift);
    keyboard.chord({Sym::a});
    keyboard.release(Sym::shiftR);
    keyboard.sync();
    ASSERT_TRUE(waitFor([&] { return events.size() >= 3; }));
    EXPECT_FALSE(keys.isKeyDown(PushToTalkKey::RightShift));

    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, ModifierKeys::Event::Kind::ModifierChanged);
    EXPECT_EQ(events[0].key, PushToTalkKey::RightShift);
    EXPECT_EQ(events[0].flags, ModifierFlags::shift);
    EXPECT_EQ(events[1].kind, ModifierKeys::Event::Kind::OtherKeyDown);
    EXPECT_EQ(events[1].key, std::nullopt); // which key it was never leaves the layer
    EXPECT_EQ(events[2].key, PushToTalkKey::RightShift);
    EXPECT_EQ(events[2].flags, 0u);
}

// A key map changed since the last reading (another layout chosen) is read
// again before the key's code is looked up.
TEST(X11ModifierKeysTest, TheFirstReadingAfterAKeyMapChangeIsRight)
{
    test::X11TestKeyboard keyboard;
    X11ModifierKeys keys;
    if (!keyboard.isOpen() || !keys.isConnected())
        GTEST_SKIP() << "no X display";
    constexpr std::uint32_t kSmiley = 0x100263a; // on a spare key: a new key map
    keyboard.ensureKeySym(kSmiley);
    keyboard.press(Sym::shiftR);
    keyboard.sync();
    EXPECT_TRUE(keys.isKeyDown(PushToTalkKey::RightShift));
    keyboard.release(Sym::shiftR);
    keyboard.removeKeySym(kSmiley);
    EXPECT_FALSE(keys.isKeyDown(PushToTalkKey::RightShift));
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Push-to-talk off: no connection of its own, no key of the desktop seen.
// The first watch opens it and gets the events all the same.
TEST(X11ModifierKeysTest, NothingIsOpenedBeforeTheFirstUseAndAFirstWatchHearsTheKeys)
{
    test::X11TestKeyboard keyboard;
    if (!keyboard.isOpen())
        GTEST_SKIP() << "no X display";
    const int before = openDescriptors();
    X11ModifierKeys keys;
    EXPECT_EQ(openDescriptors(), before);

    std::vector<ModifierKeys::Event> events;
    auto watch = keys.watch([&](const ModifierKeys::Event& e) { events.push_back(e); });
    ASSERT_TRUE(watch);
    EXPECT_GT(openDescriptors(), before);
    keyboard.chord({Sym::shiftR});
    keyboard.sync();
    ASSERT_TRUE(waitFor([&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0].key, PushToTalkKey::RightShift);
    EXPECT_EQ(events[0].flags, ModifierFlags::shift);
    EXPECT_EQ(events[1].flags, 0u);
}

TEST(X11KeyCaptureTest, PressingRightShiftInTheCaptureWindowChoosesIt)
{
    test::X11TestKeyboard keyboard;
    X11ModifierKeys keys;
    if (!keyboard.isOpen() || !keys.isConnected())
        GTEST_SKIP() << "no X display";
    VirtualClock clock;
    PushToTalkDetector detector(clock, std::nullopt);
    std::vector<PushToTalkKey> stored;
    PushToTalkKeyCaptureView view(PushToTalkKeyCapture(detector, keys), clock, PushToTalkKey::LeftControl,
                                  [&](PushToTalkKey key) { stored.push_back(key); });
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 5000));

    keyboard.chord({Sym::a}); // a character key: a hint only
    ASSERT_TRUE(waitFor([&] { return view.message().contains(QStringLiteral("単独で押せるキー")); }));
    keyboard.chord({Sym::shiftR});
    ASSERT_TRUE(waitFor([&] { return !stored.empty(); }));
    EXPECT_EQ(stored, std::vector{PushToTalkKey::RightShift});
    EXPECT_EQ(view.message(), QStringLiteral("登録しました：右Shift"));
    view.close();
}

// MARK: - Session signals

TEST(DBusSessionSignalsTest, TheScreensaverStoppingIsAWakeSignalAndItsRunCountsAsLocked)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        GTEST_SKIP() << "no session bus";
    DBusSessionSignals signals(QDBusConnection(QStringLiteral("no-system-bus")), session);
    std::vector<SessionSignals::Signal> received;
    auto watch = signals.watch([&](SessionSignals::Signal s) { received.push_back(s); });

    const auto announce = [&](bool active) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                          QStringLiteral("org.freedesktop.ScreenSaver"),
                                                          QStringLiteral("ActiveChanged"));
        message << active;
        session.send(message);
    };
    announce(true);
    ASSERT_TRUE(waitFor([&] { return signals.isLocked(); }));
    EXPECT_TRUE(received.empty());
    announce(false);
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector{SessionSignals::Signal::ScreensaverStopped});
    EXPECT_FALSE(signals.isLocked());
}

TEST(DBusSessionSignalsTest, GnomeTurningTheMonitorsBackOnIsAScreenWakeFromItsOwnerOnly)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        GTEST_SKIP() << "no session bus";
    // Plays GNOME's display configuration on its own connection to the bus.
    QDBusConnection mutter = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-mutter"));
    const QString name = QStringLiteral("org.gnome.Mutter.DisplayConfig");
    ASSERT_TRUE(mutter.registerService(name));
    DBusSessionSignals signals(QDBusConnection(QStringLiteral("no-system-bus")), session);
    std::vector<SessionSignals::Signal> received;
    auto watch = signals.watch([&](SessionSignals::Signal s) { received.push_back(s); });

    const auto announce = [&](QDBusConnection& from, const QString& interface, int mode) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        message << interface << QVariantMap{{QStringLiteral("PowerSaveMode"), mode}} << QStringList();
        from.send(message);
    };
    const auto settleBus = [&] {
        // A round trip to the bus after the signals: they are delivered by then.
        (void)session.interface()->isServiceRegistered(name);
        QCoreApplication::processEvents();
    };
    announce(mutter, name, 3); // monitors off: no wake
    announce(session, name, 0); // anyone else on the bus: ignored
    announce(mutter, QStringLiteral("org.example.Other"), 0);
    settleBus();
    announce(mutter, name, 0);
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    settleBus();
    EXPECT_EQ(received, std::vector{SessionSignals::Signal::ScreensDidWake});

    mutter.unregisterService(name);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-mutter"));
}

TEST(X11ScreenWakeTest, TheServersScreenSaverTurningOffIsAScreenWake)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X display";
    test::X11TestKeyboard server;
    ASSERT_TRUE(server.isOpen());
    VirtualClock clock;
    X11ScreenWake screenWake(clock);
    ASSERT_TRUE(screenWake.isWatching());
    DBusSessionSignals signals(QDBusConnection(QStringLiteral("no-system-bus")),
                               QDBusConnection(QStringLiteral("no-session-bus")));
    QObject::connect(&screenWake, &X11ScreenWake::screensWoke, &signals, &DBusSessionSignals::screensWoke);
    std::vector<SessionSignals::Signal> received;
    auto watch = signals.watch([&](SessionSignals::Signal s) { received.push_back(s); });

    // Resetting a saver that is off wakes nothing.
    server.forceScreenSaver(false);
    settle(server);
    EXPECT_TRUE(received.empty());

    server.forceScreenSaver(true);
    settle(server);
    EXPECT_TRUE(received.empty()); // turning on is no wake
    server.forceScreenSaver(false);
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    settle(server);
    EXPECT_EQ(received, std::vector{SessionSignals::Signal::ScreensDidWake});
}

TEST(X11ScreenWakeTest, MonitorsComingBackFromPowerSavingAreAScreenWake)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X display";
    VirtualClock clock;
    X11ScreenWake screenWake(clock);
    if (!screenWake.readsPowerSaving())
        GTEST_SKIP() << "the X server has no DPMS (Xvfb has none)";
    test::X11TestKeyboard server;
    ASSERT_TRUE(server.isOpen());
    int wakes = 0;
    QObject::connect(&screenWake, &X11ScreenWake::screensWoke, [&] { ++wakes; });

    // The level is read on the poll, never in between.
    server.forceMonitorsSaving(true);
    clock.advance(X11ScreenWake::kPowerSavingPoll);
    EXPECT_EQ(wakes, 0); // going to sleep is no wake
    server.forceMonitorsSaving(false);
    clock.advance(X11ScreenWake::kPowerSavingPoll - std::chrono::seconds(1));
    EXPECT_EQ(wakes, 0);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(wakes, 1);
    clock.advance(X11ScreenWake::kPowerSavingPoll * 3); // staying on: once only
    EXPECT_EQ(wakes, 1);
}

} // namespace
} // namespace veskaro
