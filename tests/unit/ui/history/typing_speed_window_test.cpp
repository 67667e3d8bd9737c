// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/dictation/voice_measurement.h"
#include "core/kit/clock.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/history/typing_speed_window.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;

// Runs the speed window against a virtual clock, fake defaults and a scripted voice source, and
// checks its labels, buttons and bars. The fixture gives each window pointers to these three, so a
// test drives it by clicking buttons, advancing the clock and calling the finish callback that the
// voice source stored when a measurement began. The first test goes through countdown, typing,
// voice and reflection in that order, because each stage builds on the results before it. The
// second ends a voice measurement with empty text.
class ScriptedVoice final : public VoiceMeasurement {
public:
    // Set by a start and emptied by a cancel. The test calls it to decide when a measurement ends,
    // and with which text and how many seconds.
    Finish onFinish;
    Failure onError;
    // Accepts every start but delivers nothing by itself; the measurement stays open until the
    // test calls the stored callback.
    bool startVoiceMeasurement(Finish finish, Failure error) override
    {
        onFinish = std::move(finish);
        onError = std::move(error);
        return true;
    }
    void finishVoiceMeasurement() override {}
    void cancelVoiceMeasurement() override { onFinish = nullptr; }
    bool isRecording() const override { return false; }
};

class TypingSpeedWindowTest : public ::testing::Test {
protected:
    // The services hold raw pointers to the fixture's members. That holds because each test keeps
    // its window in a local variable, which is gone before the fixture is.
    std::unique_ptr<TypingSpeedWindow> makeWindow()
    {
        TypingSpeedModel::Services s;
        s.clock = &clock;
        s.defaults = &defaults;
        s.voice = &voice;
        return std::make_unique<TypingSpeedWindow>(std::move(s));
    }
    // Matches the whole label, so a button whose text changes with the stage is found only under
    // its present text. Returns null when none matches.
    static QPushButton* buttonNamed(const QWidget& w, const QString& text)
    {
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // A missing button and a hidden one both count as not shown, so the tests do not depend on how
    // the window takes a button away.
    static bool shown(const QWidget& w, const QString& text)
    {
        QPushButton* b = buttonNamed(w, text);
        return b && b->isVisible();
    }
    // The condition is never true, so the wait can end only at its limit.
    static void settle() { testing::waitFor([] { return false; }, 20); }

    VirtualClock clock;
    FakeUserDefaults defaults;
    ScriptedVoice voice;
};

TEST_F(TypingSpeedWindowTest, RunsATypingAndAVoiceTestAndComparesThem)
{
    auto w = makeWindow();
    w->show();
    settle();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("入力速度をはかる"));
    EXPECT_EQ(w->size(), QSize(560, 700));
    // Every measurement runs on the device, whatever engine the settings choose.
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("measurementPrivacy"))->text(),
              QStringLiteral("測定の音声・文字は保存しません（オンデバイスで完結し、録音履歴にも残りません）。"));
    EXPECT_FALSE(w->findChild<QGroupBox*>(QStringLiteral("comparison"))->isVisible()); // no results yet
    auto* editor = w->findChild<QPlainTextEdit*>();
    EXPECT_FALSE(editor->isEnabled());
    EXPECT_TRUE(shown(*w, QStringLiteral("スタート")));

    // Countdown: 3, 2, 1; no start or finish button; "別の文に" and voice disabled.
    buttonNamed(*w, QStringLiteral("スタート"))->click();
    auto* countdown = w->findChild<QLabel*>(QStringLiteral("countdown"));
    // Each pass checks first and advances afterwards: 3 at 0 s, 2 at 1 s, 1 at 2 s. The third
    // advance ends the countdown.
    for (const char* expected : {"3", "2", "1"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(countdown->isVisible());
        EXPECT_EQ(countdown->text(), QString::fromLatin1(expected));
        EXPECT_FALSE(shown(*w, QStringLiteral("スタート")));
        EXPECT_FALSE(shown(*w, QStringLiteral("完了")));
        EXPECT_FALSE(editor->isEnabled());
        EXPECT_FALSE(buttonNamed(*w, QStringLiteral("別の文に"))->isEnabled());
        EXPECT_FALSE(buttonNamed(*w, QStringLiteral("音声で測る"))->isEnabled());
        clock.advance(1000ms);
    }
    settle();
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_TRUE(shown(*w, QStringLiteral("完了")));
    EXPECT_FALSE(buttonNamed(*w, QStringLiteral("完了"))->isEnabled()); // nothing typed yet

    // The prompt serves as the typed text and later as the recognised text, so both measurements
    // count the same characters and differ only in time.
    const QString prompt = w->model().prompt();
    editor->setPlainText(prompt);
    clock.advance(12000ms);
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("elapsed"))->text(), QStringLiteral("12.0 秒"));
    ASSERT_TRUE(buttonNamed(*w, QStringLiteral("完了"))->isEnabled());
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier); // Ctrl+Return finishes
    settle();
    ASSERT_TRUE(w->model().typingResult());
    EXPECT_TRUE(shown(*w, QStringLiteral("手入力をやり直す")));
    EXPECT_TRUE(w->findChild<QGroupBox*>(QStringLiteral("comparison"))->isVisible());
    auto* typingBar = w->findChild<QWidget*>(QStringLiteral("typingBar"));
    auto* voiceBar = w->findChild<QWidget*>(QStringLiteral("voiceBar"));
    EXPECT_DOUBLE_EQ(typingBar->property("fill").toDouble(), 1.0);
    EXPECT_EQ(voiceBar->property("label").toString(), QStringLiteral("未測定"));

    // Voice: a result three times as fast fills its bar; typing takes a third.
    buttonNamed(*w, QStringLiteral("音声で測る"))->click();
    ASSERT_TRUE(voice.onFinish);
    const double typingCPM = w->model().typingResult()->cpm;
    // 12.0 / 3.0 is 4 s for the text that took 12 s to type, hence three times the rate.
    voice.onFinish(prompt, 12.0 / 3.0);
    settle();
    EXPECT_NEAR(w->model().voiceResult()->cpm, 3 * typingCPM, 1e-9);
    EXPECT_NEAR(typingBar->property("fill").toDouble(), 1.0 / 3.0, 1e-9);
    EXPECT_DOUBLE_EQ(voiceBar->property("fill").toDouble(), 1.0);
    EXPECT_TRUE(shown(*w, QStringLiteral("音声をやり直す")));

    // Reflect: the paragraph shows the rounded speed, the confirmation replaces the button.
    EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("reflectParagraph"))->text().contains(TypingSpeedText::whole(typingCPM)));
    buttonNamed(*w, QStringLiteral("この速さを統計に反映する"))->click();
    settle();
    EXPECT_FALSE(shown(*w, QStringLiteral("この速さを統計に反映する")));
    // The stored speed is held between 20 and 400. Over 12 s the rate is five times the character
    // count, so 100 characters would give 500 and be stored as 400.
    EXPECT_DOUBLE_EQ(*defaults.doubleValue(QStringLiteral("statsTypingCharsPerMinute")), std::clamp(typingCPM, 20.0, 400.0));

    test::saveScreenshot(*w, QStringLiteral("typing-speed-window"));
}

TEST_F(TypingSpeedWindowTest, AVoiceResultWithoutTextWarns)
{
    auto w = makeWindow();
    w->show();
    buttonNamed(*w, QStringLiteral("音声で測る"))->click();
    settle();
    EXPECT_FALSE(buttonNamed(*w, QStringLiteral("別の文に"))->isEnabled()); // preparing
    EXPECT_FALSE(buttonNamed(*w, QStringLiteral("スタート"))->isEnabled());
    // Empty text still counts as a result, so the bar must show a speed of 0 rather than stay
    // unmeasured.
    voice.onFinish(QString(), 2.0);
    settle();
    // The label must be visible as well as carry the text, so a warning prepared but hidden does
    // not pass.
    bool warned = false;
    for (QLabel* l : w->findChildren<QLabel*>())
        warned |= l->isVisible() && l->text() == QStringLiteral("うまく認識できませんでした。もう一度お試しください。");
    EXPECT_TRUE(warned);
    EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("voiceBar"))->property("label").toString(),
              QStringLiteral("0 文字/分・正確率0%"));
}

} // namespace
} // namespace veskaro
