// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/dictation/voice_measurement.h"
#include "app/history/stats_model.h"
#include "app/history/typing_speed_model.h"
#include "core/kit/clock.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Phase = TypingSpeedModel::VoicePhase;

// The controller's side of a voice measurement, driven by the test.
class FakeVoiceMeasurement final : public VoiceMeasurement {
public:
    bool accept = true;
    std::optional<QString> errorDuringStart; // delivered from inside the start call
    Finish onFinish;
    Failure onError;
    int cancels = 0;
    int finishes = 0;
    bool recording = false;

    // An error can be reported before the answer is returned, which lets a test combine both with
    // a refusal. The callbacks are kept only for an accepted start, and the test later calls
    // onFinish or onError itself to play the controller.
    bool startVoiceMeasurement(Finish finish, Failure error) override
    {
        if (errorDuringStart)
            error(*errorDuringStart);
        if (!accept)
            return false;
        onFinish = std::move(finish);
        onError = std::move(error);
        return true;
    }
    // Only counts the request. The result comes separately, when the test calls onFinish, so the
    // phase between the two can be checked.
    void finishVoiceMeasurement() override { ++finishes; }
    // Drops both callbacks, so nothing can be delivered for a measurement that was cancelled.
    void cancelVoiceMeasurement() override
    {
        ++cancels;
        onFinish = nullptr;
        onError = nullptr;
    }
    bool isRecording() const override { return recording; }
    // The flag is set before the signal goes out, so a slot that asks isRecording() already gets
    // the new value.
    void setRecording(bool r)
    {
        recording = r;
        Q_EMIT recordingChanged(r);
    }
};

class TypingSpeedModelTest : public ::testing::Test {
protected:
    std::unique_ptr<TypingSpeedModel> makeModel(QStringList prompts = {QStringLiteral("あいうえお"), QStringLiteral("かきくけこ"),
                                                                       QStringLiteral("さしすせそ")})
    {
        TypingSpeedModel::Services s;
        s.clock = &clock;
        s.defaults = &defaults;
        s.voice = &voice;
        s.prompts = std::move(prompts);
        // Replaces chance with the test's own choice; the remainder keeps the index below count
        // whatever pick holds.
        s.randomIndex = [this](int count) { return pick % count; };
        return std::make_unique<TypingSpeedModel>(std::move(s));
    }
    // Runs the events posted so far. The model leaves taking the editor focus and reading the
    // typing result to the next turn, so tests call this before checking either.
    static void nextTurn() { QCoreApplication::processEvents(); }

    VirtualClock clock;
    FakeUserDefaults defaults;
    FakeVoiceMeasurement voice;
    int pick = 0;
};

TEST_F(TypingSpeedModelTest, CountsDownThreeTwoOneThenTimesFromTheEndOfTheCountdown)
{
    auto m = makeModel();
    m->startTyping();
    EXPECT_TRUE(m->counting());
    EXPECT_TRUE(m->typingInProgress());
    // Times are counted from startTyping(). The number changes on whole seconds only: at 900 ms it
    // is still 3, at 1000 ms it is 2.
    struct Row {
        std::chrono::milliseconds at;
        int remaining;
    } rows[] = {{0ms, 3}, {900ms, 3}, {1000ms, 2}, {1900ms, 2}, {2000ms, 1}, {2900ms, 1}};
    std::chrono::milliseconds now = 0ms;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at.count());
        // advance() takes a step, not a point in time, hence the difference from the previous row.
        clock.advance(row.at - now);
        now = row.at;
        EXPECT_EQ(m->countdownRemaining(), row.remaining);
        EXPECT_FALSE(m->started());
    }
    clock.advance(100ms); // the tick at 3 s starts the clock
    EXPECT_TRUE(m->started());
    EXPECT_FALSE(m->counting());
    EXPECT_EQ(m->elapsedLabel(), QStringLiteral("0.0 秒"));
    EXPECT_FALSE(m->editorFocused());
    nextTurn();
    EXPECT_TRUE(m->editorFocused()); // on the next turn, the editor takes the keys

    // The first key pressed late changes nothing: the clock already runs.
    clock.advance(5000ms);
    // Typed 5 s after the start and finished at 10 s, so a clock that began with the first key
    // would show 5.0 and double the speed.
    m->setTypedText(QStringLiteral("あいうえお"));
    clock.advance(5000ms);
    EXPECT_EQ(m->elapsedLabel(), QStringLiteral("10.0 秒"));
    m->finishTyping();
    EXPECT_FALSE(m->editorFocused());
    EXPECT_FALSE(m->typingResult()); // read on the next turn
    nextTurn();
    ASSERT_TRUE(m->typingResult());
    EXPECT_DOUBLE_EQ(m->typingResult()->elapsed, 10.0);
    EXPECT_DOUBLE_EQ(m->typingResult()->cpm, 30.0); // 5 characters in 10 s
    EXPECT_DOUBLE_EQ(m->typingResult()->accuracy, 100.0);
    EXPECT_FALSE(m->typingInProgress());

    // Once done, the ticker rests.
    const int pending = clock.pendingCount();
    // The pending count was read before this step: with no timer waiting, a further second cannot
    // move the label.
    clock.advance(1000ms);
    EXPECT_EQ(m->elapsedLabel(), QStringLiteral("10.0 秒"));
    EXPECT_EQ(pending, 0);
}

