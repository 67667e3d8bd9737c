// SPDX-License-Identifier: MIT
// What every GlobalHotKeys promises, run against the double and the X11 layer
// alike: the key bindings and the controller are tested on the double, so it
// must deliver, refuse and free combinations as the X server does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/linux/x11/x11_global_hot_keys.h"
#include "platform/testing/fake_global_hot_keys.h"
#include "x11_test_keyboard.h"

namespace veskaro {
namespace {

namespace Mod = test::Mod;
namespace Sym = test::Sym;

constexpr std::uint32_t kControlShift = HotkeyModifier::control | HotkeyModifier::shift;

// The layer, the user pressing Ctrl+Shift+<key>, and another application
// taking Ctrl+Shift+<key> first.
struct Keys {
    std::unique_ptr<GlobalHotKeys> hotKeys;
    std::function<void(HotkeyKey)> pressControlShift;
    std::function<bool(HotkeyKey)> takeElsewhere;
    std::function<void()> settle; // lets events that should not come have their chance
};

struct Implementation {
    const char* name;
    std::function<Keys(test::X11TestKeyboard&)> make;
};

std::uint32_t keySymOf(HotkeyKey key)
{
    switch (key) {
    case HotkeyKey::Space: return Sym::space;
    case HotkeyKey::Escape: return 0xff1b;
    case HotkeyKey::V: return 0x0076;
    }
    return 0;
}

void turnEventLoop(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

Keys fake(test::X11TestKeyboard&)
{
    auto hotKeys = std::make_unique<FakeGlobalHotKeys>();
    auto* raw = hotKeys.get();
    return {std::move(hotKeys), [raw](HotkeyKey key) { raw->press(key, kControlShift); },
            [raw](HotkeyKey key) { return raw->takenByOthers.insert({key, kControlShift}).second; },
            [] { QCoreApplication::processEvents(); }};
}

Keys x11(test::X11TestKeyboard& keyboard)
{
    return {std::make_unique<X11GlobalHotKeys>(),
            [&keyboard](HotkeyKey key) {
                // A hand presses again some milliseconds after letting go;
                // XTest can within the same one, which the server stamps
                // alike, as it stamps a held key's repeat.
                keyboard.sync();
                turnEventLoop(2);
                keyboard.chord({Sym::controlL, Sym::shiftL, keySymOf(key)});
            },
            [&keyboard](HotkeyKey key) { return keyboard.grab(keySymOf(key), Mod::control | Mod::shift); },
            [&keyboard] {
                keyboard.sync();
                turnEventLoop(100);
            }};
}

class GlobalHotKeysContract : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override
    {
        if (!keyboard.isOpen())
            GTEST_SKIP() << "needs the X display of the test session";
        keys = GetParam().make(keyboard);
    }
    void TearDown() override
    {
        keys.hotKeys.reset();
        if (keyboard.isOpen())
            keyboard.ungrabAll();
    }

    // Runs the event loop until `done` holds or five seconds have passed.
    bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    test::X11TestKeyboard keyboard;
    Keys keys;
};

TEST_P(GlobalHotKeysContract, EachPressRunsItsOwnCallbackOnceFromTheEventLoop)
{
    int space = 0;
    int v = 0;
    auto spaceKey = keys.hotKeys->registerHotKey(HotkeyKey::Space, kControlShift, [&] { ++space; });
    auto vKey = keys.hotKeys->registerHotKey(HotkeyKey::V, kControlShift, [&] { ++v; });
    ASSERT_TRUE(spaceKey);
    ASSERT_TRUE(vKey);

    keys.pressControlShift(HotkeyKey::Space);
    EXPECT_EQ(space, 0) << "ran inside the press, before the event loop";
    ASSERT_TRUE(waitFor([&] { return space == 1; }));
    keys.pressControlShift(HotkeyKey::Space);
    ASSERT_TRUE(waitFor([&] { return space == 2; }));
    keys.settle();
    EXPECT_EQ(space, 2);
    EXPECT_EQ(v, 0);
}

TEST_P(GlobalHotKeysContract, ACombinationHeldElsewhereOrAlreadyOursIsTaken)
{
    ASSERT_TRUE(keys.takeElsewhere(HotkeyKey::V));
    auto held = keys.hotKeys->registerHotKey(HotkeyKey::V, kControlShift, [] {});
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), GlobalHotKeys::Failure::Taken);

    auto first = keys.hotKeys->registerHotKey(HotkeyKey::Space, kControlShift, [] {});
    ASSERT_TRUE(first);
    auto second = keys.hotKeys->registerHotKey(HotkeyKey::Space, kControlShift, [] {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), GlobalHotKeys::Failure::Taken);
}

TEST_P(GlobalHotKeysContract, DroppingTheRegistrationStopsItsCallbackAndFreesTheCombination)
{
    int presses = 0;
    auto registration = keys.hotKeys->registerHotKey(HotkeyKey::Space, kControlShift, [&] { ++presses; });
    ASSERT_TRUE(registration);
    // A press already on its way when the registration goes runs nothing.
    keys.pressControlShift(HotkeyKey::Space);
    registration->reset();
    keys.settle();
    keys.pressControlShift(HotkeyKey::Space);
    keys.settle();
    EXPECT_EQ(presses, 0);

    auto again = keys.hotKeys->registerHotKey(HotkeyKey::Space, kControlShift, [&] { ++presses; });
    ASSERT_TRUE(again);
    keys.pressControlShift(HotkeyKey::Space);
    EXPECT_TRUE(waitFor([&] { return presses == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Implementations, GlobalHotKeysContract,
                         ::testing::Values(Implementation{"Fake", fake}, Implementation{"X11", x11}),
                         [](const ::testing::TestParamInfo<Implementation>& info) { return info.param.name; });

} // namespace
} // namespace veskaro
