// SPDX-License-Identifier: MIT
// The first-run setup checklist rendered on the test X server, in the state
// of a fresh desktop where nothing is ready and in the state where all is.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/controller/app_controller.h"
#include "app/speech_models/speech_model_manager.h"
#include "core/kit/clock.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/bare_controller.h"
#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/first_run_setup/first_run_setup_window.h"
#include "ui/speech_models/speech_model_list.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace veskaro {
namespace {

class FakeDesktopSettings final : public DesktopSettings {
public:
    DesktopKind desktop = DesktopKind::Gnome;
    QList<SettingsPane> opened;
    DesktopKind kind() const override { return desktop; }
    bool open(SettingsPane pane) override
    {
        opened << pane;
        return true;
    }
};

class FirstRunSetupWindowTest : public ::testing::Test {
protected:
    FirstRunSetupWindow& open()
    {
        FirstRunSetupProbes probes;
        probes.accessibilityEnabled = [this] { return accessibility; };
        probes.enableAccessibility = [this] { accessibility = true; };
        probes.microphone = [this](const QString&) { return microphone; };
        probes.keyRing = [this] { return keyRing; };
        probes.trayAvailable = [this] { return tray; };
        probes.x11Session = [this] { return x11; };
        probes.desktop = &desktop;
        probes.runInBackground = [](std::function<void()> job) { job(); };
        probes.speechModels = speechModels.get();
        window = std::make_unique<FirstRunSetupWindow>(
            *controller, std::make_unique<FirstRunSetupModel>(*controller, defaults, clock, probes),
            [this](const QString& id) { opened << id; });
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::sendPostedEvents(); // the microphone's answer
        return *window;
    }

    testing::BareController bare;
    FakeUserDefaults& defaults = bare.defaults;
    VirtualClock& clock = bare.clock;
    FakeDesktopSettings desktop;
    std::unique_ptr<AppController>& controller = bare.controller;
    QNetworkAccessManager network;
    std::unique_ptr<SpeechModelManager> speechModels;
    std::unique_ptr<FirstRunSetupWindow> window;
    QStringList opened;
    bool accessibility = false;
    MicrophoneCheck microphone{MicrophoneCheck::State::Missing, {}};
    KeyRingState keyRing = KeyRingState::Missing;
    bool tray = false;
    bool x11 = false;
};

TEST_F(FirstRunSetupWindowTest, NothingReadyShowsEveryWarningAndItsWayOut)
{
    // A fresh install: no speech model yet.
    speechModels = std::make_unique<SpeechModelManager>(SpeechModelManager::Services{
        .network = &network, .clock = &clock, .settings = &controller->settings(), .folder = bare.dir.path() + u"/none"_s});
    FirstRunSetupWindow& w = open();
    const auto& p = w.parts();
    EXPECT_EQ(w.windowTitle(), u"Veskaro はじめの設定"_s);
    EXPECT_EQ(p.accessibilitySymbol->text(), u"\u26A0\uFE0F"_s);
    EXPECT_EQ(p.accessibilityStatus->text(),
              u"まだオンになっていません。これが無いと、話しても文字が入りません。パスワード欄も、オンになるまで見分けられません。"_s);
    EXPECT_TRUE(p.enableAccessibility->isVisible());
    EXPECT_TRUE(p.accessibilitySettings->isVisible()); // GNOME's settings are known
    EXPECT_EQ(p.microphoneStatus->text(), u"マイクが見つかりません。これが無いと、声を録れません。"_s);
    EXPECT_TRUE(p.soundSettings->isVisible());
    EXPECT_FALSE(p.checkMicrophone->isVisible());
    // One line for the try step, and it does not invite a try that cannot work.
    EXPECT_EQ(p.trySymbol->text(), u"\u26A0\uFE0F"_s);
    EXPECT_EQ(p.tryStatus->text(), u"上の①〜③が済むと、ここで試せます。"_s);
    for (const QLabel* label : w.findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(u"下の欄で試せます"_s)) << label->text().toStdString();
    EXPECT_FALSE(p.pushToTalkButton->isVisible());
    EXPECT_EQ(p.recognitionSymbol->text(), u"\u26A0\uFE0F"_s);
    ASSERT_TRUE(p.recognitionModels);
    EXPECT_TRUE(p.recognitionModels->isVisible());
    auto* list = static_cast<SpeechModelList*>(p.recognitionModels);
    ASSERT_TRUE(list->downloadButton(u"ggml-small.bin"_s));
    EXPECT_EQ(list->downloadButton(u"ggml-small.bin"_s)->text(), u"ダウンロード（465 MB）"_s);
    // Every model of the catalogue, the recommended first, and a model of the user's own.
    ASSERT_TRUE(list->downloadButton(u"ggml-medium.bin"_s));
    EXPECT_TRUE(list->downloadButton(u"ggml-medium.bin"_s)->isVisible());
    EXPECT_TRUE(list->addFileButton()->isVisible());
    EXPECT_EQ(list->addFileButton()->text(), u"ファイルから追加…"_s);
    EXPECT_EQ(p.keyRingSymbol->text(), u"\u26A0\uFE0F"_s);
    EXPECT_EQ(p.traySymbol->text(), u"\u26A0\uFE0F"_s);
    // Without a tray the step says where the menu is and how GNOME gets a tray.
    EXPECT_TRUE(p.trayStatus->text().contains(u"もう一度起動"_s)) << p.trayStatus->text().toStdString();
    EXPECT_TRUE(p.trayStatus->text().contains(u"gnome-shell-extension-appindicator"_s));
    EXPECT_EQ(p.sessionSymbol->text(), u"\u26A0\uFE0F"_s);
    QSignalSpy focus(&w.model(), &FirstRunSetupModel::focusTryFieldRequested);
    clock.advance(1s);
    EXPECT_EQ(focus.count(), 0); // not ready: the field is not focused
    EXPECT_NE(w.focusWidget(), p.tryField);
    EXPECT_EQ(defaults.boolValue(FirstRunSetupPresenter::kSeenKey), true);
    test::saveScreenshot(w, u"first-run-setup-missing"_s);

    // Formatting: optional, not a fault, with the way to a server or to do without.
    EXPECT_EQ(p.formattingSymbol->text(), u"\u2014"_s);
    EXPECT_TRUE(p.formattingButtons->isVisible());
    EXPECT_TRUE(p.formattingHint->isVisible());
    QTest::mouseClick(p.formatWithoutModel, Qt::LeftButton);
    EXPECT_FALSE(controller->settings().formatterEnabled());
    EXPECT_EQ(p.formattingSymbol->text(), u"✅"_s);
    EXPECT_TRUE(p.formattingStatus->text().startsWith(u"整形なし: "_s));
    EXPECT_FALSE(p.formattingButtons->isVisible());

    QTest::mouseClick(p.soundSettings, Qt::LeftButton);
    EXPECT_EQ(desktop.opened, QList<SettingsPane>{SettingsPane::Sound});
    // The switch turns the step done at once.
    QTest::mouseClick(p.enableAccessibility, Qt::LeftButton);
    EXPECT_EQ(p.accessibilitySymbol->text(), u"✅"_s);
    EXPECT_FALSE(p.accessibilityHelp->isVisible());
}

TEST_F(FirstRunSetupWindowTest, AllReadyFocusesTheTryFieldAndFollowsWhatIsTyped)
{
    accessibility = true;
    microphone = {MicrophoneCheck::State::Ready, u"内蔵マイク"_s};
    keyRing = KeyRingState::Ready;
    tray = true;
    x11 = true;
    desktop.desktop = DesktopKind::Other;
    controller->settings().setPushToTalkEnabled(true);
    controller->settings().setPushToTalkKey(PushToTalkKey::RightControl);
    FirstRunSetupWindow& w = open();
    const auto& p = w.parts();
    EXPECT_EQ(p.microphoneStatus->text(), u"使えます（内蔵マイク）。"_s);
    EXPECT_FALSE(p.accessibilityHelp->isVisible());
    EXPECT_EQ(p.recognitionSymbol->text(), u"✅"_s);
    EXPECT_TRUE(p.pushToTalkButton->isVisible());
    EXPECT_EQ(p.tryStatus->text(), u"下の欄で試せます。"_s);
    EXPECT_EQ(p.tryField->placeholderText(), u"ここに、話した言葉が入ります"_s);
    EXPECT_TRUE(p.tryInstruction->text().startsWith(u"下の欄にカーソルがある状態で、"_s));

    clock.advance(300ms);
    EXPECT_EQ(w.focusWidget(), p.tryField);
    // With the accessibility bus on, Qt's bridge holds every key until the
    // registry answers over D-Bus and only then delivers it: wait for the keys.
    QTest::keyClicks(p.tryField, u"abc"_s);
    ASSERT_TRUE(testing::waitFor([&] { return p.tryField->toPlainText() == u"abc"_s; }));
    EXPECT_EQ(p.tryStatus->text(), u"手で打った文字が入っています。声でも試してみてください。"_s);
    test::saveScreenshot(w, u"first-run-setup-ready"_s);

    QTest::mouseClick(p.pushToTalkButton, Qt::LeftButton);
    QTest::mouseClick(p.help, Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{u"ptt-key-capture"_s, u"help"_s}));

