// SPDX-License-Identifier: MIT
// The portal layers of GNOME and KDE Wayland sessions against a fake portal
// on the test's session bus: the shortcuts bound once and kept, the keyboard
// asked once and restored by its token, consent refused, the portal or one of
// its interfaces missing, and presses and releases as the program's hot keys
// and push-to-talk hold.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include "core/kit/clock.h"
#include "core/triggers/push_to_talk_detector.h"
#include "platform/linux/portal/desktop_portal_layers.h"
#include "platform/linux/portal/portal_global_hot_keys.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/portal_keyboard_output.h"
#include "platform/linux/portal/portal_modifier_keys.h"
#include "platform/testing/fake_session_signals.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/fake_desktop_portal.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktopPortal;
using Key = FakeDesktopPortal::KeyEvent;
using ShortcutsState = PortalGlobalShortcuts::State;
using KeyboardState = PortalKeyboardOutput::State;

constexpr int kControlL = 0xffe3;

class DesktopPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // The program's own connection, apart from the fake portal's.
        m_clientName = QStringLiteral("portal-client-%1").arg(++s_clients);
        client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_clientName);
    }
    void TearDown() override
    {
        fake.disappear();
        if (!m_clientName.isEmpty())
            QDBusConnection::disconnectFromBus(m_clientName);
    }

    // A start of the program: its layers over the client connection.
    std::unique_ptr<DesktopPortalLayers> startProgram()
    {
        return std::make_unique<DesktopPortalLayers>(defaults, client, DesktopPortalLayers::Keyboard::Portal, &clock);
    }
    static bool settle(const std::function<bool()>& done) { return testing::waitFor(done, 5000); }
    // A round trip to the fake portal: what either side sent before it has
    // been handled once it returns (one bus keeps each sender's order).
    void flush()
    {
        auto ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                   QStringLiteral("/org/freedesktop/portal/desktop"),
                                                   QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        ping << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("version");
        QDBusPendingCallWatcher watcher(client.asyncCall(ping));
        ASSERT_TRUE(settle([&] { return watcher.isFinished(); }));
        QCoreApplication::processEvents();
    }
    static bool bound(DesktopPortalLayers& layers) { return layers.shortcuts().state() == ShortcutsState::Bound; }
    static bool ready(DesktopPortalLayers& layers) { return layers.keyboardOutput().state() == KeyboardState::Ready; }

    FakeDesktopPortal fake;
    FakeUserDefaults defaults;
    VirtualClock clock;
    QDBusConnection client{QString()};

private:
    QString m_clientName;
    static inline int s_clients = 0;
};

// MARK: - Global shortcuts

TEST_F(DesktopPortalTest, ShortcutsAreBoundWithConsentOnceAndFoundKeptAtTheNextStart)
{
    ASSERT_TRUE(fake.appear());
    defaults.setString(QStringLiteral("toggleHotkey"), QStringLiteral("controlOptionSpace"));
    {
        auto first = startProgram();
        first->shortcuts().start();
        ASSERT_TRUE(settle([&] { return bound(*first); }));
        EXPECT_EQ(fake.dialogsShown(), 1);
        // The settings' start/stop combination is offered; no key is taken
        // from every application for cancel or a lone modifier for push-to-talk.
        ASSERT_EQ(fake.boundRequest().count(QStringLiteral("toggle")), 1u);
        EXPECT_EQ(fake.boundRequest().at(QStringLiteral("toggle")).value(QStringLiteral("preferred_trigger")).toString(),
                  QStringLiteral("CTRL+ALT+space"));
        for (const char* id : {"push-to-talk", "cancel", "copy-latest"}) {
            SCOPED_TRACE(id);
            ASSERT_EQ(fake.boundRequest().count(QString::fromLatin1(id)), 1u);
            EXPECT_FALSE(fake.boundRequest().at(QString::fromLatin1(id)).contains(QStringLiteral("preferred_trigger")));
            EXPECT_FALSE(fake.boundRequest().at(QString::fromLatin1(id)).value(QStringLiteral("description")).toString().isEmpty());
        }
        EXPECT_TRUE(first->statusText().isEmpty());
    }
    auto later = startProgram();
    later->shortcuts().start();
    ASSERT_TRUE(settle([&] { return bound(*later); }));
    EXPECT_EQ(fake.dialogsShown(), 1) << "the user was asked again";
    EXPECT_EQ(fake.calls().count(QStringLiteral("BindShortcuts")), 1);
}

