// SPDX-License-Identifier: MIT
#include <QSignalSpy>

#include "app/controller/session_fixture.h"
#include "app/dictation/controller_voice_measurement.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;

// The typing-speed test's voice half runs one whole dictation of the controller.
TEST_F(SessionTest, TheTypingSpeedTestMeasuresThroughTheController)
{
    engines.ready = true;
    // The zero delay has the closing text ready inside finishVoiceMeasurement, so `text` can be
    // compared right after that call without waiting.
    engines.sessionFinal = {0ms, QStringLiteral("読み上げた文")};
    AppController& c = ready();
    ControllerVoiceMeasurement voice(c);
    QSignalSpy recording(&voice, &VoiceMeasurement::recordingChanged);
    std::optional<QString> text;
    ASSERT_TRUE(voice.startVoiceMeasurement([&](const QString& t, double) { text = t; }, {}));
    ASSERT_TRUE(waitFor([&] { return voice.isRecording(); }, 3000));
    // The refused start is given empty handlers; the signal count of two further down also shows
    // that it announced nothing.
    EXPECT_FALSE(voice.startVoiceMeasurement({}, {})) << "one at a time";
    clock.advance(2s);
    voice.finishVoiceMeasurement();
    EXPECT_EQ(text, QStringLiteral("読み上げた文"));
    // One change to true and one to false. The count is asserted first because at(0) and at(1)
    // need both entries.
    ASSERT_EQ(recording.count(), 2);
    EXPECT_TRUE(recording.at(0).at(0).toBool());
    EXPECT_FALSE(recording.at(1).at(0).toBool());
    EXPECT_TRUE(historyFiles().isEmpty()) << "nothing of a measurement is kept";
}

} // namespace
} // namespace veskaro::testing