    // Toggles bind both ways.
    p.micKey->click();
    EXPECT_TRUE(controller->settings().micKeyEnabled());
    controller->settings().setLaunchAtLogin(true);
    EXPECT_TRUE(p.launchAtLogin->isChecked());
    p.suppressAutoShow->click();
    EXPECT_EQ(defaults.boolValue(FirstRunSetupPresenter::kSuppressAutoShowKey), true);

    p.close->click();
    EXPECT_FALSE(w.isVisible());
}

// Only a real appearance starts the try over: minimised and restored, the
// window keeps the typed text and its success line; closed and opened again,
// it starts empty.
TEST_F(FirstRunSetupWindowTest, ARestoreKeepsTheTryAndAnOpeningStartsItOver)
{
    accessibility = true;
    microphone = {MicrophoneCheck::State::Ready, u"内蔵マイク"_s};
    FirstRunSetupWindow& w = open();
    const auto& p = w.parts();
    const QString success = u"声で文字が入りました。ここまでで準備は完了です。"_s;
    p.tryField->setFocus();
    QTest::keyClicks(p.tryField, u"abc"_s);
    ASSERT_TRUE(testing::waitFor([&] { return p.tryField->toPlainText() == u"abc"_s; }));
    controller->insertionUndo().noteDictationAttempt(u"abc"_s);
    controller->setLastText(u"abc"_s);
    ASSERT_EQ(p.tryStatus->text(), success);

    w.showMinimized();
    QCoreApplication::processEvents();
    w.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(p.tryField->toPlainText(), u"abc"_s);
    EXPECT_EQ(p.tryStatus->text(), success);

    w.hide();
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.tryField->toPlainText(), QString());
    EXPECT_FALSE(w.model().sawInsertion());
    EXPECT_NE(p.tryStatus->text(), success);
}

} // namespace
} // namespace veskaro