// KDE Plasma 5 binds the shortcuts given to CreateSession, keeps them under
// the session's token, and binds nothing at BindShortcuts.
TEST_F(DesktopPortalTest, OnPlasma5TheShortcutsAreGivenAtCreateSessionUnderTheSameTokenAtEveryStart)
{
    fake.script.bindsInCreateSession = true;
    ASSERT_TRUE(fake.appear());
    QStringList sessions;
    for (const int start : {1, 2}) {
        SCOPED_TRACE(start);
        auto layers = startProgram();
        int toggles = 0;
        auto toggle = layers->hotKeys().registerHotKey(HotkeyKey::Space, HotkeyModifier::control, [&] { ++toggles; });
        ASSERT_TRUE(toggle);
        // The keyboard asked for too at one start only: the other calls of a
        // start must not move the token.
        if (start == 1)
            layers->start();
        else
            layers->shortcuts().start();
        ASSERT_TRUE(settle([&] { return bound(*layers); }));
        fake.emitActivated(QStringLiteral("toggle"));
        fake.emitDeactivated(QStringLiteral("toggle"));
        EXPECT_TRUE(settle([&] { return toggles == 1; })) << "the press did not arrive";
        EXPECT_EQ(fake.calls().count(QStringLiteral("BindShortcuts")), 0) << "it binds nothing there";
        sessions << fake.lastGlobalShortcutsSession();
    }
    // The path holds the token; the sender part differs between starts.
    EXPECT_EQ(sessions[0].section(u'/', -1).section(u'_', 0, -2), sessions[1].section(u'/', -1).section(u'_', 0, -2))
        << "KDE keeps the user's keys under the token: it must not change between starts";
}

// GNOME 48 answers BindShortcuts with "ended" although the user pressed Add:
// the shortcuts it lists are bound and fire; without a list it failed.
TEST_F(DesktopPortalTest, OnGnome48TheListedShortcutsCountAsBoundWhateverTheResponse)
{
    fake.script.bindResponse = 2;
    ASSERT_TRUE(fake.appear());
    struct Row {
        const char* name;
        bool listsShortcuts;
        ShortcutsState expected;
    };
    // Nothing is kept by the first row, so the second binds afresh.
    for (const Row& row : {Row{"nothing listed", false, ShortcutsState::Failed}, Row{"listed", true, ShortcutsState::Bound}}) {
        SCOPED_TRACE(row.name);
        fake.script.bindListsShortcuts = row.listsShortcuts;
        auto layers = startProgram();
        int toggles = 0;
        auto toggle = layers->hotKeys().registerHotKey(HotkeyKey::Space, HotkeyModifier::control, [&] { ++toggles; });
        layers->shortcuts().start();
        ASSERT_TRUE(settle([&] { return layers->shortcuts().state() == row.expected; }));
        if (row.expected != ShortcutsState::Bound)
            continue;
        ASSERT_TRUE(toggle);
        fake.emitActivated(QStringLiteral("toggle"));
        fake.emitDeactivated(QStringLiteral("toggle"));
        EXPECT_TRUE(settle([&] { return toggles == 1; })) << "the press did not arrive";
    }
}

