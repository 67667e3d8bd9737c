// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include "app/app_controller.h"
#include "core/kit/clock.h"
#include "core/recognition/on_device_speech_engine.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_on_device_speech.h"
#include "platform/testing/fake_user_defaults.h"
#include "ui/tray_icon.h"

namespace veskaro {
namespace {

// Compares the whole text, so an ellipsis or a key shown in the label must be in the argument too.
// Submenus are not searched, and with duplicates the first one wins; callers must check for null.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// The menu shows where the controller stands and changes its settings: here
// a desktop without an on-device recogniser, as on this platform.
TEST(TrayIconTest, TheMenuShowsTheStatusLineAndSwitchesPrivacyMode)
{
    // Declared first and so destroyed last: the services below hold its path and plain pointers to
    // the other locals, which must outlive the controller and the tray.
    QTemporaryDir dir;
    VirtualClock clock;
    FakeUserDefaults defaults;
    FakeOnDeviceSpeech speech; // supports no locale
    FakeAudioConverterFactory converters;
    OnDeviceSpeechEngine engine(QStringLiteral("ja-JP"), speech, converters);
    ControllerServices s;
    s.defaults = &defaults;
    s.clock = &clock;
    s.engine = &engine;
    s.historyFolder = dir.path();
    s.dictionaryPath = dir.path() + QStringLiteral("/dictionary.json");
    // Background work is dropped, not run, so no late result can change the status between two
    // checks.
    s.runInBackground = [](std::function<void()>) {};
    s.teaserExecutor = [](auto, auto done) { done(std::nullopt); };
    AppController controller(s);

    TrayIcon tray;
    tray.follow(controller);
    QMenu* menu = tray.menu();
    ASSERT_FALSE(menu->actions().isEmpty());
    // The error names the locale the engine was built with.
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("エラー: この言語はサポートされていません: ja-JP"));
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    EXPECT_EQ(tray.symbolName(), QStringLiteral("mic.slash"));
    EXPECT_EQ(menu->actions().back()->text(), QStringLiteral("Veskaro を終了"));

    QAction* privacy = actionNamed(menu, QStringLiteral("プライバシーモード"));
    ASSERT_NE(privacy, nullptr);
    EXPECT_FALSE(privacy->isChecked());
    // Menu to controller: triggering flips the check mark as a click would, and the setting must
    // reach the stored defaults too.
    privacy->trigger();
    EXPECT_TRUE(controller.fullyOnDevice());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("fullyOnDevice")), true);
    // The other direction: the same action, still held from above, must follow a change made on
    // the controller.
    controller.setFullyOnDevice(false);
    EXPECT_FALSE(privacy->isChecked());

    controller.setStatus(AppController::Status::idle());
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）"));
    EXPECT_EQ(tray.symbolName(), QStringLiteral("mic"));
}

} // namespace
} // namespace veskaro
