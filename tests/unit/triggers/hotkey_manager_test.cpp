// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/triggers/hotkey_manager.h"
#include "platform/testing/fake_global_hot_keys.h"

namespace veskaro {
namespace {

using namespace HotkeyModifier;

// Runs HotkeyManager against a fake key registry that counts registrations and refuses the
// combinations listed in takenByOthers. The callbacks do nothing but count, so a test presses keys
// on the fake and then compares counters. A press is delivered through Qt's event queue, which
// means that processEvents has to run before the counters change. The fake is declared before the
// manager because the manager is built on it and has to be destroyed first.
class HotkeyManagerTest : public ::testing::Test {
protected:
    HotkeyManagerTest()
    {
        manager.onToggle = [this] { ++toggles; };
        manager.onCancel = [this] { ++cancels; };
        manager.onCopyLatest = [this] { ++copies; };
    }
    FakeGlobalHotKeys keys;
    HotkeyManager manager{keys};
    int toggles = 0;
    int cancels = 0;
    int copies = 0;
};

TEST_F(HotkeyManagerTest, TheToggleFallsBackThroughTheCandidatesAndFailsWithTheMenuHint)
{
    // The returned label names the combination that was really registered, which can differ from
    // the one asked for.
    EXPECT_EQ(manager.registerToggle(ToggleHotkey::ControlShiftSpace, 0), QStringLiteral("Ctrl+Shift+Space"));
    EXPECT_TRUE(keys.isRegistered(HotkeyKey::Space, control | shift));

    // Taken by another application: the next candidate, and the old one is freed.
    keys.takenByOthers.insert({HotkeyKey::Space, control | shift});
    manager.registerToggle(ToggleHotkey::AltSpace, 0); // drop ours first
    EXPECT_EQ(manager.registerToggle(ToggleHotkey::ControlShiftSpace, 0), QStringLiteral("Super+Shift+Space"));
    EXPECT_EQ(keys.registeredCount(), 1u);

    // Push-to-talk on left Alt: Alt+Space is tried only after the four others.
    keys.takenByOthers = {{HotkeyKey::Space, super | shift}, {HotkeyKey::Space, control | shift}};
    // Alt+Space is requested and free, yet it loses: the second argument says that Alt is the
    // push-to-talk modifier, which moves that candidate to the end. With two others taken,
    // Ctrl+Alt+Space is the one that remains before it.
    EXPECT_EQ(manager.registerToggle(ToggleHotkey::AltSpace, alt), QStringLiteral("Ctrl+Alt+Space"));

    for (ToggleHotkey key : kAllToggleHotkeys)
        keys.takenByOthers.insert({HotkeyKey::Space, ToggleHotkeys::modifiers(key)});
    EXPECT_EQ(manager.registerToggle(ToggleHotkey::ControlShiftSpace, 0),
              QStringLiteral("ホットキー登録失敗・メニューから操作"));
    // The combination held from the previous call is released even though no replacement was
    // found.
    EXPECT_EQ(keys.registeredCount(), 0u);
}

TEST_F(HotkeyManagerTest, EachPressRunsItsCallbackAfterTheDispatch)
{
    ASSERT_EQ(manager.registerToggle(ToggleHotkey::ControlShiftSpace, 0), QStringLiteral("Ctrl+Shift+Space"));
    ASSERT_TRUE(manager.registerCopyLatest(CopyLatestHotkey::ControlShiftV));
    manager.enableCancelKey();

    keys.press(HotkeyKey::Space, control | shift);
    keys.press(HotkeyKey::Space, control | shift);
    keys.press(HotkeyKey::V, control | shift);
    keys.press(HotkeyKey::Escape, 0);
    EXPECT_EQ(toggles, 0); // not inside the press
    QCoreApplication::processEvents();
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(cancels, 1);
}

TEST_F(HotkeyManagerTest, CopyLatestOffLeavesNothingAndATakenOneReportsFailure)
{
    ASSERT_TRUE(manager.registerCopyLatest(CopyLatestHotkey::ControlAltV));
    // Off counts as success because nothing had to be registered, and it also frees the earlier
    // Ctrl+Alt+V.
    EXPECT_TRUE(manager.registerCopyLatest(CopyLatestHotkey::Off));
    EXPECT_EQ(keys.registeredCount(), 0u);
    keys.takenByOthers.insert({HotkeyKey::V, control | shift});
    EXPECT_FALSE(manager.registerCopyLatest(CopyLatestHotkey::ControlShiftV));
}

TEST_F(HotkeyManagerTest, TheCancelKeyIsRegisteredOnceAndRetriedAfterAFailure)
{
    manager.disableCancelKey(); // nothing registered: nothing happens
    keys.takenByOthers.insert({HotkeyKey::Escape, 0});
    manager.enableCancelKey();
    EXPECT_FALSE(manager.isCancelKeyEnabled());
    keys.takenByOthers.clear();
    manager.enableCancelKey();
    manager.enableCancelKey();
    EXPECT_TRUE(manager.isCancelKeyEnabled());
    // The refused attempt and the first successful one make two; the third enable finds the key
    // registered and does not try again.
    EXPECT_EQ(keys.registrationAttempts, 2);
    manager.disableCancelKey();
    EXPECT_FALSE(keys.isRegistered(HotkeyKey::Escape, 0));
}

} // namespace
} // namespace veskaro