TEST_F(DesktopPortalTest, RefusedShortcutsLeaveTheHotKeysUnavailableAndSayWhatToDo)
{
    fake.script.bindResponse = 1;
    ASSERT_TRUE(fake.appear());
    auto layers = startProgram();
    layers->shortcuts().start();
    ASSERT_TRUE(settle([&] { return layers->shortcuts().state() == ShortcutsState::Refused; }));
    const auto registration = layers->hotKeys().registerHotKey(HotkeyKey::Space, HotkeyModifier::control, [] {});
    ASSERT_FALSE(registration);
    EXPECT_EQ(registration.error(), GlobalHotKeys::Failure::Unavailable);
    EXPECT_TRUE(layers->shortcuts().statusText().contains(QStringLiteral("veskaro --toggle")));
    EXPECT_TRUE(layers->statusText().contains(QStringLiteral("許可されませんでした")));
}

TEST_F(DesktopPortalTest, APressWaitsForConsentAndComesOncePerHold)
{
    fake.script.holdConsentDialogs = true;
    ASSERT_TRUE(fake.appear());
    auto layers = startProgram();
    layers->shortcuts().start();
    ASSERT_TRUE(settle([&] { return fake.dialogsShown() == 1; }));
    // The program registers its keys at once; the dialog is still open.
    int toggles = 0;
    int cancels = 0;
    auto toggle = layers->hotKeys().registerHotKey(HotkeyKey::Space, HotkeyModifier::control, [&] { ++toggles; });
    ASSERT_TRUE(toggle);

    fake.answerDialog();
    ASSERT_TRUE(settle([&] { return bound(*layers); }));
    // Held: some desktops repeat Activated while the key is down.
    fake.emitActivated(QStringLiteral("toggle"));
    fake.emitActivated(QStringLiteral("toggle"));
    // Esc's stand-in is not registered (nothing to cancel): its press does nothing.
    fake.emitActivated(QStringLiteral("cancel"));
    // Another client's session is not ours.
    fake.emitActivated(QStringLiteral("toggle"), QStringLiteral("/org/freedesktop/portal/desktop/session/other/x"));
    fake.emitDeactivated(QStringLiteral("toggle"));
    fake.emitDeactivated(QStringLiteral("cancel"));
    ASSERT_TRUE(settle([&] { return !layers->shortcuts().isHeld(QStringLiteral("toggle")) && toggles > 0; }));
    flush();
    EXPECT_EQ(toggles, 1);

    // Registered while recording: the next press cancels; dropped, it is silent again.
    auto cancelKey = layers->hotKeys().registerHotKey(HotkeyKey::Escape, 0, [&] { ++cancels; });
    ASSERT_TRUE(cancelKey);
    fake.emitActivated(QStringLiteral("cancel"));
    fake.emitDeactivated(QStringLiteral("cancel"));
    ASSERT_TRUE(settle([&] { return cancels == 1; }));
    cancelKey->reset();
    fake.emitActivated(QStringLiteral("cancel"));
    fake.emitDeactivated(QStringLiteral("cancel"));
    ASSERT_TRUE(settle([&] { return !layers->shortcuts().isHeld(QStringLiteral("cancel")); }));
    EXPECT_EQ(cancels, 1);
}

