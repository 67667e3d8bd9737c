// SPDX-License-Identifier: MIT
// A controller built from test doubles on virtual time, with its history
// folder and dictionary in a private temporary folder.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/controller/app_controller.h"
#include "core/audio/mic_session_bridge.h"
#include "core/audio/system_audio_muter.h"
#include "core/dictionary/regex_guard.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_accessibility.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_audio_input.h"
#include "platform/testing/fake_distributed_notifications.h"
#include "platform/testing/fake_global_hot_keys.h"
#include "platform/testing/fake_key_event_tap.h"
#include "platform/testing/fake_keyboard_output.h"
#include "platform/testing/fake_login_item.h"
#include "platform/testing/fake_on_device_speech.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_system_audio_output.h"
#include "platform/testing/fake_user_defaults.h"
#include "platform/testing/fake_workspace.h"
#include "support/fake_controller_helpers.h"
#include "support/program_engines.h"
#include "support/program_settings.h"
#include "support/wait.h"

namespace veskaro::testing {

// The on-device recogniser of the fake, answering its first question only
// after `delay` and installing a model only after `installDelay` of virtual
// time: a model preparation that takes a while.
class SlowSpeech final : public OnDeviceSpeech {
public:
    // Supplies a test with a whole controller whose services are fakes or real classes running on
    // fakes, all members of one fixture. A test arranges stored settings, flags and fakes first,
    // calls make() to build the controller, then drives it and reads the outcome from the fakes,
    // the panel or the log. Time passes on the shared virtual clock, which also drives the delays
    // of the slow recogniser. The controller receives raw pointers to the members, so their order
    // of declaration matters.
    SlowSpeech(FakeOnDeviceSpeech& inner, Clock& clock) : m_inner(inner), m_clock(clock) {}
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds installDelay{0}; // a model download
    QCoro::Task<std::optional<QString>> supportedLanguage(QString locale) override
    {
        // Each call waits, not just the first. At zero the clock is not touched and the call goes
        // straight to the inner fake.
        if (delay.count() > 0)
            co_await m_clock.sleep(delay);
        co_return co_await m_inner.supportedLanguage(locale);
    }
    QCoro::Task<Expected<void, SpeechError>> prepare(QString language, ProgressHandler onProgress) override
    {
        // An installed model skips the wait. The fixture installs "ja", so a test of a slow
        // download must first take that out of `installed`.
        if (installDelay.count() > 0 && !m_inner.installed.count(language)) {
            // The handler may be empty, and calling an empty std::function throws.
            if (onProgress)
                onProgress(OnDeviceSpeechEngine::downloadingText());
            co_await m_clock.sleep(installDelay);
            // The inner fake then gets an empty handler, so the downloading text is the only
            // progress reported on this path.
            onProgress = {};
        }
        co_return co_await m_inner.prepare(language, onProgress);
    }
    // From here on the calls hand back the inner fake's task itself and add no delay of their own.
    QCoro::Task<Expected<void, SpeechError>> warmUp(QString language) override { return m_inner.warmUp(language); }
    QCoro::Task<bool> hasVolatileResults(QString language) override { return m_inner.hasVolatileResults(language); }
    QCoro::Task<std::optional<AudioFormat>> audioFormat(QString language) override
    {
        return m_inner.audioFormat(language);
    }
    QCoro::Task<Expected<std::shared_ptr<LiveSpeechRecognition>, SpeechError>> startLive(
        LiveSpeechRequest request, std::shared_ptr<AnalyzerInputStream> input,
        std::shared_ptr<SpeechResultReceiver> receiver) override
    {
        return m_inner.startLive(std::move(request), std::move(input), std::move(receiver));
    }
    QCoro::Task<Expected<QString, SpeechError>> recognizeFile(QString language, QString path,
                                                              CancellationToken cancel) override
    {
        return m_inner.recognizeFile(std::move(language), std::move(path), std::move(cancel));
    }
    void release() override { m_inner.release(); }
    bool isLoaded() const override { return m_inner.isLoaded(); }

private:
    // Both are references, so the fixture declares the fake and the clock before this object.
    FakeOnDeviceSpeech& m_inner;
    Clock& m_clock;
};

// The panel's window: only whether it is on screen.
class FakePanelWindow final : public WaveformPanelWindow {
public:
    // A plain flag stands for the window: showing sets it, ordering out clears it, and
    // shownPhase() reads it.
    bool isOnScreen() const override { return onScreen; }
    void placeAndShow() override { onScreen = true; }
    void orderOut() override { onScreen = false; }
    bool onScreen = false;
};

// Building the fixture does not build the controller; `controller` stays null until make() is
// called.
class ControllerTest : public ::testing::Test {
protected:
    ControllerTest()
    {
        // A recogniser with the Japanese model installed.
        speech.languages[QStringLiteral("ja-JP")] = QStringLiteral("ja");
        // The model is stored under the language that "ja-JP" maps to, not under the locale
        // itself.
        speech.installed.insert(QStringLiteral("ja"));
        AppDataDirectory::ensure(AppDataDirectory::path());
        // The log's path does not depend on `dir`, so lines of an earlier test could still be
        // there and would turn up in logLines().
        QFile::remove(DiagnosticLog::path());
        // A model in the folder: the on-device recogniser is prepared at start.
        QDir().mkpath(modelFolder());
        // Only the file's presence and name can matter here: its content is the five letters
        // "model", and the speech service is a fake.
        QFile model(modelFolder() + QStringLiteral("/ggml-small.bin"));
        if (model.open(QIODevice::WriteOnly))
            model.write("model");
    }
    QString modelFolder() const { return dir.path() + QStringLiteral("/models"); }

