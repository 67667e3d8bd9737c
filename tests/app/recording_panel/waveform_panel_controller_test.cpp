// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/recording_panel/waveform_panel_controller.h"
#include "core/kit/clock.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Phase = WaveformPanelController::Phase;

// Drives the recording panel's controller and its meter model with a virtual clock and a fake
// window, so no screen or real time is needed. The controller asks a factory for its window at the
// first show and calls the window to place or remove it, while the fake records what was asked.
// The model moves its level towards a target at each tick and keeps the history as bars. The
// fixture shares one clock and one model between a test and the controller, so a test sets a
// target, advances the clock and reads the bars.
struct FakeWindow final : WaveformPanelWindow {
    bool onScreen = false;
    int placements = 0;
    bool isOnScreen() const override { return onScreen; }
    void placeAndShow() override
    {
        ++placements;
        onScreen = true;
    }
    void orderOut() override { onScreen = false; }
};

class WaveformPanelControllerTest : public ::testing::Test {
protected:
    VirtualClock clock;
    FakeWindow* window = nullptr;
    int windowsMade = 0;
    // The controller owns the window it is given, so the fixture keeps a plain pointer to it,
    // which stays null until the first show. The panel is declared after the clock it is built
    // with and is therefore destroyed before it.
    WaveformPanelController panel{clock, [this](WaveformPanelModel&) {
                                      ++windowsMade;
                                      auto w = std::make_unique<FakeWindow>();
                                      window = w.get();
                                      return w;
                                  }};
    WaveformPanelModel& model = panel.model();
};

TEST_F(WaveformPanelControllerTest, HideBeforeAnyShowCreatesNothing)
{
    panel.hide();
    EXPECT_FALSE(panel.hasPanel());
    EXPECT_EQ(windowsMade, 0);
}

TEST_F(WaveformPanelControllerTest, AShowOfAHiddenPanelStartsFromACleanMeterAtAFreshPlace)
{
    panel.show(Phase::recording());
    ASSERT_EQ(windowsMade, 1);
    EXPECT_EQ(window->placements, 1);
    model.setTarget(1.0f);
    // At thirty ticks a second, 200 ms holds about six ticks. The first alone lifts the level from
    // 0 to 0.6, past the 0.5 checked next.
    clock.advance(200ms);
    ASSERT_GT(model.current(), 0.5f);

    // While on screen: neither the meter nor the place are touched.
    panel.show(Phase::processing(QStringLiteral("認識中…")));
    EXPECT_EQ(window->placements, 1);
    EXPECT_GT(model.bars().back(), 0.5f);

    panel.hide();
    panel.show(Phase::recording());
    EXPECT_EQ(windowsMade, 1); // the one window is kept for the whole run
    EXPECT_EQ(window->placements, 2);
    EXPECT_EQ(model.current(), 0.0f);
    EXPECT_EQ(model.target(), 0.0f);
    // A restart clears the history as well as the level, or the last recording's bars would still
    // be scrolling by.
    EXPECT_EQ(model.bars(), std::vector<float>(30, 0.0f));
}

TEST_F(WaveformPanelControllerTest, OnlyAProcessingStepKeepsTheLiveText)
{
    struct Row {
        const char* name;
        Phase phase;
        bool keeps;
    };
    const Row rows[] = {
        {"processing", Phase::processing(QStringLiteral("整形中…")), true},
        {"notice", Phase::notice(QStringLiteral("貼り付けできませんでした")), false},
        {"confirmation", Phase::confirmation(QStringLiteral("入力しました")), false},
        {"recording", Phase::recording(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        panel.show(Phase::recording());
        model.setLiveText(QStringLiteral("きょうは"));
        panel.show(row.phase);
        EXPECT_EQ(model.liveText().isEmpty(), !row.keeps);
        EXPECT_EQ(model.phase(), row.phase);
    }
}

TEST_F(WaveformPanelControllerTest, TheMeterTicksOnlyWhileRecordingWithOneTimer)
{
    panel.show(Phase::recording());
    panel.show(Phase::recording());
    // A second show of the same phase must not start a second timer, which would make the meter
    // run at double speed.
    EXPECT_EQ(clock.pendingCount(), 1);

    model.setTarget(0.5f);
    clock.advance(1s);
    const auto frozen = model.bars();
    EXPECT_GT(frozen.back(), 0.4f);

    panel.show(Phase::notice(QStringLiteral("注意")));
    EXPECT_EQ(clock.pendingCount(), 0);
    // A target raised after the timer has stopped must leave the bars as they were.
    model.setTarget(1.0f);
    clock.advance(1s);
    EXPECT_EQ(model.bars(), frozen);

    panel.show(Phase::recording());
    panel.hide();
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(WaveformPanelModelTest, LevelsRiseFastFallSlowAndScrollInFromTheRight)
{
    VirtualClock clock;
    WaveformPanelModel model(clock);
    model.setTarget(1.0f);
    // Each tick leaves 0.4 of the distance to a higher target: 1 - 0.4 = 0.6, then 1 - 0.16 =
    // 0.84, then 1 - 0.064 = 0.936.
    const float rising[] = {0.6f, 0.84f, 0.936f, 0.9744f};
    for (float expected : rising) {
        model.tick();
        EXPECT_NEAR(model.current(), expected, 1e-5f);
    }
    model.setTarget(0.0f);
    // Each tick towards a lower target keeps 0.75 of the distance: 0.9744 becomes 0.7308, then
    // 0.5481, then about 0.4111.
    const float falling[] = {0.7308f, 0.5481f, 0.41108f};
    for (float expected : falling) {
        model.tick();
        EXPECT_NEAR(model.current(), expected, 1e-4f);
    }
    EXPECT_EQ(model.bars().size(), 30u);
    EXPECT_EQ(model.bars().back(), model.current());
    // Four rising and three falling ticks make seven, so the first level, 0.6, now stands seventh
    // from the right.
    EXPECT_NEAR(model.bars()[30 - 7], 0.6f, 1e-5f); // the oldest level drifts left

    // Equal stays equal; the distance shrinks to 0.4 below and 0.75 above.
    model.setTarget(model.current());
    const float before = model.current();
    model.tick();
    EXPECT_EQ(model.current(), before);

    for (int i = 0; i < 100; ++i)
        model.tick();
    EXPECT_EQ(model.bars().size(), 30u);
}

TEST(WaveformPanelModelTest, ThirtyTicksASecond)
{
    VirtualClock clock;
    WaveformPanelModel model(clock);
    int ticks = 0;
    QObject::connect(&model, &WaveformPanelModel::barsChanged, [&] { ++ticks; });
    model.startTicking();
    clock.advance(1s);
    EXPECT_EQ(ticks, 30);
    model.stopTicking();
    clock.advance(1s);
    // The count stays at 30 through a further second, which shows that the timer itself has ended.
    EXPECT_EQ(ticks, 30);
}

TEST(WaveformPanelStyleTest, OnlyTheTwoNamesLoad)
{
    EXPECT_EQ(WaveformPanelStyles::fromRaw(QStringLiteral("prominent")), WaveformPanelStyle::Prominent);
    EXPECT_EQ(WaveformPanelStyles::fromRaw(QStringLiteral("subtle")), WaveformPanelStyle::Subtle);
    EXPECT_EQ(WaveformPanelStyles::fromRaw(QStringLiteral("Prominent")), std::nullopt);
}

} // namespace
} // namespace veskaro
