// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/kit/clock.h"
#include "core/triggers/mic_key_filter.h"
#include "core/triggers/mic_key_tap.h"
#include "platform/testing/fake_key_event_tap.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;

// Tests the decision for a single microphone key event as a plain function of its arguments, and
// then the tap that receives such events from a fake source. A press that counts is queued and
// reaches onToggle when the main thread processes its events, so the tests call processEvents
// before they expect a change. Time comes from a virtual clock, which lets them set the gap
// between presses exactly.
TEST(MicKeyFilterTest, Decisions)
{
    using MicKeyFilter::Decision;
    struct Row {
        const char* name;
        bool down;
        // The rows treat 176 as the key to handle; 96 stands for some other key, which must pass
        // through untouched.
        std::int64_t code;
        bool repeat;
        double now;
        // Time of the last toggle in seconds, empty when there has been none.
        std::optional<double> last;
        Decision expected;
    };
    // The bounce rows compare now with last: 10.2 - 10.0 is under 0.3 s and is dropped, 10.3 -
    // 10.0 is accepted. A last toggle at 11.0 gives -1.0, which must not count as a bounce, or the
    // key would stay dead until the clock caught up.
    const Row rows[] = {
        {"another key passes", true, 96, false, 10.0, std::nullopt, Decision::Pass},
        {"another key passes even as a repeat", false, 96, true, 10.0, 9.9, Decision::Pass},
        {"release is swallowed", false, 176, false, 10.0, std::nullopt, Decision::Swallow},
        {"repeat is swallowed", true, 176, true, 10.0, std::nullopt, Decision::Swallow},
        {"first press toggles", true, 176, false, 10.0, std::nullopt, Decision::SwallowAndToggle},
        {"bounce within 0.3 s", true, 176, false, 10.2, 10.0, Decision::Swallow},
        {"0.3 s later toggles", true, 176, false, 10.3, 10.0, Decision::SwallowAndToggle},
        {"a last toggle in the future toggles", true, 176, false, 10.0, 11.0, Decision::SwallowAndToggle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MicKeyFilter::decide(row.down, row.code, row.repeat, row.now, row.last), row.expected);
    }
}

class MicKeyTapTest : public ::testing::Test {
protected:
    MicKeyTapTest()
    {
        tap.onToggle = [this] { ++toggles; };
        tap.onLost = [this] {
            ++losses;
            runningWhenLost = tap.isRunning();
        };
    }
    void press() { fake.send({.isPress = true, .isAutorepeat = false}); fake.send({.isPress = false}); }

    VirtualClock clock;
    FakeKeyEventTap fake;
    MicKeyTap tap{fake, clock};
    int toggles = 0;
    int losses = 0;
    // Starts as true so that the check fails unless onLost really ran and found the tap stopped.
    bool runningWhenLost = true;
};

TEST_F(MicKeyTapTest, OnePressOneToggleOnTheMainThreadRepeatsAndBouncesDropped)
{
    ASSERT_TRUE(tap.start());
    clock.advance(10s);
    fake.send({.isPress = true});
    fake.send({.isPress = true, .isAutorepeat = true});
    fake.send({.isPress = true, .isAutorepeat = true});
    fake.send({.isPress = false});
    EXPECT_EQ(toggles, 0); // delivered through the main thread's queue
    QCoreApplication::processEvents();
    EXPECT_EQ(toggles, 1);

    clock.advance(200ms);
    press();
    QCoreApplication::processEvents();
    EXPECT_EQ(toggles, 1);
    // Now 600 ms after the accepted toggle and 400 ms after the dropped press, so the press is
    // outside the bounce time by either measure.
    clock.advance(400ms);
    press();
    QCoreApplication::processEvents();
    EXPECT_EQ(toggles, 2);
}

TEST_F(MicKeyTapTest, StartIsIdempotentAndAFailureIsReported)
{
    fake.failNextStart = KeyEventTap::StartFailure::NotStarted;
    EXPECT_FALSE(tap.start());
    EXPECT_EQ(tap.lastFailure(), KeyEventTap::StartFailure::NotStarted);
    EXPECT_TRUE(tap.start());
    EXPECT_TRUE(tap.start());
    // The refused start is not counted, and the last call found the tap already running.
    EXPECT_EQ(fake.starts, 1);
    tap.stop();
    tap.stop();
    EXPECT_FALSE(tap.isRunning());
}

TEST_F(MicKeyTapTest, ALostTapIsStoppedBeforeOnLostRuns)
{
    ASSERT_TRUE(tap.start());
    fake.loseConnection();
    EXPECT_EQ(losses, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(losses, 1);
    EXPECT_FALSE(runningWhenLost);
}

TEST(MicKeyTapLifetimeTest, NoToggleArrivesAfterTheTapIsGone)
{
    VirtualClock clock;
    FakeKeyEventTap fake;
    int toggles = 0;
    {
        // The tap is destroyed with a toggle still in the queue, while the clock, the source and
        // the counter outlive it.
        MicKeyTap tap(fake, clock);
        tap.onToggle = [&] { ++toggles; };
        ASSERT_TRUE(tap.start());
        fake.send({.isPress = true});
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(toggles, 0);
}

} // namespace
} // namespace veskaro