    // Builds the controller; tests arrange the stored settings first.
    AppController& make()
    {
        // May be called again in one test, but that destroys the earlier controller, so a
        // reference returned before must not be used afterwards.
        ControllerServices s;
        s.defaults = &defaults;
        s.clock = &clock;
        s.userContent = &userContent;
        s.regexGuard = &regexGuard;
        s.engine = &engine;
        s.customModeStore = &modeStore;
        s.recorder = &recorder;
        s.inputDevices = &devices;
        // This and the other lambdas that return a flag read it at each call, so a test can change
        // `wireless`, `setupDue` or `claudeKey` after make() too.
        s.outputIsWireless = [this] { return wireless; };
        s.audioMuter = &muter;
        s.micBridge = &bridge;
        s.hotkey = &hotkeys;
        s.micKeyTap = &micKey;
        s.pushToTalk = &pushToTalk;
        s.waveformPanel = &panel;
        s.inserter = &inserter;
        s.pasteboard = &pasteboard;
        s.cloudSync = &sync;
        s.emojiPalette = &palette;
        s.decideFirstRunSetup = [this] { return setupDue; };
        s.onDeviceFormatterAvailable = [this] { return onDeviceModelAvailable; };
        // Copied now, unlike the flags: a key ring set after make() does not reach the controller.
        s.keyRing = controllerKeyRing;
        s.claudeKeyPresent = [this] { return claudeKey; };
        // Jobs are only collected. None runs until the test takes it from backgroundJobs and calls
        // it.
        s.runInBackground = [this](std::function<void()> job) { backgroundJobs.push_back(std::move(job)); };
        // Runs the operation and its completion at once on the calling thread, so the result is
        // there before the call returns.
        s.teaserExecutor = [](std::function<std::optional<QString>()> op,
                              std::function<void(std::optional<QString>)> done) { done(op()); };
        s.historyFolder = dir.path() + QStringLiteral("/history");
        s.dictionaryPath = dir.path() + QStringLiteral("/dictionary.json");
        s.snippetsPath = dir.path() + QStringLiteral("/snippets.json");
        s.speechModelFolder = modelFolder();
        // Comes after the assignments above, so a test can replace any of those services, but
        // before the engines and settings are handed over, which work on the customised set.
        if (customise)
            customise(s);
        programEngines.handTo(s);
        // The controller made before goes first: it was handed the settings made before.
        controller.reset();
        programSettings.handTo(s, &loginItem);
        controller = std::make_unique<AppController>(std::move(s));
        return *controller;
    }

    // The start/stop shortcut registered now, if any.
    std::optional<ToggleHotkey> registeredToggle() const
    {
        // Asks the fake system registry, not HotkeyManager, so it shows what was really
        // registered. If several were, the first in kAllToggleHotkeys is returned.
        for (ToggleHotkey k : kAllToggleHotkeys) {
            if (globalHotKeys.isRegistered(HotkeyKey::Space, ToggleHotkeys::modifiers(k)))
                return k;
        }
        return std::nullopt;
    }
    // Another program holds a shortcut.
    void takenByOthers(ToggleHotkey k) { globalHotKeys.takenByOthers.insert({HotkeyKey::Space, ToggleHotkeys::modifiers(k)}); }
    void takenByOthers(CopyLatestHotkey k)
    {
        // A choice without modifiers of its own is entered as V with modifiers 0.
        globalHotKeys.takenByOthers.insert({HotkeyKey::V, CopyLatestHotkeys::modifiers(k).value_or(0)});
    }

