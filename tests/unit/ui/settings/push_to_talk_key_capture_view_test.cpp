// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/kit/clock.h"
#include "core/triggers/push_to_talk_detector.h"
#include "platform/testing/fake_modifier_keys.h"
#include "support/screenshot.h"
#include "ui/common/veskaro_style.h"
#include "ui/settings/push_to_talk_key_capture_view.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;

// Key events as the window system delivers them; the fake keyboard's native
// key of a push-to-talk key is its X11 keysym.
QKeyEvent modifierEvent(QEvent::Type type, int qtKey, PushToTalkKey key)
{
    // Qt::Key_Shift is the same for the left and the right key, so only the keysym, passed as the
    // native virtual key, tells them apart. The scan code and native modifiers stay 0.
    return QKeyEvent(type, qtKey, Qt::NoModifier, 0, PushToTalkKeys::keySym(key), 0);
}

// Pairs a running detector with a view that both start on left Ctrl; each key the view registers
// is appended to stored, which shows what was saved and how often.
class PushToTalkKeyCaptureViewTest : public ::testing::Test {
protected:
    PushToTalkKeyCaptureViewTest()
    {
        detector.reconfigure(PushToTalkKey::LeftControl);
        detector.start();
    }
    // Finds the button by its default role, because its text is what changes. Returns an empty
    // string if no button is the default.
    QString doneLabel() const
    {
        for (auto* button : view.findChildren<QPushButton*>())
            if (button->isDefault())
                return button->text();
        return {};
    }
    bool showsText(const QString& text) const
    {
        // isVisibleTo() asks whether the label would be visible if the view were, so this also
        // works before the view is shown.
        for (auto* label : view.findChildren<QLabel*>())
            if (label->isVisibleTo(&view) && label->text() == text)
                return true;
        return false;
    }

    VirtualClock clock;
    FakeModifierKeys keys;
    PushToTalkDetector detector{clock, std::nullopt};
    std::vector<PushToTalkKey> stored;
    // Declared last, so it is destroyed before the detector, keys, clock and list it works with.
    PushToTalkKeyCaptureView view{PushToTalkKeyCapture(detector, keys), clock, PushToTalkKey::LeftControl,
                                  [this](PushToTalkKey key) { stored.push_back(key); }};
};

TEST_F(PushToTalkKeyCaptureViewTest, HintsForCharacterKeysAndUnsupportedKeys)
{
    view.show();
    EXPECT_EQ(view.message(), QStringLiteral("使いたいキーを、いま押してください…"));

    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(view.handleKeyEvent(letter)); // never swallowed
    EXPECT_EQ(view.message(), QStringLiteral("Super・Alt・Ctrl・Shift などの“単独で押せるキー”を押してください"));

    view.show(); // (already shown: message stays)
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Return and Escape are passed on as well, so they keep their usual effect in the window, and
    // the hint from the letter stays.
    EXPECT_FALSE(view.handleKeyEvent(ret));
    EXPECT_FALSE(view.handleKeyEvent(esc));
    EXPECT_EQ(view.message(), QStringLiteral("Super・Alt・Ctrl・Shift などの“単独で押せるキー”を押してください"));

    QKeyEvent capsLock(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, 0, 0xffe5, 0);
    // Caps Lock is refused but still swallowed, unlike a letter: it gets a message of its own and
    // nothing is stored.
    EXPECT_TRUE(view.handleKeyEvent(capsLock));
    EXPECT_EQ(view.message(), QStringLiteral("そのキーは長押し録音に使えません。Super・Alt・Ctrl・Shift を押してください"));
    EXPECT_TRUE(stored.empty());
    EXPECT_FALSE(view.isRegistered());
}

