// SPDX-License-Identifier: MIT
// The controller owns the file transcription: the flow reads the controller's
// own settings and dictionary, and its state is republished by the controller.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/controller/app_controller.h"
#include "core/dictionary/regex_guard.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/user_content_notifications.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_audio_file_decoder.h"
#include "platform/testing/fake_on_device_speech.h"
#include "platform/testing/fake_user_defaults.h"
#include "support.h"
#include "support/program_engines.h"
#include "support/program_settings.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Kind = FileTranscriptionState::Kind;

// Runs an AppController over fakes: a scripted recogniser hears the files, a fake decoder reads
// them, and a virtual clock decides when answers arrive. The objects the controller is given
// pointers to are declared before it, so they outlive it on destruction. Keep that order when
// adding one.
class ControllerFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The predicate answers false and no cloud engine is handed over, so a run with this
        // recogniser can end only in the missing-key refusal that the second test expects.
        recognisers.add(std::make_unique<ElevenLabsRecogniser>(nullptr, [] { return false; }));
        audio = dir.filePath(QStringLiteral("打ち合わせ.m4a"));
        QFile f(audio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024, '\x11'));
        FakeAudioFileDecoder::File file;
        file.sampleRate = 16000;
        file.channels = {std::vector<float>(160, 0.1f)};
        // The stated length counts samples: 10 * 16000 at 16000 Hz stands for 10 seconds, although
        // the channel above holds just 160 samples, or 10 ms.
        file.statedLength = 10 * 16000;
        decoder.addFile(audio, file);

        // One plain rule in the user's dictionary file.
        UserDictionary dictionary(dictionaryPath(), defaults, clock, userContent);
        UserDictionary::Rule rule;
        rule.pattern = QStringLiteral("予算");
        rule.replacement = QStringLiteral("予算案");
        UserDictionary::File stored = UserDictionary::File::empty();
        stored.rules = {rule};
        // The save has to come before makeController: the controller is handed the same path, and
        // this local dictionary object is gone once SetUp returns.
        ASSERT_TRUE(dictionary.save(stored));
    }

    QString dictionaryPath() const { return dir.filePath(QStringLiteral("dictionary.json")); }

    // Each call replaces the previous controller, so a reference from an earlier call must not be
    // used again.
    AppController& makeController()
    {
        ControllerServices s;
        s.defaults = &defaults;
        s.clock = &clock;
        s.userContent = &userContent;
        s.regexGuard = &regexGuard;
        s.engine = &engine;
        s.historyFolder = dir.path();
        s.dictionaryPath = dictionaryPath();
        s.snippetsPath = dir.filePath(QStringLiteral("snippets.json"));
        // Background work is dropped here and the teaser below is answered at once with nothing,
        // so neither leaves work pending in a test.
        s.runInBackground = [](std::function<void()>) {};
        s.teaserExecutor = [](auto, auto done) { done(std::nullopt); };
        s.audioFileDecoder = &decoder;
        // The scripted device hears the files; the cloud has no key.
        s.recognisers = &recognisers.registry;
        // The hook fills in the window's part of the flow's services. The lambdas reach chosen and
        // activations through the fixture, so a test can change the chooser's answer after the
        // controller is built.
        s.fileTranscriptionWindowSide = [this](FileTranscriptionServices& flow) {
            flow.chooseAudioFile = [this] { return chosen; };
            flow.activate = [this] { ++activations; };
            flow.log = [](const QString&) {};
        };
        programEngines.handTo(s);
        programSettings.handTo(s);
        controller = std::make_unique<AppController>(s);
        return *controller;
    }

    QTemporaryDir dir;
    VirtualClock clock;
    RegexGuard regexGuard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications userContent;
    FakeOnDeviceSpeech speech;
    FakeAudioConverterFactory converters;
    OnDeviceSpeechEngine engine{QStringLiteral("ja-JP"), speech, converters};
    FakeAudioFileDecoder decoder;
    testing::ScriptedRecognisers recognisers{clock};
    testing::ScriptedRecogniser& onDevice = recognisers.onDevice;
    testing::ProgramEngines programEngines{&engine, [] { return false; }};
    testing::ProgramSettings programSettings;
    std::unique_ptr<AppController> controller;
    std::optional<QString> chosen;
    QString audio;
    int activations = 0;
};