TEST_F(DesktopPortalTest, PushToTalkHoldsThroughTheDetectorAndEndsWhenThePortalGoes)
{
    ASSERT_TRUE(fake.appear());
    auto layers = startProgram();
    layers->shortcuts().start();
    ASSERT_TRUE(settle([&] { return bound(*layers); }));

    VirtualClock clock;
    FakeSessionSignals session;
    QStringList notes;
    PushToTalkDetector detector(clock, PushToTalkDetector::SystemHooks{&layers->modifierKeys(), &session,
                                                                       [&notes](const QString& n) { notes << n; }});
    int presses = 0;
    std::vector<double> releases;
    detector.onPress = [&] { ++presses; };
    detector.onRelease = [&](double held) { releases.push_back(held); };
    detector.reconfigure(PushToTalkKey::RightAlt);
    EXPECT_FALSE(detector.unavailableReason()) << "the portal reads whichever key the user bound";
    detector.start();
    clock.advance(60ms);

    fake.emitActivated(QStringLiteral("push-to-talk"));
    ASSERT_TRUE(settle([&] { return layers->shortcuts().isHeld(QStringLiteral("push-to-talk")); }));
    clock.advance(200ms);
    EXPECT_EQ(presses, 1);
    clock.advance(800ms);
    fake.emitDeactivated(QStringLiteral("push-to-talk"));
    ASSERT_TRUE(settle([&] { return !layers->shortcuts().isHeld(QStringLiteral("push-to-talk")); }));
    clock.advance(60ms);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_NEAR(releases[0], 1.0, 0.07);

    // A portal that exits mid-hold must not leave the recording running.
    clock.advance(1s);
    fake.emitActivated(QStringLiteral("push-to-talk"));
    ASSERT_TRUE(settle([&] { return layers->shortcuts().isHeld(QStringLiteral("push-to-talk")); }));
    clock.advance(300ms);
    EXPECT_EQ(presses, 2);
    fake.disappear();
    ASSERT_TRUE(settle([&] { return layers->shortcuts().state() == ShortcutsState::Unavailable; }));
    EXPECT_FALSE(layers->shortcuts().isHeld(QStringLiteral("push-to-talk")));
    clock.advance(60ms);
    EXPECT_EQ(releases.size(), 2u);

    // Back again: the session is made anew, and the kept binding asks nothing.
    ASSERT_TRUE(fake.appear());
    ASSERT_TRUE(settle([&] { return bound(*layers); }));
    EXPECT_EQ(fake.dialogsShown(), 1);
}

// MARK: - The portal or an interface missing