TEST_F(PushToTalkKeyCaptureViewTest, APressRegistersAndTheWindowClosesASecondLater)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 3000));
    // A release registers nothing.
    EXPECT_TRUE(view.handleKeyEvent(modifierEvent(QEvent::KeyRelease, Qt::Key_Shift, PushToTalkKey::RightShift)));
    // The release was swallowed without being stored, so letting go of a key that was already down
    // when the window opened does not choose it.
    EXPECT_TRUE(stored.empty());

    // Delivered through the application, as a real key press is.
    auto press = modifierEvent(QEvent::KeyPress, Qt::Key_Shift, PushToTalkKey::RightShift);
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(stored, std::vector{PushToTalkKey::RightShift});
    EXPECT_TRUE(view.isRegistered());
    EXPECT_EQ(view.message(), QStringLiteral("登録しました：右Shift"));
    EXPECT_EQ(doneLabel(), QStringLiteral("完了"));
    EXPECT_TRUE(showsText(QStringLiteral("現在のキー: 右Shift")));
    test::saveScreenshot(view, QStringLiteral("push-to-talk-key-capture-registered"));

    // Further modifier changes are swallowed and ignored.
    EXPECT_TRUE(view.handleKeyEvent(modifierEvent(QEvent::KeyPress, Qt::Key_Alt, PushToTalkKey::LeftAlt)));
    EXPECT_EQ(stored.size(), 1u);

    // Checks both sides of the limit: still open after 0.9 s, closed at 1.0 s.
    clock.advance(900ms);
    EXPECT_TRUE(view.isVisible());
    clock.advance(100ms);
    EXPECT_FALSE(view.isVisible());

    // A new opening starts afresh.
    view.show();
    // The registered state must not survive the closing, or the reopened window would ignore the
    // next key as it ignored left Alt above.
    EXPECT_FALSE(view.isRegistered());
    EXPECT_EQ(view.findChildren<QPushButton*>().size(), 1) << "one way to leave, not 閉じる beside キャンセル";
    EXPECT_EQ(doneLabel(), QStringLiteral("キャンセル"));
    view.close();
}

TEST_F(PushToTalkKeyCaptureViewTest, TheDetectorIsPausedWhileOpenAndIgnoresTheKeyBrieflyAfter)
{
    view.show();
    // While the window is open the detector must not react, or pressing a key to choose it could
    // start a recording.
    EXPECT_TRUE(detector.isPaused());
    EXPECT_TRUE(view.isCapturing());
    view.close();
    EXPECT_FALSE(detector.isPaused());
    EXPECT_FALSE(view.isCapturing());

    // Suppressed for 0.3 s: a key held through the closing starts nothing.
    int presses = 0;
    detector.onPress = [&] { ++presses; };
    bool down = true;
    // Reports every key as held from here on, as if it had been kept down while the window closed.
    detector.env.keyState = [&](PushToTalkKey) { return down; };
    // 30 steps of 30 ms make 900 ms, three times the suppression. Polling goes on well past its
    // end because a key still held at that point must not count as a new press either.
    for (int i = 0; i < 30; ++i) {
        clock.advance(30ms);
        detector.poll();
    }
    EXPECT_EQ(presses, 0);
}

TEST_F(PushToTalkKeyCaptureViewTest, TheAltWarningOnlyForAltKeys)
{
    const QString leftAltWarning = QStringLiteral(
        "⚠ 左Alt（Alt）は、単独で押すとメニューバーへ移るアプリ（Firefox・LibreOffice など）で入力が不安定になることがあります。"
        "その場合は Ctrl や Shift のキーを選んでください。");
    // The key is changed before the view is shown, so the warning must follow the current key and
    // not the opening of the window.
    view.setCurrentKey(PushToTalkKey::LeftAlt);
    EXPECT_TRUE(showsText(leftAltWarning));
    view.setCurrentKey(PushToTalkKey::RightAlt);
    // Only the name of the key differs between the two warnings, so the expected text is made from
    // the left one.
    EXPECT_TRUE(showsText(QString(leftAltWarning).replace(QStringLiteral("左Alt"), QStringLiteral("右Alt"))));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 3000));
    // The long warning is on show here, so it has to wrap inside the 400 instead of widening the
    // window.
    EXPECT_EQ(view.width(), 400);
    test::saveScreenshot(view, QStringLiteral("push-to-talk-key-capture"));
    view.setCurrentKey(PushToTalkKey::LeftShift);
    EXPECT_FALSE(showsText(leftAltWarning));
    view.close();
}

} // namespace
} // namespace veskaro