TEST_F(TypingSpeedModelTest, AFinishOvertakenByAResetLeavesNoResultAndAFinishBeforeTheStartNothing)
{
    auto m = makeModel();
    m->finishTyping(); // not started
    nextTurn();
    EXPECT_FALSE(m->typingResult());

    // finishTyping() leaves the reading of the result to the next turn, and resetTyping() gets in
    // before it. The postponed read must then do nothing, or a result would appear for an attempt
    // that was already discarded.
    m->startTyping();
    clock.advance(3000ms);
    m->setTypedText(QStringLiteral("あ"));
    m->finishTyping();
    m->resetTyping(); // before the next turn
    nextTurn();
    EXPECT_FALSE(m->typingResult());
    EXPECT_FALSE(m->started());
    EXPECT_TRUE(m->typedText().isEmpty());
}

TEST_F(TypingSpeedModelTest, ReflectWritesTheSpeedClampedAndIsClearedByTheNextAttempt)
{
    struct Row {
        double cpm;
        double written;
    } rows[] = {{12.4, 20}, {512, 400}, {123.6, 123.6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cpm);
        // A prompt of one character makes the speed depend on the time alone: 60000 divided by the
        // milliseconds.
        auto m = makeModel({QStringLiteral("x")});
        m->startTyping();
        clock.advance(3000ms);
        // One character typed in the time that gives the row's speed.
        m->setTypedText(QStringLiteral("x"));
        // The cast drops the fraction: for 123.6 the time is 485.4 ms, cut to 485, which gives a
        // speed of 123.7. The tolerance of 0.2 below covers this.
        clock.advance(std::chrono::milliseconds(qint64(60000.0 / row.cpm)));
        m->finishTyping();
        nextTurn();
        ASSERT_TRUE(m->typingResult());
        m->reflect();
        const double stored = *defaults.doubleValue(StatsModel::typingSpeedKey);
        EXPECT_NEAR(stored, row.written, 0.2); // whole milliseconds of typing
        // Within the limits, the stored value must equal the result exactly. In the clamped rows
        // the two differ: about 12.4 is stored as 20, and about 512 as 400.
        if (row.written > 20 && row.written < 400) {
            EXPECT_EQ(stored, m->typingResult()->cpm); // unrounded
        }
        EXPECT_TRUE(m->reflectedCPM());
        m->startTyping();
        EXPECT_FALSE(m->reflectedCPM());
    }
    EXPECT_TRUE(TypingSpeedText::reflectParagraph({.cpm = 123.6}).startsWith(QStringLiteral("いま測ったあなたの手入力の速さ（124 文字/分）")));
}

TEST_F(TypingSpeedModelTest, NewPromptNeverRepeatsTheOneOnShowAndResetsBothMeasurements)
{
    auto m = makeModel();
    // Six picks over three prompts make the random source return each index more than once, so an
    // unlucky draw of the prompt already on show would be noticed.
    for (int i = 0; i < 6; ++i) {
        pick = i;
        const QString before = m->prompt();
        m->pickNewPrompt();
        EXPECT_NE(m->prompt(), before);
    }
    // With a single prompt there is nothing else to choose, so it stays, yet both measurements are
    // still reset.
    auto single = makeModel({QStringLiteral("ひとつだけ")});
    single->startVoice();
    single->startTyping();
    // Read just before the call, so that only the cancel made by pickNewPrompt() is counted and
    // not one made by the starts above.
    const int cancelsBefore = voice.cancels;
    single->pickNewPrompt();
    EXPECT_EQ(single->prompt(), QStringLiteral("ひとつだけ"));
    EXPECT_FALSE(single->counting());
    EXPECT_EQ(single->voicePhase(), Phase::Idle);
    EXPECT_EQ(voice.cancels, cancelsBefore + 1);
}