TEST_F(DesktopPortalTest, AMissingPortalOrInterfaceIsReportedAsUnavailable)
{
    struct Row {
        const char* name;
        bool portalRuns;
        FakeDesktopPortal::Script script;
        ShortcutsState shortcuts;
        KeyboardState keyboard;
    };
    const Row rows[] = {
        {.name = "no portal at all", .portalRuns = false, .script = {},
         .shortcuts = ShortcutsState::Unavailable, .keyboard = KeyboardState::Unavailable},
        {.name = "a portal without global shortcuts (GNOME before 48)", .portalRuns = true,
         .script = {.globalShortcutsVersion = 0}, .shortcuts = ShortcutsState::Unavailable,
         .keyboard = KeyboardState::Ready},
        {.name = "a portal without remote desktop", .portalRuns = true, .script = {.remoteDesktopVersion = 0},
         .shortcuts = ShortcutsState::Bound, .keyboard = KeyboardState::Unavailable},
        {.name = "remote desktop without a keyboard", .portalRuns = true, .script = {.availableDeviceTypes = 2},
         .shortcuts = ShortcutsState::Bound, .keyboard = KeyboardState::Unavailable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.disappear();
        fake.script = row.script;
        if (row.portalRuns) {
            ASSERT_TRUE(fake.appear());
        }
        auto layers = startProgram();
        layers->start();
        ASSERT_TRUE(settle([&] {
            return layers->shortcuts().state() == row.shortcuts && layers->keyboardOutput().state() == row.keyboard;
        })) << int(layers->shortcuts().state()) << " " << int(layers->keyboardOutput().state());
        EXPECT_EQ(layers->statusText().isEmpty(),
                  row.shortcuts == ShortcutsState::Bound && row.keyboard == KeyboardState::Ready);
        EXPECT_EQ(bool(layers->hotKeys().registerHotKey(HotkeyKey::Space, HotkeyModifier::control, [] {})),
                  row.shortcuts == ShortcutsState::Bound);
    }
}

// MARK: - The keyboard

TEST_F(DesktopPortalTest, TheKeyboardIsAskedForOnceAndRestoredByItsKeptToken)
{
    ASSERT_TRUE(fake.appear());
    {
        auto first = startProgram();
        first->keyboardOutput().start();
        ASSERT_TRUE(settle([&] { return ready(*first); }));
        EXPECT_EQ(fake.dialogsShown(), 1);
        const QVariantMap asked = fake.lastSelectDevicesOptions();
        EXPECT_EQ(asked.value(QStringLiteral("types")).toUInt(), 1u);
        EXPECT_EQ(asked.value(QStringLiteral("persist_mode")).toUInt(), 2u);
        EXPECT_FALSE(asked.contains(QStringLiteral("restore_token")));
        EXPECT_EQ(defaults.stringValue(DesktopPortalLayers::kRestoreTokenKey), QStringLiteral("token-1"));

        first->keyboardOutput().pressPaste();
        first->keyboardOutput().pressUndo();
        ASSERT_TRUE(settle([&] { return fake.keys().size() == 8; }));
        EXPECT_EQ(fake.keys(), (std::vector<Key>{{kControlL, true}, {'v', true}, {'v', false}, {kControlL, false},
                                                 {kControlL, true}, {'z', true}, {'z', false}, {kControlL, false}}));
    }
    // The next start hands in the kept token and is granted without a dialog;
    // the token is single-use, so the new one replaces it.
    auto later = startProgram();
    later->keyboardOutput().start();
    ASSERT_TRUE(settle([&] { return ready(*later); }));
    EXPECT_EQ(fake.lastSelectDevicesOptions().value(QStringLiteral("restore_token")).toString(), QStringLiteral("token-1"));
    EXPECT_EQ(fake.dialogsShown(), 1) << "the user was asked again";
    EXPECT_EQ(defaults.stringValue(DesktopPortalLayers::kRestoreTokenKey), QStringLiteral("token-2"));
    EXPECT_EQ(fake.keysOutsideSession(), 0);
}

// The portal's keyboard cannot let go of a key the user holds, which would
// turn the paste into Ctrl+Shift+V: while the user still holds the program's
// own shortcut (the start/stop keys just after the stop) the keys wait, and a
// moment more after its release for the modifiers held with its key.
TEST_F(DesktopPortalTest, KeysWaitUntilTheUserLetsGoOfTheProgramsShortcut)
{
    ASSERT_TRUE(fake.appear());
    auto layers = startProgram();
    layers->start();
    ASSERT_TRUE(settle([&] { return bound(*layers) && ready(*layers); }));
    const std::vector<Key> paste{{kControlL, true}, {'v', true}, {'v', false}, {kControlL, false}};

    fake.emitActivated(QStringLiteral("toggle"));
    ASSERT_TRUE(settle([&] { return layers->shortcuts().isHeld(QStringLiteral("toggle")); }));
    layers->keyboardOutput().pressPaste();
    flush();
    EXPECT_TRUE(fake.keys().empty()) << "sent while the user held the start/stop keys";
    fake.emitDeactivated(QStringLiteral("toggle"));
    ASSERT_TRUE(settle([&] { return !layers->shortcuts().isHeld(QStringLiteral("toggle")); }));
    flush();
    clock.advance(PortalKeyboardOutput::kReleaseSettle - 1ms);
    flush();
    EXPECT_TRUE(fake.keys().empty()) << "sent while the shortcut's modifiers may still be down";
    clock.advance(1ms);
    ASSERT_TRUE(settle([&] { return fake.keys().size() == 4; }));
    EXPECT_EQ(fake.keys(), paste);
    // Long after the release nothing waits.
    clock.advance(1s);
    layers->keyboardOutput().pressPaste();
    ASSERT_TRUE(settle([&] { return fake.keys().size() == 8; }));

    // A release the desktop never tells of holds the keys up to the limit only.
    fake.emitActivated(QStringLiteral("toggle"));
    ASSERT_TRUE(settle([&] { return layers->shortcuts().isHeld(QStringLiteral("toggle")); }));
    layers->keyboardOutput().pressPaste();
    flush();
    clock.advance(PortalKeyboardOutput::kReleaseLimit - 1ms);
    flush();
    EXPECT_EQ(fake.keys().size(), 8u);
    clock.advance(1ms);
    ASSERT_TRUE(settle([&] { return fake.keys().size() == 12; }));
    EXPECT_EQ(std::vector<Key>(fake.keys().begin() + 8, fake.keys().end()), paste);
}

TEST_F(DesktopPortalTest, TypingSendsEachCharacterInOrderAsItsKeysym)
{
    ASSERT_TRUE(fake.appear());
    auto layers = startProgram();
    layers->keyboardOutput().start();
    ASSERT_TRUE(settle([&] { return ready(*layers); }));
    std::optional<bool> sent;
    // "a", HIRAGANA A (U+3042), a line feed as Return, an emoji beyond the BMP.
    layers->keyboardOutput().type(QStringLiteral("a\u3042\n\U0001F600"), [&](bool ok) { sent = ok; });
    ASSERT_TRUE(settle([&] { return sent.has_value() && fake.keys().size() == 8; }));
    EXPECT_TRUE(*sent);
    EXPECT_EQ(fake.keys(), (std::vector<Key>{{'a', true}, {'a', false}, {0x1003042, true}, {0x1003042, false},
                                             {0xff0d, true}, {0xff0d, false}, {0x101F600, true}, {0x101F600, false}}));
}

TEST_F(DesktopPortalTest, ARefusedKeyboardSendsNothingAndSaysSo)
{
    struct Row {
        const char* name;
        FakeDesktopPortal::Script script;
    };
    const Row rows[] = {
        {.name = "the dialog was cancelled", .script = {.startResponse = 1}},
        {.name = "the keyboard was unticked", .script = {.grantedDevices = 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.disappear();
        fake.script = row.script;
        ASSERT_TRUE(fake.appear());
        auto layers = startProgram();
        layers->keyboardOutput().start();
        ASSERT_TRUE(settle([&] { return layers->keyboardOutput().state() == KeyboardState::Refused; }));
        EXPECT_TRUE(layers->keyboardOutput().statusText().contains(QStringLiteral("許可")));
        std::optional<bool> sent;
        layers->keyboardOutput().pressPaste();
        layers->keyboardOutput().type(QStringLiteral("あ"), [&](bool ok) { sent = ok; });
        ASSERT_TRUE(settle([&] { return sent.has_value(); }));
        EXPECT_FALSE(*sent);
        flush();
        EXPECT_TRUE(fake.keys().empty());
        EXPECT_EQ(fake.keysOutsideSession(), 0);
        EXPECT_FALSE(defaults.contains(DesktopPortalLayers::kRestoreTokenKey));
    }
}

TEST_F(DesktopPortalTest, ASessionTheDesktopClosedIsAskedForAgainWithoutADialog)
{
    ASSERT_TRUE(fake.appear());
    auto layers = startProgram();
    layers->keyboardOutput().start();
    ASSERT_TRUE(settle([&] { return ready(*layers); }));
    fake.closeRemoteSession();
    ASSERT_TRUE(settle([&] { return layers->keyboardOutput().state() != KeyboardState::Ready; }));
    // The paste of this moment is lost (the text stays on the clipboard);
    // the keyboard comes back for the next one.
    layers->keyboardOutput().pressPaste();
    ASSERT_TRUE(settle([&] { return ready(*layers); }));
    EXPECT_EQ(fake.dialogsShown(), 1);
    EXPECT_EQ(fake.keysOutsideSession(), 0);
    layers->keyboardOutput().pressPaste();
    ASSERT_TRUE(settle([&] { return fake.keys().size() == 4; }));
}

TEST_F(DesktopPortalTest, WithTheCompositorsOwnKeyboardOnlyTheShortcutsAreAskedFor)
{
    ASSERT_TRUE(fake.appear());
    DesktopPortalLayers layers(defaults, client, DesktopPortalLayers::Keyboard::Elsewhere);
    layers.start();
    ASSERT_TRUE(settle([&] { return bound(layers); }));
    flush();
    EXPECT_FALSE(fake.calls().contains(QStringLiteral("SelectDevices")));
    EXPECT_EQ(fake.dialogsShown(), 1);
    EXPECT_TRUE(layers.statusText().isEmpty());
}

} // namespace
} // namespace veskaro
