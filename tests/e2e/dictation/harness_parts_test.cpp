// SPDX-License-Identifier: MIT
// The parts the dictation test stands on, each proved on its own against the
// program's real pieces: the stand-in servers' answers are read by the real
// cloud clients with the keys taken from the session's key ring, and the
// utterance fed to the virtual microphone is what the real recorder keeps.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cloud_fakes.h"
#include "core/audio/audio_recorder.h"
#include "core/formatting/claude_formatter.h"
#include "core/formatting/claude_models.h"
#include "core/kit/clock.h"
#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/shell/key_ring.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "platform/linux/ffmpeg/ffmpeg_module.h"
#include "platform/linux/pulse/pulse_audio_input.h"
#include "support/pending_task.h"
#include "support/wait.h"

#include <xcb/xcb.h>

namespace veskaro::e2e {
namespace {

using testing::HttpTestServer;

class HarnessParts : public DictationFixture {};

TEST_F(HarnessParts, StandInsAnswerTheRealCloudClientsWithTheKeysFromTheKeyRing)
{
    const QString transcript = QStringLiteral("明日の会議は午後からなので資料を用意しておきます");
    const QString formatted = QStringLiteral("明日の会議は午後からなので、資料を用意しておきます。");
    server.script("POST", kSpeechToTextPath, {HttpTestServer::answer(200, speechToTextAnswer(transcript))});
    server.script("POST", kMessagesPath,
                  {HttpTestServer::answer(200, messagesAnswer(ClaudeModels::kPrimary, formatted))});

    EXPECT_EQ(sessionKeyRing->read(KeyRing::kElevenLabsService, KeyRing::kAccount), elevenLabsKey);
    EXPECT_EQ(sessionKeyRing->read(KeyRing::kAnthropicService, KeyRing::kAccount), anthropicKey);

    RealClock clock;
    LazyFfmpegAudioFileDecoder decoder;
    LazySwrAudioConverterFactory converters;
    ElevenLabsEngine engine(QStringLiteral("scribe_v2"), QStringLiteral("ja"), ScribeAudioPayload::Compression::Flac,
                            ElevenLabsServices{QUrl(server.url(QString())), &clock, &decoder, &converters, /*freeSpace=*/{},
                                               sessionKeyRing});
    testing::Pending recognised(engine.transcribeDictation(speechPath, speechSeconds));
    ASSERT_TRUE(testing::waitFor([&] { return recognised.done(); }, 15000));
    ASSERT_TRUE(recognised.result().hasValue()) << recognised.result().error().description().toStdString();
    EXPECT_EQ(recognised.result().value().text, transcript);
    EXPECT_EQ(requestsTo(kSpeechToTextPath).at(0).header("xi-api-key"), elevenLabsKey.toUtf8());

    ClaudeFormatter formatter(ClaudeModels::kPrimary, ClaudeFormatter::kDefaultTimeout, clock, *sessionKeyRing,
                              ClaudeModels::endpointFor(server.url(QString())));
    testing::Pending answer(formatter.format(transcript, {}, std::nullopt, ResolvedFormatMode::standard(),
                                             /*normalizeDigits=*/true, {}));
    ASSERT_TRUE(testing::waitFor([&] { return answer.done(); }, 15000));
    ASSERT_TRUE(answer.result().hasValue()) << answer.result().error().description().toStdString();
    EXPECT_EQ(answer.result().value(), formatted);
    EXPECT_EQ(requestsTo(kMessagesPath).at(0).header("x-api-key"), anthropicKey.toUtf8());
}

TEST_F(HarnessParts, UtteranceFedToTheVirtualMicrophoneIsWhatTheRealRecorderKeeps)
{
    RealClock clock;
    PulseAudioInput input{PulseServer{}};
    AudioRecorder recorder(input, clock);
    const QString folder = program.home() + QStringLiteral("/recordings");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(recorder.start(folder, {}).hasValue());
    const auto path = recorder.filePath();
    ASSERT_TRUE(path.has_value());
    // The test knows a recording runs by its stream on the virtual microphone.
    ASSERT_TRUE(testing::waitFor([] { return isRecordingFromVirtualMicrophone(QCoreApplication::applicationPid()); },
                                 5000));
    const double heldBefore = recordedSeconds(*path);
    ASSERT_TRUE(feedVirtualMicrophone(speechPath));
    ASSERT_TRUE(testing::waitFor([&] { return recordedSeconds(*path) >= heldBefore + speechSeconds + 0.2; }, 15000));
    recorder.stop();
    EXPECT_TRUE(testing::waitFor([] { return !isRecordingFromVirtualMicrophone(QCoreApplication::applicationPid()); },
                                 5000));
    EXPECT_GT(recordingPeak(*path), 0.05);
    // Silence alone would pass the length test: the voice must be in it.
    const auto signal = recorder.recordingSignal();
    ASSERT_TRUE(signal.has_value());
    EXPECT_GT(signal->peakLevel, 0.05f);
}

TEST_F(HarnessParts, ProgramStartsWithTheCloudSettingsAndItsMenuCanBeRead)
{
    ASSERT_TRUE(program.start()) << diagnostics();
    // What it says depends on the start-up (this desktop has no on-device
    // recogniser to prepare); that it can be read is what the test needs.
    EXPECT_FALSE(program.statusLine().isEmpty()) << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
    // Nothing was sent anywhere while idle.
    EXPECT_EQ(server.requestCount(), 0);
}

// A test that loses the microphone because the sound server died says so,
// with the end of the server's log, instead of blaming the program.
TEST(SoundServerWatch, SaysTheServerIsGoneWithTheEndOfItsLog)
{
    EXPECT_EQ(soundServerGone(), std::nullopt) << "the session's own server answers";

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile log(runtime.filePath(QStringLiteral("pa.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 40; ++i)
        log.write(QStringLiteral("I: line %1\n").arg(i).toUtf8());
    log.write("E: [null-sink] the last words\n");
    log.close();

    struct Environment {
        QByteArray server = qgetenv("PULSE_SERVER");
        ~Environment() { server.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", server); }
    } restore;
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + runtime.filePath(QStringLiteral("none"))));
    const std::optional<QString> gone = soundServerGone(runtime.path());
    ASSERT_TRUE(gone.has_value());
    EXPECT_TRUE(gone->startsWith(QStringLiteral("the sound server died"))) << gone->toStdString();
    EXPECT_TRUE(gone->endsWith(QStringLiteral("I: line 40\nE: [null-sink] the last words"))) << gone->toStdString();
    EXPECT_FALSE(gone->contains(QStringLiteral("I: line 11\n"))) << "only the end of a long log";

    log.remove();
    const std::optional<QString> noLog = soundServerGone(runtime.path());
    ASSERT_TRUE(noLog.has_value());
    EXPECT_TRUE(noLog->endsWith(QStringLiteral("it left no pa.log"))) << noLog->toStdString();
}

xcb_window_t showWindowTitled(xcb_connection_t* connection, const char* title)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 40, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(std::strlen(title)), title);
    xcb_map_window(connection, window);
    return window;
}

// A window that stays is found while others come and go, as the tray menu's
// submenus do while it is rebuilt: xdotool's search fails as a whole when a
// window it walks goes meanwhile, which once let the soak take a menu still
// open for one closed and click it shut.
TEST(WindowSearch, FindsAWindowThatStaysWhileOthersComeAndGo)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    showWindowTitled(connection, "VeskaroStays");
    xcb_flush(connection);
    ASSERT_TRUE(testing::waitFor([] { return visibleWindowTitled(QStringLiteral("VeskaroStays")).has_value(); }));

    std::atomic<bool> stop{false};
    std::thread churn([&stop] {
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        std::deque<xcb_window_t> windows;
        while (!stop && !xcb_connection_has_error(other)) {
            windows.push_back(showWindowTitled(other, "VeskaroComesAndGoes"));
            if (windows.size() > 30) {
                xcb_destroy_window(other, windows.front());
                windows.pop_front();
            }
            std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        }
        xcb_disconnect(other);
    });
    int found = 0;
    for (int i = 0; i < 50; ++i)
        found += visibleWindowTitled(QStringLiteral("VeskaroStays")).has_value() ? 1 : 0;
    stop = true;
    churn.join();
    xcb_disconnect(connection);
    EXPECT_EQ(found, 50);
}

} // namespace
} // namespace veskaro::e2e
