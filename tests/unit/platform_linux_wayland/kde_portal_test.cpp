// SPDX-License-Identifier: MIT
// The portal layers on a real headless KDE Plasma desktop (KWin's virtual
// backend, its kglobalaccel, KDE's portal backend): the shortcuts bound at
// the first start deliver a press and its release made on the desktop's own
// keyboard, a later start finds them kept, and the remote desktop keyboard
// pastes into and types into a Qt field running natively on KWin. The test
// is a host program as Veskaro is: the portal knows it by no application id,
// so KDE grants the keyboard without a dialog.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QDBusObjectPath>
#include <QScopeGuard>

#include "platform/linux/portal/desktop_portal.h"
#include "platform/linux/portal/desktop_portal_layers.h"
#include "platform/linux/portal/portal_global_hot_keys.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/portal_keyboard_output.h"
#include "platform/linux/wayland/wlr_data_control_pasteboard.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/desktop_keyboard.h"
#include "support/fields_window_process.h"
#include "support/headless_kwin.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using testing::DesktopKeyboard;
using testing::HeadlessKwin;
using ShortcutsState = PortalGlobalShortcuts::State;
using KeyboardState = PortalKeyboardOutput::State;

constexpr int kControlL = 0xffe3;
constexpr int kShiftL = 0xffe1;
constexpr int kSpace = 0x20;

class KdePortalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (HeadlessKwin::missing().isEmpty())
            kde = std::make_unique<HeadlessKwin>();
    }
    static void TearDownTestSuite() { kde.reset(); }
    void SetUp() override
    {
        if (const QString missing = HeadlessKwin::missing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(kde->running()) << "the headless KDE desktop did not start\n" << kde->logs().toStdString();
    }

    // A start of the program: a connection of its own to the desktop's bus,
    // closed (as at its exit) when the start is dropped.
    struct ProgramStart {
        explicit ProgramStart(UserDefaults& defaults)
            : name(QStringLiteral("program-%1").arg(++starts)), bus(kde->connect(name)),
              layers(std::make_unique<DesktopPortalLayers>(defaults, bus))
        {
        }
        ~ProgramStart()
        {
            layers.reset();
            kde->disconnect(name);
        }
        QString name;
        QDBusConnection bus;
        std::unique_ptr<DesktopPortalLayers> layers;
        static inline int starts = 0;
    };
    static bool started(DesktopPortalLayers& layers)
    {
        // Idle too until the registration call (absent here) has answered.
        const auto asking = [](auto state) { return state == decltype(state)::Idle || state == decltype(state)::Starting; };
        return testing::waitFor([&] {
            return !asking(layers.shortcuts().state()) && !asking(layers.keyboardOutput().state());
        }, 15000);
    }

    FakeUserDefaults defaults;
    static inline std::unique_ptr<HeadlessKwin> kde;
};

TEST_F(KdePortalTest, ShortcutsBoundAtTheFirstStartDeliverAPressAndItsReleaseAndAreKeptForTheNext)
{
    DesktopKeyboard keyboard(kde->connect(QStringLiteral("user-keyboard")));
    const auto closeKeyboard = qScopeGuard([] { kde->disconnect(QStringLiteral("user-keyboard")); });
    ASSERT_TRUE(keyboard.waitReady()) << kde->logs().toStdString();
    for (const int start : {1, 2, 3}) {
        SCOPED_TRACE(start);
        ProgramStart program(defaults);
        int toggles = 0;
        auto toggle = program.layers->hotKeys().registerHotKey(HotkeyKey::Space, HotkeyModifier::control,
                                                               [&] { ++toggles; });
        ASSERT_TRUE(toggle);
        program.layers->start();
        ASSERT_TRUE(started(*program.layers));
        ASSERT_EQ(program.layers->shortcuts().state(), ShortcutsState::Bound) << kde->logs().toStdString();
        EXPECT_EQ(program.layers->keyboardOutput().state(), KeyboardState::Ready);
        EXPECT_TRUE(program.layers->statusText().isEmpty()) << program.layers->statusText().toStdString();

        // The suggested start/stop keys (the setting's default, Ctrl+Shift+Space).
        keyboard.chord({kControlL, kShiftL, kSpace});
        ASSERT_TRUE(keyboard.waitSent());
        EXPECT_TRUE(testing::waitFor([&] { return toggles == 1; }, 5000)) << "the press did not arrive";
        EXPECT_TRUE(testing::waitFor([&] { return !program.layers->shortcuts().isHeld(PortalGlobalHotKeys::kToggleId); },
                                     5000))
            << "the release did not arrive";
        // A second press after the release is a second toggle, not a repeat.
        keyboard.chord({kControlL, kShiftL, kSpace});
        ASSERT_TRUE(keyboard.waitSent());
        EXPECT_TRUE(testing::waitFor([&] { return toggles == 2; }, 5000));
    }
}

TEST_F(KdePortalTest, TheKeyboardPastesAndTypesIntoANativeQtField)
{
    ProgramStart program(defaults);
    program.layers->start();
    ASSERT_TRUE(started(*program.layers));
    ASSERT_EQ(program.layers->keyboardOutput().state(), KeyboardState::Ready) << kde->logs().toStdString();

    testing::FieldsWindow window(QStringLiteral("line"), kde->nativeClientEnvironment());
    ASSERT_TRUE(window.waitReady());
    ASSERT_TRUE(window.waitForFocus(QStringLiteral("line"))) << "KWin did not give the window the keyboard";
    // Typing is the fallback for text a keyboard map can produce.
    program.layers->keyboardOutput().type(QStringLiteral("abc"));
    ASSERT_TRUE(window.waitForText(QStringLiteral("line"), QStringLiteral("abc"), 10000))
        << "field holds: " << window.text(QStringLiteral("line")).toStdString();

    // Japanese goes by the clipboard; KWin offers data-control for it.
    WlrDataControlPasteboard clipboard(kde->socketPath().toLocal8Bit());
    ASSERT_TRUE(clipboard.isAvailable()) << "KWin offers no data-control clipboard";
    clipboard.writeFormats({{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("、今日は晴れ。").toUtf8()}});
    std::optional<bool> sent;
    program.layers->keyboardOutput().pressPaste([&](bool ok) { sent = ok; });
    ASSERT_TRUE(window.waitForText(QStringLiteral("line"), QStringLiteral("abc、今日は晴れ。"), 10000))
        << "field holds: " << window.text(QStringLiteral("line")).toStdString();
    // Reported once the portal has taken the last key, which may be after the field changed.
    ASSERT_TRUE(testing::waitFor([&] { return sent.has_value(); }, 5000));
    EXPECT_TRUE(*sent);
}

} // namespace
} // namespace veskaro