    // How often this program announced its microphone as taken and as free.
    int posted(const QString& name) const
    {
        // Counts exact matches among all posted names; a name never posted gives 0.
        const auto names = notifications.postedNames();
        return int(std::count(names.begin(), names.end(), name));
    }
    // The sibling application announces audio output for `seconds`, or its end.
    void siblingPlaysAudio(std::optional<double> seconds)
    {
        // The sibling is marked as running before it announces anything. With seconds = 2.0 the
        // begin notification carries that value; with nullopt the end notification is sent without
        // data.
        notifications.setRunning(MicSessionBridge::siblingApplication, true);
        if (seconds)
            notifications.deliver(MicSessionBridge::peerAudioBeginName, MicSessionBridge::siblingApplication,
                                  {{QStringLiteral("seconds"), *seconds}});
        else
            notifications.deliver(MicSessionBridge::peerAudioEndName, MicSessionBridge::siblingApplication);
    }

    // The diagnostic log's lines so far, without their time stamps.
    QStringList logLines() const
    {
        QFile f(DiagnosticLog::path());
        QStringList out;
        // A log that was never written gives an empty list, not a failure.
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // Cuts at the first space: "12:00 text" has it at index 5, so mid(6) leaves "text".
            // The empty piece after the last line break and lines without a space are skipped.
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                out << QString::fromUtf8(line.mid(space + 1));
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse. The folder and the clock come
    // first because later members take paths in the one and a reference to the other.
    QTemporaryDir dir;
    VirtualClock clock;
    RegexGuard regexGuard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications userContent;
    FakeLoginItem loginItem;
    FakeOnDeviceSpeech speech;
    SlowSpeech slowSpeech{speech, clock};
    FakeAudioConverterFactory converters;
    // Given slowSpeech and not `speech`, so that the delays a test sets take effect.
    OnDeviceSpeechEngine engine{QStringLiteral("ja-JP"), slowSpeech, converters};
    CustomFormatModeStore modeStore{dir.path() + QStringLiteral("/custom-modes.json"), clock, userContent};
    FakeAudioInput audioInput;
    FakeSystemAudioOutput audioOutput;
    FakeDistributedNotifications notifications;
    AudioRecorder recorder{audioInput, clock};
    AudioInputDevices devices{audioInput};
    SystemAudioMuter muter{audioOutput, dir.path() + QStringLiteral("/muted-output.json")};
    MicSessionBridge bridge{notifications, clock};
    bool wireless = false;
    FakeGlobalHotKeys globalHotKeys;
    HotkeyManager hotkeys{globalHotKeys};
    FakeKeyEventTap keyTap;
    MicKeyTap micKey{keyTap, clock};
    PushToTalkDetector pushToTalk{clock, std::nullopt};
    // Not owned: the panel owns the window and this only watches it. It is null until the panel
    // asks for its window, and it stands before `panel` because the factory writes to it.
    FakePanelWindow* panelWindow = nullptr;
    WaveformPanelController panel{clock, [this](WaveformPanelModel&) {
                                      auto window = std::make_unique<FakePanelWindow>();
                                      // Taken before the return moves the ownership away.
                                      panelWindow = window.get();
                                      return window;
                                  }};
    // The phase the panel shows; none while it is not on screen.
    std::optional<WaveformPanelPhase> shownPhase() const
    {
        // Covers both a window not yet made and one that has been ordered out.
        if (!panelWindow || !panelWindow->onScreen)
            return std::nullopt;
        // The cast lets this const helper call model() on the member; it only reads the phase.
        return const_cast<WaveformPanelController&>(panel).model().phase();
    }
    FakeAccessibility accessibility;
    FakePasteboard pasteboard;
    FakeKeyboardOutput keyboard;
    FakeWorkspace workspace;
    TextInserter inserter{TextInserter::Services{&accessibility, &pasteboard, &keyboard, &workspace, &clock}};
    FakeCloudSync sync;
    FakeEmojiPalettePanel palette;
    bool setupDue = false;
    bool onDeviceModelAvailable = false;
    bool claudeKey = false;
    KeyRing* controllerKeyRing = nullptr; // the controller's key ring; none unless a test gives one
    bool elevenLabsKey = false;
    std::vector<std::function<void()>> backgroundJobs;
    // Further services of a test, set before make().
    std::function<void(ControllerServices&)> customise;
    // The key's presence is looked up at each call, so elevenLabsKey may change during a test.
    ProgramEngines programEngines{&engine, [this] { return elevenLabsKey; }};
    ProgramSettings programSettings;
    // Declared last, so it is destroyed first, while the services it points to still exist.
    std::unique_ptr<AppController> controller;
};

} // namespace veskaro::testing