TEST_F(TypingSpeedModelTest, VoicePhasesFollowTheControllerAndItsCallbacks)
{
    auto m = makeModel();
    // The recording signal also fires for dictations that this model did not start, so it may move
    // the phase only after startVoice().
    voice.setRecording(true); // an ordinary dictation while idle: nothing
    voice.setRecording(false);
    EXPECT_EQ(m->voicePhase(), Phase::Idle);

    m->startVoice();
    EXPECT_EQ(m->voicePhase(), Phase::Preparing);
    voice.setRecording(true);
    EXPECT_EQ(m->voicePhase(), Phase::Recording);
    // Stopping asks the controller to finish and waits in Processing; only the callback brings the
    // result and the return to Idle.
    m->stopVoice();
    EXPECT_EQ(voice.finishes, 1);
    EXPECT_EQ(m->voicePhase(), Phase::Processing);
    // 5 characters in 2 s make 150 a minute.
    voice.onFinish(QStringLiteral("あいうえお"), 2.0);
    EXPECT_EQ(m->voicePhase(), Phase::Idle);
    ASSERT_TRUE(m->voiceResult());
    EXPECT_DOUBLE_EQ(m->voiceResult()->cpm, 150.0);

    // A new start removes the previous result at once, so after the error below no old figure
    // stands beside the message.
    m->startVoice();
    EXPECT_FALSE(m->voiceResult());
    voice.onError(QStringLiteral("マイクが使えません"));
    EXPECT_EQ(m->voicePhase(), Phase::Idle);
    EXPECT_EQ(m->voiceError(), QStringLiteral("マイクが使えません"));
}

TEST_F(TypingSpeedModelTest, ARefusedStartShowsTheFixedMessageEvenAfterAnErrorCallback)
{
    auto m = makeModel();
    voice.accept = false;
    // The fake reports this error first and then refuses. The refusal is handled last, so its
    // fixed message has to replace this one.
    voice.errorDuringStart = QStringLiteral("別のメッセージ");
    m->startVoice();
    EXPECT_EQ(m->voicePhase(), Phase::Idle);
    EXPECT_EQ(m->voiceError(), TypingSpeedModel::refusedMessage);
}

TEST_F(TypingSpeedModelTest, ClosingDuringARecordingCancelsItAndNothingArrivesAfterwards)
{
    auto m = makeModel();
    m->startVoice();
    voice.setRecording(true);
    m->disappear();
    EXPECT_EQ(voice.cancels, 1);
    EXPECT_FALSE(voice.onFinish); // the controller dropped the callbacks with the cancel
    // Coming back after the cancel starts from Idle without an error, since closing the window is
    // not a failure to report.
    m->restart();
    EXPECT_EQ(m->voicePhase(), Phase::Idle);
    EXPECT_FALSE(m->voiceError());
}

TEST(TypingSpeedTextTest, BarsScaleTogetherAndFiguresRound)
{
    using R = TypingSpeedMetrics::SpeedResult;
    // Both bars are measured against the faster speed, but never against less than 1. So 100
    // beside 300 fills a third, 0.5 alone fills half, and a lone speed of 0 gives 0 / 1 instead of
    // a division by zero.
    struct Row {
        const char* name;
        std::optional<R> typing, voice;
        double typingFill, voiceFill;
    } rows[] = {
        {"typing only", R{.cpm = 100}, std::nullopt, 1.0, 0.0},
        {"both", R{.cpm = 100}, R{.cpm = 300}, 1.0 / 3.0, 1.0},
        {"below one scales against one", R{.cpm = 0.5}, std::nullopt, 0.5, 0.0},
        {"voice zero", std::nullopt, R{.cpm = 0}, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double max = TypingSpeedText::barScale(row.typing, row.voice);
        EXPECT_DOUBLE_EQ(TypingSpeedText::barFill(row.typing, max), row.typingFill);
        EXPECT_DOUBLE_EQ(TypingSpeedText::barFill(row.voice, max), row.voiceFill);
    }
    EXPECT_EQ(TypingSpeedText::barLabel(std::nullopt), QStringLiteral("未測定"));
    // Speed and accuracy round to whole numbers, 123.5 to 124 and 96.875 to 97, while the time
    // keeps one decimal, 12.34 to 12.3.
    const R r{.cpm = 123.5, .accuracy = 96.875, .charCount = 12, .elapsed = 12.34};
    EXPECT_EQ(TypingSpeedText::barLabel(r), QStringLiteral("124 文字/分・正確率97%"));
    const auto figures = TypingSpeedText::resultFigures(r);
    ASSERT_EQ(figures.size(), 4);
    EXPECT_EQ(figures[1].value, QStringLiteral("97%"));
    EXPECT_EQ(figures[2].value, QStringLiteral("12.3秒"));
    EXPECT_EQ(figures[3].value, QStringLiteral("12"));
}

} // namespace
} // namespace veskaro