TEST_F(ControllerFilesTest, AChosenFileRunsWithTheControllersDictionaryAndIsRepublished)
{
    AppController& c = makeController();
    QSignalSpy changes(&c, &AppController::fileTranscriptionChanged);
    EXPECT_EQ(c.fileTranscription().kind, Kind::Idle);

    // A cancelled chooser changes nothing.
    EXPECT_FALSE(c.beginFileTranscription());
    EXPECT_EQ(c.fileTranscription().kind, Kind::Idle);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(activations, 1);

    chosen = audio;
    // The answer is queued before the run starts and takes 2 s of virtual time, so at 500 ms a
    // step the wait below needs about four steps before the run can end.
    onDevice.enqueue({QStringLiteral("予算は二〇二六年に決めます"), 2s});
    EXPECT_TRUE(c.beginFileTranscription());
    EXPECT_EQ(c.fileTranscription().kind, Kind::Running);
    EXPECT_EQ(c.fileTranscription().fileName, QStringLiteral("打ち合わせ.m4a"));
    EXPECT_GE(changes.count(), 1);
    ASSERT_TRUE(testing::waitFor([&] {
        clock.advance(500ms);
        return c.fileTranscription().kind != Kind::Running;
    }));
    // The dictionary, then the digit corrections (on by default).
    EXPECT_EQ(c.fileTranscription(), FileTranscriptionState::done(QStringLiteral("打ち合わせ.m4a"),
                                                                  QStringLiteral("予算案は2026年に決めます"), std::nullopt));
}

TEST_F(ControllerFilesTest, TheFlowReadsTheControllersEngineAndPrivacyMode)
{
    AppController& c = makeController();
    // The controller already exists here, so the test passes only if the flow sees the settings as
    // they are when a run starts, not as they were at construction.
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    // The cloud engine without a key refuses at once; with no model installed
    // it does not advise the device.
    c.fileTranscriptionFlow().startFileTranscription(audio);
    EXPECT_EQ(c.fileTranscription(),
              FileTranscriptionState::failed(FileTranscriptionFlow::missingCloudKeyNoModelMessage));

    // Privacy mode keeps the file on the device, whatever engine is chosen.
    c.settings().setFullyOnDevice(true);
    onDevice.enqueue({QStringLiteral("会議を始めます"), 1s});
    c.fileTranscriptionFlow().startFileTranscription(audio);
    EXPECT_EQ(c.fileTranscription().kind, Kind::Running);
    // The chosen kind is still the cloud one; the effective engine is what privacy mode makes of
    // it.
    EXPECT_EQ(c.fileTranscriptionFlow().settings().effectiveEngine, EngineKind::OnDevice);
    EXPECT_EQ(c.fileTranscriptionFlow().meetingSummaryUnavailableReason(),
              QStringLiteral("プライバシーモード中は使えません（議事録まとめは Claude が必要）"));

    // The window's speaker choice is the controller's setting.
    c.fileTranscriptionFlow().setSeparateSpeakers(true);
    EXPECT_TRUE(c.settings().separateSpeakers());

    c.cancelFileTranscription();
    EXPECT_EQ(c.fileTranscription().kind, Kind::Idle);
    // Two virtual seconds pass the 1 s answer queued above, and the wait that follows keeps the
    // event loop running for a short while, so a late result would have had its chance to show.
    clock.advance(2s);
    testing::waitFor([] { return false; }, 50);
    EXPECT_EQ(c.fileTranscription().kind, Kind::Idle) << "a cancelled run writes nothing";
}

} // namespace
} // namespace veskaro
