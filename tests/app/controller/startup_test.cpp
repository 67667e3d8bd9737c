// SPDX-License-Identifier: MIT
#include <QSignalSpy>

#include "controller_fixture.h"
#include "core/kit/user_content_notifications.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/on_device/on_device_recogniser.h"
#include "platform/testing/fake_audio_file_decoder.h"
#include "session_fixture.h"
#include "support/program_engines.h"
#include "support/program_settings.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using Status = AppController::Status;

// Drives an AppController through its launch and through later changes to what the launch set up:
// the speech model, the shortcut keys, the permission prompt and the user's content. The fixture's
// fakes and stored defaults are set before make(), which builds the controller from them;
// afterwards the tests read the status, its line and symbol, or the counters in the fakes. Delayed
// work is released by advancing the fixture's clock and queued work by running the event loop, so
// an expectation placed before either one sees the state in between. Two tests use SessionTest
// instead, because they run whole dictations.
class StartupTest : public ControllerTest {};

TEST_F(StartupTest, AFreshStartPreparesTheModelThenWaits)
{
    // The delay has to be set before make(), because the preparation begins while the controller
    // is being built. It keeps the preparation pending, so the text, the hourglass and the flag
    // can be read before the clock moves.
    slowSpeech.delay = 2s;
    AppController& c = make();
    EXPECT_EQ(c.status(), Status::preparing(QStringLiteral("起動中…")));
    EXPECT_EQ(c.statusLine(), QStringLiteral("起動中…"));
    EXPECT_EQ(c.symbolName(), QStringLiteral("hourglass"));
    EXPECT_TRUE(c.startup().isEnginePreparing());
    // Advancing by exactly the 2 s set above ends the preparation, and the status is read as idle
    // without any further wait.
    clock.advance(2s);
    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_FALSE(c.startup().isEnginePreparing());
    EXPECT_EQ(c.statusLine(), QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）"));
    EXPECT_EQ(c.symbolName(), QStringLiteral("mic"));
}

TEST_F(StartupTest, TheSpeechModelLeavesMemoryWhileTheCloudIsChosen)
{
    AppController& c = make();
    QCoreApplication::processEvents();
    ASSERT_TRUE(engine.isReady());
    // QStringList::filter matches substrings, so this counts each recorded call that contains the
    // word, whatever follows it.
    const auto warmUps = [this] { return speech.calls.filter(QStringLiteral("warmUp")).size(); };
    const qsizetype atStart = warmUps();
    EXPECT_EQ(atStart, 1) << "loaded at launch";

    // The release happens inside the setter: the counter is read with no event loop turn in
    // between.
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    EXPECT_EQ(speech.releases, 1);
    c.settings().setEngineKind(ElevenLabsRecogniser::kind); // no change: nothing to give back
    EXPECT_EQ(speech.releases, 1);

    // Choosing the device again loads the model a second time, once the event loop has run. The
    // warm-ups go from 1 to 2, while the releases stay at 1 because loading gives nothing back.
    c.settings().setEngineKind(EngineKind::OnDevice);
    QCoreApplication::processEvents();
    EXPECT_EQ(warmUps(), atStart + 1) << "back before the next dictation";
    EXPECT_EQ(speech.releases, 1);
}

// Out of memory while the cloud is chosen, also after the device was used: a
// cloud dictation does not load the model for a live preview (its start
// would wait for the load, and the model would stay), and a dictation that
// had to stay on the device gives it back once it has ended.
TEST_F(SessionTest, TheSpeechModelStaysOutOfMemoryThroughCloudDictations)
{
    // The test brings its own registry, with the on-device recogniser over the fixture's engine
    // next to a fake cloud one, so that both routes can be followed through the same recorded
    // calls.
    EngineRegistry recognisers{std::make_unique<OnDeviceRecogniser>(&engine)};
    recognisers.add(std::make_unique<FakeDictationEngines::Cloud>(engines));
    // Extends the fixture's customisation instead of replacing it. The capture copies the old
    // function before the assignment overwrites it, and running that copy first lets the registry
    // set here have the last word.
    customise = [&recognisers, session = customise](ControllerServices& s) {
        session(s);
        s.recognisers = &recognisers;
    };
    // Starting on the device gets the model loaded at launch, so the switch to the cloud below has
    // something to release.
    AppController& c = ready(EngineKind::OnDevice);
    QCoreApplication::processEvents();
    ASSERT_TRUE(speech.loaded) << "loaded at launch";
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    ASSERT_FALSE(speech.loaded);
    // The live preview must be switched on, or the absence of a startLive call further down would
    // say nothing about the cloud route.
    ASSERT_TRUE(c.settings().livePreviewEnabled());
    // Asks for both the idle status and a count of zero finish tasks, so that the memory checks
    // after it do not run while a finish is still at work.
    const auto ended = [&] { return c.status() == Status::idle() && c.session().runningFinishTasks() == 0; };

    engines.uploads = {{0ms, FakeDictationEngines::cloudText(QStringLiteral("クラウドで"))}};
    record(c);
    // Checked while the recording still runs, the moment at which a live preview would have pulled
    // the model in. The recorded calls are printed on failure to show what loaded it.
    EXPECT_FALSE(speech.loaded) << speech.calls.join(u'|').toStdString();
    EXPECT_FALSE(speech.calls.contains(QStringLiteral("startLive ja")));
    c.session().toggle();
    ASSERT_TRUE(waitFor(ended, 3000)) << c.statusLine().toStdString();
    EXPECT_TRUE(engines.calls.contains(QStringLiteral("upload")));
    EXPECT_FALSE(speech.loaded);

    // A password field stays on the device, which loads the model for it.
    secureProbe = true;
    // The scripted upload is of no use on this route, so the local recogniser gets a result of its
    // own to deliver at the finish.
    speech.liveScript.resultsAtFinish = {{QStringLiteral("ひみつ"), true}};
    record(c);
    EXPECT_TRUE(speech.loaded);
    c.session().toggle();
    ASSERT_TRUE(waitFor(ended, 3000)) << c.statusLine().toStdString();
    EXPECT_FALSE(speech.loaded) << "given back once the dictation ended";

    // With the device chosen it stays for the next dictation.
    c.settings().setEngineKind(EngineKind::OnDevice);
    QCoreApplication::processEvents();
    // With the probe cleared, the engine setting is the one reason left for this dictation to use
    // the device, and so for the model to stay.
    secureProbe = false;
    record(c);
    c.session().toggle();
    ASSERT_TRUE(waitFor(ended, 3000)) << c.statusLine().toStdString();
    EXPECT_TRUE(speech.loaded);
}

// The same once a use of the device ends without a finish: a dictation kept
// on the device that is cancelled or cannot start, or a cloud file the
// device rescued, gives the model back, and the next cloud dictation opens
// no live preview on it.
TEST_F(SessionTest, TheSpeechModelGoesBackWhateverWayTheDevicesUseEnds)
{
    EngineRegistry recognisers{std::make_unique<OnDeviceRecogniser>(&engine)};
    recognisers.add(std::make_unique<FakeDictationEngines::Cloud>(engines));
    FakeAudioFileDecoder decoder;
    // The controllers made in the loop use the registry and the decoder through references, so a
    // controller must be gone before these locals are.
    customise = [&recognisers, &decoder, session = customise](ControllerServices& s) {
        session(s);
        s.recognisers = &recognisers;
        s.audioFileDecoder = &decoder;
    };
    const QString meeting = dir.path() + QStringLiteral("/会議.wav");
    {
        // The inner scope closes the file, which puts its 1024 bytes on disk before anything opens
        // it by path. The bytes need not be audio, because the fake decoder answers for this path
        // with the samples given below.
        QFile f(meeting);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024, '\x11'));
    }
    // One channel of 16000 samples at 16000 per second makes exactly one second of sound.
    decoder.addFile(meeting, {.sampleRate = 16000, .channels = {std::vector<float>(16000, 0.1f)}});
    speech.files[meeting] = {.text = QStringLiteral("端末で聞き取った会議"), .error = std::nullopt};
    const SpeechError refused{QStringLiteral("認識を始められません"), QStringLiteral("refused")};
    // Used by the rows that begin a recording by other means than record(), and so have to wait
    // for the recording status themselves.
    const auto recordingNow = [](AppController& c) {
        return waitFor([&] { return c.status().kind == Status::Kind::Recording; }, 3000);
    };

    // One way for the device's use to end. The controller is passed in because each row gets a new
    // one, while the fixture's fakes are shared and reached by capture.
    struct Row {
        const char* name;
        std::function<void(AppController&)> use;
    };
    const std::vector<Row> rows = {
        {"a password field's dictation cancelled by Esc",
         [&](AppController& c) {
             secureProbe = true;
             record(c);
             // Without this check the row would also pass if the model had never been loaded.
             ASSERT_TRUE(speech.loaded);
             c.session().cancelFromEscape();
         }},
        {"a password field's push-to-talk hold too short",
         [&](AppController& c) {
             secureProbe = true;
             c.settings().setPushToTalkEnabled(true);
             c.session().pushToTalkPressed();
             ASSERT_TRUE(recordingNow(c));
             ASSERT_TRUE(speech.loaded);
             // The length of the hold is passed in rather than measured, so a hold of 0.1 can be
             // too short without moving the clock.
             c.session().pushToTalkReleased(0.1);
         }},
        {"a typing-speed measurement cancelled",
         [&](AppController& c) {
             // Both callbacks do nothing, as the row is about the model alone. A measurement uses
             // the device even while the cloud is chosen, so no password field is needed here.
             ASSERT_TRUE(c.session().startVoiceMeasurement([](const QString&, double) {}, [](const QString&) {}));
             ASSERT_TRUE(recordingNow(c));
             ASSERT_TRUE(speech.loaded);
             c.session().cancelVoiceMeasurement();
         }},
        {"a password field's start that fails once the model is in",
         [&](AppController& c) {
             secureProbe = true;
             speech.startError = refused;
             // The error has to come after the load, so that the failed start leaves a model
             // behind to give back. An error before it would leave the check after the row with
             // nothing to prove.
             speech.startErrorAfterLoad = true;
             c.session().toggle();
             ASSERT_TRUE(waitFor([&] { return c.status().kind == Status::Kind::Error; }, 3000))
                 << c.statusLine().toStdString();
             // Cleared because the same fake also serves the cloud dictation after this row and
             // the rows still to come.
             speech.startError.reset();
         }},
        {"a cloud file transcription rescued on the device",
         [&](AppController& c) {
             c.fileTranscriptionFlow().startFileTranscription(meeting);
             ASSERT_TRUE(waitFor([&] { return c.fileTranscription().kind == FileTranscriptionState::Kind::Done; },
                                 3000));
             // A Done state alone could also come from the cloud; the recorded call shows that the
             // device did the work.
             EXPECT_TRUE(speech.calls.contains(QStringLiteral("recognizeFile ja")));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppController& c = ready();
        QCoreApplication::processEvents();
        // Each row has to start with the model out of memory, or the check after it would not show
        // that the row's own use was given back.
        ASSERT_FALSE(speech.loaded);
        row.use(c);
        // A fatal assertion inside a row's lambda returns from that lambda only. The loop
        // therefore looks for one here and ends the test, before later checks add failures that
        // merely follow from the first.
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_FALSE(speech.loaded) << speech.calls.join(u'|').toStdString();

        // The next cloud dictation, out of the key bounce's reach.
        secureProbe = false;
        // Undoes what the push-to-talk row set, so that the cloud dictation runs under the same
        // setting in every pass.
        c.settings().setPushToTalkEnabled(false);
        clock.advance(1s);
        // Compared before and after rather than expected to be zero, because this row and earlier
        // ones may have started the live recogniser themselves.
        const qsizetype starts = speech.calls.filter(QStringLiteral("startLive")).size();
        engines.uploads = {{0ms, FakeDictationEngines::cloudText(QStringLiteral("クラウドで"))}};
        record(c);
        EXPECT_EQ(speech.calls.filter(QStringLiteral("startLive")).size(), starts) << "no live preview";
        EXPECT_FALSE(speech.loaded);
        c.session().toggle();
        ASSERT_TRUE(waitFor([&] { return c.status() == Status::idle() && c.session().runningFinishTasks() == 0; },
                            3000))
            << c.statusLine().toStdString();
        // The old controller goes before the next ready(), so that two of them do not work on the
        // shared fakes at once.
        controller.reset();
    }
}

TEST_F(StartupTest, PrivacyModeHoldsTheSpeechModelOnlyWhileItIsOn)
{
    AppController& c = make();
    QCoreApplication::processEvents();
    ASSERT_TRUE(engine.isReady());
    const auto warmUps = [this] { return speech.calls.filter(QStringLiteral("warmUp")).size(); };
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    ASSERT_EQ(speech.releases, 1);
    // Taken after the switch to the cloud, so the launch's own warm-up is already counted and the
    // mode's load shows as exactly one more.
    const qsizetype withCloud = warmUps();

    // The chosen engine is still the cloud, but the engine in force is now the device. Loading
    // follows the engine in force, not the choice.
    c.settings().setFullyOnDevice(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(warmUps(), withCloud + 1) << "every dictation now stays on the device: loaded before the first";
    c.settings().setFullyOnDevice(false);
    EXPECT_EQ(speech.releases, 2) << "the cloud is in force again";

    // With the on-device engine chosen the mode changes nothing.
    c.settings().setEngineKind(EngineKind::OnDevice);
    QCoreApplication::processEvents();
    const qsizetype onDevice = warmUps();
    c.settings().setFullyOnDevice(true);
    c.settings().setFullyOnDevice(false);
    // The event loop runs only after both changes, so a load queued by either of them would still
    // show in the counts below.
    QCoreApplication::processEvents();
    EXPECT_EQ(warmUps(), onDevice);
    EXPECT_EQ(speech.releases, 2);
}

TEST_F(StartupTest, TheHotKeyLabelIsTheDefaultUntilTheRegistrationPublishesItsOwn)
{
    // Filled by hand instead of through make(), so that this controller gets no hot key
    // registration and its label has just the default to show.
    ControllerServices s;
    s.defaults = &defaults;
    s.clock = &clock;
    s.userContent = &userContent;
    s.regexGuard = &regexGuard;
    // Background jobs are dropped and the teaser answers at once with nothing, so neither leaves
    // work behind when the test moves on to its second controller.
    s.runInBackground = [](std::function<void()>) {};
    s.teaserExecutor = [](auto, auto done) { done(std::nullopt); };
    s.historyFolder = dir.path();
    // The engines and the settings are handed to the services and are declared before the
    // controller, so they are destroyed after it.
    ProgramEngines engines(&engine, {});
    engines.handTo(s);
    ProgramSettings settings;
    settings.handTo(s);
    AppController withoutHotKeys(s);
    EXPECT_EQ(withoutHotKeys.hotkeyLabel(), QStringLiteral("Ctrl+Shift+Space"));

    // With the default combination taken, the registration has to settle on another one. A label
    // that still read Ctrl+Shift+Space would then be the default that was not replaced.
    takenByOthers(ToggleHotkey::ControlShiftSpace);
    AppController& c = make();
    ASSERT_TRUE(registeredToggle().has_value());
    EXPECT_NE(registeredToggle(), ToggleHotkey::ControlShiftSpace);
    EXPECT_EQ(c.hotkeyLabel(), ToggleHotkeys::displayName(*registeredToggle()));
}

TEST_F(StartupTest, AModelDownloadShowsItsText)
{
    speech.installed.clear(); // the model must be downloaded first
    // An install that takes 5 s of the fixture's clock leaves a span in which the download text
    // can be read.
    slowSpeech.installDelay = 5s;
    AppController& c = make();
    QCoreApplication::processEvents(); // the progress text hops to the main thread
    EXPECT_EQ(c.status(), Status::preparing(QStringLiteral("音声モデルをダウンロード中…")));
    clock.advance(5s);
    EXPECT_EQ(c.status(), Status::idle());
}

TEST_F(StartupTest, AFailedPreparationBecomesTheErrorStatus)
{
    speech.languages.clear(); // this machine has no Japanese recogniser
    AppController& failing = make();
    // The failure is already in the status when make() returns. The status holds the bare reason,
    // and the status line puts the error prefix in front of it.
    EXPECT_EQ(failing.status().kind, Status::Kind::Error);
    EXPECT_EQ(failing.status().text, QStringLiteral("この言語はサポートされていません: ja-JP"));
    EXPECT_EQ(failing.statusLine(), QStringLiteral("エラー: この言語はサポートされていません: ja-JP"));
}

TEST_F(StartupTest, TheStartPreparesTheOnDeviceRecogniserOnlyWhenItIsInForceAndHasAModel)
{
    // A desktop whose recogniser fails every preparation: any preparation
    // that runs shows its error, so the rows tell which starts prepared.
    speech.languages.clear();
    // One launch. The engine field holds the stored value of the setting, elevenlabs for the cloud
    // and apple for the device, and the model field tells whether the model file is left in place.
    struct Row {
        const char* name;
        const char* engine;
        bool privacyMode;
        bool model;
        Status status;
        QString line;
        const char* symbol;
    };
    const QString missing = StatusPresenter::kMissingModelText;
    const QString waiting = QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）");
    // The first and the last row both have a model and differ in the chosen engine alone: the
    // cloud start stays idle where the device start shows the recogniser's error. The privacy row
    // has the cloud chosen and still gets the notice, so the engine in force decides.
    const std::vector<Row> rows = {
        {"cloud chosen: nothing prepared, no error", "elevenlabs", false, true, Status::idle(), waiting, "mic"},
        {"cloud chosen, no model: nothing to say", "elevenlabs", false, false, Status::idle(), waiting, "mic"},
        {"on the device, no model: what to do, no error icon", "apple", false, false, Status::idle(missing), missing,
         "mic"},
        {"privacy mode keeps the device in force", "elevenlabs", true, false, Status::idle(missing), missing, "mic"},
        {"on the device with a model: prepared", "apple", false, true,
         Status::error(QStringLiteral("この言語はサポートされていません: ja-JP")),
         QStringLiteral("エラー: この言語はサポートされていません: ja-JP"), "mic.slash"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The old controller goes first, so that none is alive to react while the defaults and the
        // model file change, and make() reads them as a launch would.
        controller.reset();
        defaults.setString(QStringLiteral("engineKind"), QString::fromLatin1(row.engine));
        defaults.setBool(QStringLiteral("fullyOnDevice"), row.privacyMode);
        if (!row.model)
            QFile::remove(modelFolder() + QStringLiteral("/ggml-small.bin"));
        AppController& c = make();
        // Gives a preparation that should not have started the time to end and show its error, so
        // that an idle row cannot pass too early.
        clock.advance(10s);
        EXPECT_FALSE(c.startup().isEnginePreparing());
        EXPECT_EQ(c.status(), row.status);
        EXPECT_EQ(c.statusLine(), row.line);
        EXPECT_EQ(c.symbolName(), QString::fromLatin1(row.symbol));
        // Puts the model file back whether or not this row removed it, since a later row may need
        // it, as the last one does. Opening it for writing empties an existing file, so the
        // content is the same in every pass.
        QFile model(modelFolder() + QStringLiteral("/ggml-small.bin"));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write("model");
    }
}

TEST_F(StartupTest, AModelInstalledLaterIsPreparedAndTheNoticeGoes)
{
    QFile::remove(modelFolder() + QStringLiteral("/ggml-small.bin"));
    slowSpeech.delay = 2s;
    AppController& c = make();
    // Without a model file nothing is prepared, so the notice is there at once in spite of the 2 s
    // delay.
    ASSERT_EQ(c.status(), Status::idle(StatusPresenter::kMissingModelText));
    // Nothing changed: asking again prepares nothing.
    c.startup().speechModelsChanged();
    EXPECT_FALSE(c.startup().isEnginePreparing());

    // This is another model than the one removed, so it has to be found from what the folder holds
    // and not by the old name.
    QFile model(modelFolder() + QStringLiteral("/ggml-large-v3-turbo.bin"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("model");
    // Closing writes the buffered content to disk before the controller is told to look at the
    // folder.
    model.close();
    c.startup().speechModelsChanged();
    EXPECT_TRUE(c.startup().isEnginePreparing());
    EXPECT_EQ(c.status(), Status::preparing(StatusPresenter::kLoadingModelText));
    clock.advance(2s);
    EXPECT_EQ(c.status(), Status::idle());

    // The model removed again while ready: it stays loaded, nothing to say yet.
    QFile::remove(model.fileName());
    c.startup().speechModelsChanged();
    EXPECT_EQ(c.status(), Status::idle(StatusPresenter::kMissingModelText));
}

// A models folder that cannot be read hides its models: the status says so,
// rather than offering a download, and goes once the folder is mended.
TEST_F(StartupTest, AFolderThatCannotBeReadIsSaidToBeSoAndAMendedOneIsPrepared)
{
    // Serves the last step: without a delay the preparation could be over before the flag is read.
    slowSpeech.delay = 2s;
    QDir(modelFolder()).removeRecursively();
    {
        // A plain file in the folder's place cannot be read as a folder. Unlike removed
        // permissions, this also holds for an account that may read everything.
        QFile inTheWay(modelFolder());
        ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    }
    AppController& c = make();
    ASSERT_EQ(c.status().kind, Status::Kind::Idle);
    // Just the beginning is compared, which leaves the wording after the folder's name free.
    EXPECT_TRUE(c.status().text.startsWith(QStringLiteral("音声モデルのフォルダー「") + modelFolder()
                                           + QStringLiteral("」を読めません")))
        << c.status().text.toStdString();
    EXPECT_NE(c.status().text, StatusPresenter::kMissingModelText);

    // Mended in two steps, first an empty folder and then a model in it, so that the change from
    // one notice to the other can be seen.
    ASSERT_TRUE(QFile::remove(modelFolder()));
    ASSERT_TRUE(QDir().mkpath(modelFolder()));
    c.startup().speechModelsChanged();
    EXPECT_EQ(c.status(), Status::idle(StatusPresenter::kMissingModelText)) << "mended but empty: now it is no model";
    QFile model(modelFolder() + QStringLiteral("/ggml-small.bin"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("model");
    model.close();
    c.startup().speechModelsChanged();
    EXPECT_TRUE(c.startup().isEnginePreparing());
}

TEST_F(StartupTest, SwitchingEnginesSetsTheStatusWithoutAnError)
{
    // With no model file the device has nothing to load, so each switch shows at once in the idle
    // text: the notice while the device is in force, none while the cloud is.
    QFile::remove(modelFolder() + QStringLiteral("/ggml-small.bin"));
    defaults.setString(QStringLiteral("engineKind"), QStringLiteral("elevenlabs"));
    AppController& c = make();
    ASSERT_EQ(c.status(), Status::idle());
    c.settings().setEngineKind(EngineKind::OnDevice);
    EXPECT_EQ(c.status(), Status::idle(StatusPresenter::kMissingModelText));
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    EXPECT_EQ(c.status(), Status::idle());
    // The cloud is still the chosen engine; the mode alone puts the device in force and brings the
    // notice back.
    c.settings().setFullyOnDevice(true);
    EXPECT_EQ(c.status(), Status::idle(StatusPresenter::kMissingModelText));
    // A recording in progress keeps its status whatever is switched.
    c.setStatus(Status::recording());
    c.settings().setFullyOnDevice(false);
    EXPECT_EQ(c.status(), Status::recording());
}

TEST_F(StartupTest, ARecordingStartedWhileThePreparationRunsKeepsItsStatus)
{
    slowSpeech.delay = 2s;
    AppController& c = make();
    // The preparation still has 2 s to go at this point. Its end must leave the status alone,
    // because an idle status written over it would hide the recording.
    c.setStatus(Status::recording());
    clock.advance(2s);
    EXPECT_EQ(c.status(), Status::recording());
}

TEST_F(StartupTest, StartupOrderRegistersKeysThenStartsHoldToTalkAndBackgroundWork)
{
    // Written before make(), so that the launch itself has to read the keys and settle the clash
    // between them.
    defaults.setString(QStringLiteral("pushToTalkKey"), QStringLiteral("leftShift"));
    defaults.setString(QStringLiteral("copyLatestHotkey"), QStringLiteral("controlShiftV"));
    defaults.setBool(QStringLiteral("micKeyEnabled"), true);
    AppController& c = make();
    EXPECT_TRUE(c.hasInitialized());
    EXPECT_TRUE(micKey.isRunning());
    // Both shortcuts keep off Shift, the hold-to-talk key's modifier.
    ASSERT_TRUE(registeredToggle().has_value());
    // The modifiers are a bit mask, so zero after masking means a combination without Shift. The
    // default Ctrl+Shift+Space would fail here, which shows that the start key has moved.
    EXPECT_EQ(ToggleHotkeys::modifiers(*registeredToggle()) & HotkeyModifier::shift, 0u);
    EXPECT_EQ(c.keyBindings().effectiveCopyLatestHotkey(), CopyLatestHotkey::ControlAltV);
    EXPECT_EQ(pushToTalk.key(), PushToTalkKey::LeftShift);
    EXPECT_TRUE(pushToTalk.isRunning());
    // Comparing the whole list shows that sync was started once and asked for nothing else.
    EXPECT_EQ(sync.calls, QStringList{QStringLiteral("start")});
    // History clean-up and stale upload bodies, both off the main thread.
    EXPECT_EQ(backgroundJobs.size(), 2u);
    // The fixture collects the jobs instead of running them, so they are run here, while the
    // controller is still alive.
    for (auto& job : backgroundJobs)
        job();
}

TEST_F(StartupTest, TheAccessibilityPromptWaitsForTheSetupWindow)
{
    // An empty windowOpensAfter means that the window stays closed. Both counts are totals since
    // the launch, so 1 and 1 is a single prompt, not two.
    struct Row {
        const char* name;
        bool setupDue;
        std::optional<std::chrono::milliseconds> windowOpensAfter;
        int promptsAtOnce;
        int promptsAfter3s;
    };
    const std::vector<Row> rows = {
        {"no setup due: at once", false, std::nullopt, 1, 1},
        {"setup due, window never opens", true, std::nullopt, 0, 1},
        {"setup due, window opens within 3 s", true, 1s, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller.reset();
        // The counter lives in the fixture and outlasts the controller, so each row has to set it
        // back.
        accessibility.prompts = 0;
        setupDue = row.setupDue;
        AppController& c = make();
        EXPECT_EQ(accessibility.prompts, row.promptsAtOnce);
        if (row.windowOpensAfter) {
            clock.advance(*row.windowOpensAfter);
            c.setupPresenter().hasOpened = true;
        }
        // The second row is read at exactly 3 s. The third is read at 1 s + 3 s = 4 s, past the
        // end of the wait, so its 0 is not merely a prompt still to come.
        clock.advance(3s);
        EXPECT_EQ(accessibility.prompts, row.promptsAfter3s);
    }
}

TEST_F(StartupTest, QuittingRestoresMutedAudio)
{
    AppController& c = make();
    // Engaged directly, without a recording, so quitting has to lift the muting whatever the
    // status is.
    muter.engage();
    c.applicationWillTerminate();
    EXPECT_FALSE(muter.isEngaged());
    EXPECT_EQ(posted(MicSessionBridge::ownEndName), 0); // no recording: no notice to the sibling
}

TEST_F(StartupTest, ImportedContentRepublishesTheCustomModes)
{
    AppController& c = make();
    // Connected after make(), so signals sent during the launch are not counted.
    QSignalSpy spy(&c.settings(), &AppSettings::customModesChanged);
    CustomFormatMode m;
    m.id = QStringLiteral("x");
    m.name = QStringLiteral("日報");
    // The store is changed directly, past the settings, so it is the announcement that has to make
    // them take up the new modes and send their signal.
    ASSERT_TRUE(modeStore.replaceAll({m}));
    userContent.postDidImport();
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(c.settings().customModes().size(), 1);
    EXPECT_EQ(c.settings().customModes().front().name, QStringLiteral("日報"));
}

TEST_F(StartupTest, TheDictionaryAndSnippetsAreRebuiltWhenTheirStoresAnnounceAChange)
{
    AppController& c = make();
    EXPECT_EQ(c.dictionary()->runnableRuleCount(), 0);
    // A separate store object writes the file, so the rule can reach the controller only through
    // the disk and the announcement, not through shared memory.
    UserDictionary store(dir.path() + QStringLiteral("/dictionary.json"), defaults, clock, userContent);
    UserDictionary::File file = UserDictionary::File::empty();
    UserDictionary::Rule rule;
    rule.pattern = QStringLiteral("べすかろ");
    rule.replacement = QStringLiteral("Veskaro");
    file.rules << rule;
    ASSERT_TRUE(store.save(file));
    userContent.postDidChange();
    // The dictionary is asked for anew after the announcement, which rebuilds it before the call
    // returns.
    EXPECT_EQ(c.dictionary()->runnableRuleCount(), 1);
    EXPECT_EQ(c.dictionary()->apply(QStringLiteral("べすかろです")), QStringLiteral("Veskaroです"));

    EXPECT_FALSE(c.snippets()->match(QStringLiteral("署名")).has_value());
    SnippetStore snippets(dir.path() + QStringLiteral("/snippets.json"), defaults, clock, userContent);
    SnippetStore::File snippetFile;
    snippetFile.snippets << SnippetStore::Snippet{QStringLiteral("署名"), QStringLiteral("山田太郎"), std::nullopt, std::nullopt};
    ASSERT_TRUE(snippets.save(snippetFile));
    // The announcement does not say which store changed: the same call served the dictionary
    // above.
    userContent.postDidChange();
    ASSERT_TRUE(c.snippets()->match(QStringLiteral("署名")).has_value());
    EXPECT_EQ(c.snippets()->match(QStringLiteral("署名"))->content, QStringLiteral("山田太郎"));
}

} // namespace
} // namespace veskaro::testing
