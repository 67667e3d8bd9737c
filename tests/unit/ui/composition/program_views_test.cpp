// SPDX-License-Identifier: MIT
// The program as the composition root builds it, over the test doubles: that
// every request to show the user something reaches something that shows it,
// that what the program wires around its controller does its work, and the
// alerts the controller asks for, rendered.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QNetworkAccessManager>
#include <QPalette>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/controller/app_controller.h"
#include "app/dictation/dictation_delivery.h"
#include "app/dictation/dictation_recording.h"
#include "app/dictation/dictation_session.h"
#include "app/dictation/dictation_text.h"
#include "app/editors/correction_learner_model.h"
#include "app/editors/custom_mode_editor_model.h"
#include "app/editors/dictionary_editor_model.h"
#include "app/editors/snippet_editor_model.h"
#include "app/file_transcription/file_transcription_flow.h"
#include "app/first_run_setup/first_run_setup_model.h"
#include "app/help/help_navigator.h"
#include "app/help/help_view_model.h"
#include "app/history/history_model.h"
#include "app/history/history_repair_sweep.h"
#include "app/history/stats_model.h"
#include "app/history/typing_speed_model.h"
#include "app/speech_models/speech_model_manager.h"
#include "app/sync/content_transfer.h"
#include "app/sync/feedback_command.h"
#include "app/dictation/status_presenter.h"
#include "app/update/update_notice.h"
#include "core/audio/system_audio_muter.h"
#include "core/formatting/claude_formatter.h"
#include "core/formatting/on_device_formatter.h"
#include "core/platform/desktop_settings.h"
#include "core/platform/single_instance.h"
#include "core/shell/key_ring.h"
#include "core/triggers/mic_key_tap.h"
#include "core/triggers/push_to_talk_detector.h"
#include "platform/testing/fake_key_event_tap.h"
#include "platform/testing/fake_modifier_keys.h"
#include "platform/testing/fake_on_device_language_model.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_secret_store.h"
#include "platform/testing/fake_system_audio_output.h"
#include "platform/testing/fake_url_launcher.h"
#include "platform/testing/fake_workspace.h"
#include "support/bare_controller.h"
#include "support/fake_controller_helpers.h"
#include "support/http_test_server.h"
#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/common/scene_registry.h"
#include "ui/common/veskaro_style.h"
#include "ui/composition/controller_window_side.h"
#include "ui/composition/program_views.h"
#include "ui/composition/recording_panel_services.h"
#include "ui/editors/correction_learner_window.h"
#include "ui/editors/custom_mode_editor_window.h"
#include "ui/editors/dictionary_editor_window.h"
#include "ui/editors/snippet_editor_window.h"
#include "ui/emoji_palette/emoji_palette_panel_view.h"
#include "ui/first_run_setup/first_run_setup_window.h"
#include "ui/help/help_window.h"
#include "ui/history/history_window.h"
#include "ui/history/stats_window.h"
#include "ui/history/typing_speed_window.h"
#include "ui/recording_panel/waveform_panel_view.h"
#include "ui/settings/settings_window.h"
#include "ui/speech_models/speech_model_list.h"
#include "ui/tray/tray_icon.h"

namespace veskaro {
namespace {

using Status = AppController::Status;
using namespace Qt::Literals::StringLiterals;

// Whether anything listens to `signal` of `sender`. QObject answers that to
// its subclasses only: through a pointer to its member, named by one.
struct SignalListeners : QObject {
    static bool any(const QObject& sender, const QMetaMethod& signal)
    {
        const auto isConnected = &SignalListeners::isSignalConnected;
        return (sender.*isConnected)(signal);
    }
};

class GnomeSettings final : public DesktopSettings {
public:
    DesktopKind kind() const override { return DesktopKind::Gnome; }
    bool open(SettingsPane) override { return true; }
};

class OnlyCopy final : public SingleInstance {
public:
    Claim claim() override { return Claim::First; }
    bool raiseRunning() override { return false; }
    bool sendToRunning(Command) override { return false; }
};

class NoFeedbackDialogs final : public FeedbackCommand::Dialogs {
public:
    int ask(const QString&, const QString&, const QStringList&, int) override { return -1; }
    void alert(const QString&, const QString&) override {}
};

// The alerts on show, newest last.
QList<QMessageBox*> shownAlerts()
{
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            out << box;
    }
    return out;
}

void closeAlerts()
{
    for (QMessageBox* box : shownAlerts())
        box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Whether any window of the program is on screen.
bool anyWindowShown()
{
    const QWidgetList all = QApplication::topLevelWidgets();
    return std::any_of(all.begin(), all.end(), [](const QWidget* w) { return w->isVisible(); });
}

// Every row's text, submenus' included.
QStringList menuTexts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions()) {
        out << a->text();
        if (a->menu())
            out << menuTexts(a->menu());
    }
    return out;
}

QAction* menuRow(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text().section(QLatin1Char('\t'), 0, 0) == text)
            return a;
        if (a->menu()) {
            if (QAction* inner = menuRow(a->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

class ProgramViewsTest : public ::testing::Test {
protected:
    ProgramViewsTest()
    {
        server.script("GET", QStringLiteral("/newest.txt"),
                      {testing::HttpTestServer::answer(200, QByteArrayLiteral(VESKARO_VERSION "\n"))});
        sceneServices.controller = &controller();
        sceneServices.clock = &bare.clock;
        sceneServices.defaults = &bare.defaults;
        sceneServices.pasteboard = &pasteboard;
        sceneServices.workspace = &workspace;
        sceneServices.keyRing = &keyRing;
        sceneServices.regexGuard = &bare.regexGuard;
        sceneServices.historyRepairSweep = &sweep;
        sceneServices.helpNavigator = &navigator;
        sceneServices.speechModels = &models;
        sceneServices.onDeviceFormatter = &formatter;
        sceneServices.feedback = &feedback;
        sceneServices.pushToTalk = &pushToTalk;
        sceneServices.modifierKeys = &modifierKeys;
        sceneServices.firstRunSetupProbes = [this] {
            FirstRunSetupProbes probes;
            probes.accessibilityEnabled = [] { return true; };
            probes.enableAccessibility = [] {};
            probes.microphone = [](const QString&) { return MicrophoneCheck{MicrophoneCheck::State::Missing, {}}; };
            probes.keyRing = [] { return KeyRingState::Missing; };
            probes.trayAvailable = [] { return true; };
            probes.x11Session = [] { return true; };
            probes.desktop = &desktop;
            probes.runInBackground = [](std::function<void()> job) { job(); };
            if (adjustChecklistProbes)
                adjustChecklistProbes(probes);
            return probes;
        };
        views = std::make_unique<ProgramViews>(ProgramViewServices{
            .app = *qApp,
            .controller = controller(),
            .clock = bare.clock,
            .icon = icon,
            .scenes = scenes,
            .sceneServices = sceneServices,
            .recordingPanel = *recordingPanel,
            .updateAddress = QUrl(server.url(QStringLiteral("/newest.txt"))),
            .network = [this]() -> QNetworkAccessManager& { return network; },
            .urlLauncher = launcher,
            .feedback = feedback,
            .contentTransfer = transfer,
            .workspace = workspace,
            .desktopSettings = desktop,
            .instance = instance});
        // Started and idle, as after the first moments of a run.
        bare.clock.runDue();
        controller().setStatus(Status::idle());
    }
    ~ProgramViewsTest() override
    {
        closeAlerts();
        scenes.closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AppController& controller() { return *bare.controller; }

    // Made before the controller, which is handed them.
    FakeSecretStore secrets;
    KeyRing keyRing{&secrets};
    SceneRegistry scenes;
    QTemporaryDir scratch;
    FakeSystemAudioOutput audioOutput;
    SystemAudioMuter muter{audioOutput, scratch.path() + QStringLiteral("/muted-output.json")};
    FakeCloudSync sync;
    FakeKeyEventTap keyTap;
    // Whether a window of the program was on screen each time the
    // accessibility registration was waited for.
    QList<bool> windowShownWhenAccessibilityAwaited;
    // Made with the controller's services, as the program makes them.
    std::unique_ptr<MicKeyTap> micKey;
    std::unique_ptr<ClaudeFormatter> claude;
    std::unique_ptr<RecordingPanelServices> recordingPanel;
    std::unique_ptr<ControllerWindowSide> windowSide;
    testing::BareController bare{[this](ControllerServices& s) {
        s.audioMuter = &muter;
        s.cloudSync = &sync;
        micKey = std::make_unique<MicKeyTap>(keyTap, *s.clock);
        s.micKeyTap = micKey.get();
        recordingPanel = std::make_unique<RecordingPanelServices>(s, *s.clock, [] { return false; });
        claude = std::make_unique<ClaudeFormatter>(ClaudeFormatter::kDefaultModel, ClaudeFormatter::kDefaultTimeout,
                                                   *s.clock, keyRing);
        windowSide = std::make_unique<ControllerWindowSide>(
            ControllerWindowSide::Services{.defaults = *s.defaults,
                                           .scenes = scenes,
                                           .keyRing = keyRing,
                                           .claude = *claude,
                                           .compositing = [] { return false; },
                                           .completeAccessibility =
                                               [this] { windowShownWhenAccessibilityAwaited << anyWindowShown(); }},
            s);
    }};
    testing::HttpTestServer server;
    QNetworkAccessManager network;
    HistoryRepairSweep sweep;
    HelpNavigator navigator;
    GnomeSettings desktop;
    FakeOnDeviceLanguageModel languageModel;
    OnDeviceFormatter formatter{languageModel};
    SpeechModelManager models{SpeechModelManager::Services{.network = &network,
                                                           .clock = &bare.clock,
                                                           .settings = &bare.controller->settings(),
                                                           .folder = bare.modelFolder(),
                                                           .host = QUrl(QStringLiteral("http://127.0.0.1:9/"))}};
    FakePasteboard pasteboard;
    FakeUrlLauncher launcher;
    FakeWorkspace workspace;
    NoFeedbackDialogs feedbackDialogs;
    FeedbackCommand feedback{[] { return FeedbackCommand::Environment{}; }, pasteboard, launcher, feedbackDialogs};
    ContentTransfer transfer{bare.defaults, bare.clock, bare.userContent};
    OnlyCopy instance;
    FakeModifierKeys modifierKeys;
    PushToTalkDetector pushToTalk{bare.clock, std::nullopt};
    TrayIcon icon;
    AppSceneServices sceneServices;
    // A test's own doubles for the checklist's probes, read when it opens.
    std::function<void(FirstRunSetupProbes&)> adjustChecklistProbes;
    std::unique_ptr<ProgramViews> views;
};

// ---- Every request to show something has a receiver -----------------------

TEST_F(ProgramViewsTest, EveryRequestToShowTheUserSomethingHasAReceiver)
{
    AppController& c = controller();
    DictationSession& session = c.session();
    struct Row {
        const char* name;
        const QObject* sender;
        QMetaMethod signal;
    };
    // With no window open: alerts, notices, the status and what the menu asks for.
    const Row atRest[] = {
        {"alert (update check, login item)", &c, QMetaMethod::fromSignal(&AppController::alertRequested)},
        {"alert of the settings (login item)", &c.settings(), QMetaMethod::fromSignal(&AppSettings::alertRequested)},
        {"status: the icon and its tooltip", &c, QMetaMethod::fromSignal(&AppController::statusTextChanged)},
        {"status of a dictation", &session, QMetaMethod::fromSignal(&DictationSession::statusChanged)},
        {"notice: a dictation failed", &session, QMetaMethod::fromSignal(&DictationSession::failed)},
        {"notice of the text stages", &session.text(), QMetaMethod::fromSignal(&DictationText::noticeRequested)},
        {"status while formatting", &session.text(), QMetaMethod::fromSignal(&DictationText::formatting)},
        {"notice of the insertion", &session.delivery(), QMetaMethod::fromSignal(&DictationDelivery::noticeRequested)},
        {"emoji palette asked for by voice", &session.delivery(),
         QMetaMethod::fromSignal(&DictationDelivery::emojiPaletteRequested)},
        {"live text of the recording", &session.recording(),
         QMetaMethod::fromSignal(&DictationRecording::liveTextChanged)},
        {"update notice: the menu's rows", &views->updates.notice, QMetaMethod::fromSignal(&UpdateNotice::changed)},
        {"update source: its answer", &views->updates.source, QMetaMethod::fromSignal(&UpdateVersionSource::changed)},
        {"a row of the tray menu", &icon, QMetaMethod::fromSignal(&TrayIcon::commandRequested)},
        {"notice: a recognition left its GPU for the CPU", recordingPanel.get(),
         QMetaMethod::fromSignal(&RecordingPanelServices::gpuFallbackNotice)},
    };
    for (const Row& row : atRest) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(SignalListeners::any(*row.sender, row.signal)) << row.signal.methodSignature().constData();
    }
    // Every command the menu hands on, however many there come to be.
    const QMetaObject& router = TrayMenuRouter::staticMetaObject;
    for (int i = router.methodOffset(); i < router.methodCount(); ++i) {
        const QMetaMethod method = router.method(i);
        if (method.methodType() == QMetaMethod::Signal) {
            SCOPED_TRACE(method.methodSignature().constData());
            EXPECT_TRUE(SignalListeners::any(views->router, method));
        }
    }

    // Each window, opened from the menu as the program opens it: its model's
    // changes, notices and focus requests reach the window.
    using Model = std::function<const QObject*(QWidget*)>;
    struct WindowRow {
        const char* scene;
        Model model;
        QMetaMethod signal;
    };
    const WindowRow windows[] = {
        {"first-run-setup", [](QWidget* w) -> const QObject* { return &qobject_cast<FirstRunSetupWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&FirstRunSetupModel::changed)},
        {"first-run-setup", [](QWidget* w) -> const QObject* { return &qobject_cast<FirstRunSetupWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&FirstRunSetupModel::focusTryFieldRequested)},
        {"typing-speed", [](QWidget* w) -> const QObject* { return &qobject_cast<TypingSpeedWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&TypingSpeedModel::changed)},
        {"typing-speed", [](QWidget* w) -> const QObject* { return &qobject_cast<TypingSpeedWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&TypingSpeedModel::editorFocusRequested)},
        {"history-viewer", [](QWidget* w) -> const QObject* { return &qobject_cast<HistoryWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&HistoryModel::entriesChanged)},
        {"history-viewer", [](QWidget* w) -> const QObject* { return &qobject_cast<HistoryWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&HistoryModel::copyNoteChanged)},
        {"history-viewer", [this](QWidget*) -> const QObject* { return &controller(); },
         QMetaMethod::fromSignal(&AppController::historyOpenCopyNoteChanged)},
        {"file-transcriber", [this](QWidget*) -> const QObject* { return &controller().fileTranscriptionFlow(); },
         QMetaMethod::fromSignal(&FileTranscriptionFlow::stateChanged)},
        {"file-transcriber", [this](QWidget*) -> const QObject* { return &controller().fileTranscriptionFlow(); },
         QMetaMethod::fromSignal(&FileTranscriptionFlow::settingsChanged)},
        {"stats-viewer", [](QWidget* w) -> const QObject* { return &qobject_cast<StatsWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&StatsModel::statsChanged)},
        {"dictionary-editor",
         [](QWidget* w) -> const QObject* { return &qobject_cast<DictionaryEditorWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&DictionaryEditorModel::reloaded)},
        {"dictionary-editor",
         [](QWidget* w) -> const QObject* { return &qobject_cast<DictionaryEditorWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&DictionaryEditorModel::displayOrderChanged)},
        {"dictionary-editor",
         [](QWidget* w) -> const QObject* { return &qobject_cast<DictionaryEditorWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&DictionaryEditorModel::fileNoteChanged)},
        {"snippet-editor", [](QWidget* w) -> const QObject* { return &qobject_cast<SnippetEditorWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&SnippetEditorModel::reloaded)},
        {"snippet-editor", [](QWidget* w) -> const QObject* { return &qobject_cast<SnippetEditorWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&SnippetEditorModel::displayOrderChanged)},
        {"snippet-editor", [](QWidget* w) -> const QObject* { return &qobject_cast<SnippetEditorWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&SnippetEditorModel::fileNoteChanged)},
        {"custom-modes-editor",
         [](QWidget* w) -> const QObject* { return &qobject_cast<CustomModeEditorWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&CustomModeEditorModel::modesReplaced)},
        {"custom-modes-editor",
         [](QWidget* w) -> const QObject* { return &qobject_cast<CustomModeEditorWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&CustomModeEditorModel::fileNoteChanged)},
        {"correction-learner",
         [](QWidget* w) -> const QObject* { return &qobject_cast<CorrectionLearnerWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&CorrectionLearnerModel::changed)},
        {"help", [](QWidget* w) -> const QObject* { return &qobject_cast<HelpWindow*>(w)->model(); },
         QMetaMethod::fromSignal(&HelpViewModel::changed)},
        {"help", [this](QWidget*) -> const QObject* { return &navigator; },
         QMetaMethod::fromSignal(&HelpNavigator::requestedChanged)},
    };
    for (const WindowRow& row : windows) {
        SCOPED_TRACE(row.scene);
        QWidget* window = scenes.open(QString::fromUtf8(row.scene));
        ASSERT_NE(window, nullptr);
        const QObject* model = row.model(window);
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(SignalListeners::any(*model, row.signal)) << row.signal.methodSignature().constData();
    }
}

// ---- What the program wires around its controller ---------------------------

// Each piece the program hands its controller or connects to it, used as the
// user or the desktop uses it; a piece left out fails its row.
TEST_F(ProgramViewsTest, WhatTheProgramWiresAroundItsControllerDoesItsWork)
{
    AppController& c = controller();
    c.settings().setEngineKind(EngineKind::OnDevice);
    const SystemAudioOutput::Address speakerMute{u"spk"_s, SystemAudioOutput::Control::Mute, 0};
    QString chooserTitle;
    const auto status = [&c] { return c.status(); };
    struct Row {
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
    };
    // In order: the first row needs no window shown before it.
    const Row rows[] = {
        {"the accessibility registration is awaited before the first window shows",
         [this] { scenes.open(u"settings"_s); },
         [this] {
             return windowShownWhenAccessibilityAwaited.value(0, true) == false && scenes.window(u"settings"_s)
                 && scenes.window(u"settings"_s)->isVisible();
         }},
        {"the menu's emoji row opens the palette, built on its first show",
         [this] {
             QAction* row = menuRow(icon.menu(), u"絵文字一覧を開く…"_s);
             ASSERT_NE(row, nullptr);
             row->trigger();
         },
         [this] {
             const QWidgetList all = QApplication::topLevelWidgets();
             return windowSide->emojiPalette.isOpen() && std::any_of(all.begin(), all.end(), [](const QWidget* w) {
                        return qobject_cast<const EmojiPalettePanelView*>(w) && w->isVisible();
                    });
         }},
        {"the menu's transcription row asks for a file in the transcriber's chooser",
         [this, &chooserTitle] {
             // The chooser is modal: answered from the event loop it runs.
             QTimer answer;
             QObject::connect(&answer, &QTimer::timeout, &answer, [&chooserTitle] {
                 if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                     chooserTitle = chooser->windowTitle();
                     chooser->reject();
                 }
             });
             answer.start(10);
             QAction* row = menuRow(icon.menu(), u"音声ファイルを文字起こし…"_s);
             ASSERT_NE(row, nullptr);
             row->trigger();
         },
         [&chooserTitle] { return chooserTitle == u"音声ファイルを文字起こし"_s; }},
        {"a quit in the middle of a recording gives the sound back",
         [this, &speakerMute] {
             audioOutput.setDefault(u"spk"_s);
             audioOutput.setControl(speakerMute, {.value = 0});
             muter.engage(); // as a recording does
             ASSERT_EQ(audioOutput.read(speakerMute), 1.0f);
             // What QApplication::exec sends as it returns.
             ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
         },
         [this, &speakerMute] { return audioOutput.read(speakerMute) == 0.0f && !muter.isEngaged(); }},
        {"back in front, the sync folder is looked at and a lost microphone key taken again",
         [this, &c] {
             c.settings().setMicKeyEnabled(true);
             ASSERT_TRUE(micKey->isRunning());
             keyTap.loseConnection();
             QCoreApplication::processEvents(); // the loss is handled on the main thread
             ASSERT_FALSE(micKey->isRunning());
             sync.calls.clear();
             Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
         },
         [this] { return sync.calls.contains(u"syncNow"_s) && micKey->isRunning(); }},
        {"a Claude key saved in the key ring turns the menu's privacy lines to the cloud",
         [this, &c] {
             c.settings().setFormatterEnabled(true);
             c.settings().setFormatterEngine(FormatterEngineKind::Claude);
             QCoreApplication::processEvents(); // the menu's deferred rebuild
             ASSERT_TRUE(menuTexts(icon.menu()).contains(u"🔒 オンデバイス完結"_s))
                 << menuTexts(icon.menu()).join(u'|').toStdString();
             ASSERT_EQ(keyRing.save(u"sk-ant-test"_s, KeyRing::kAnthropicService, KeyRing::kAccount),
                       KeyRing::Status::Success);
         },
         [this] { return menuTexts(icon.menu()).contains(u"文章（Claude）"_s); }},
        {"a model removed, then one put in the models folder, reaches the status",
         [this, status] {
             models.remove(u"ggml-small.bin"_s);
             ASSERT_EQ(status(), Status::idle(StatusPresenter::kMissingModelText));
             QFile model(bare.modelFolder() + u"/ggml-base.bin"_s);
             ASSERT_TRUE(model.open(QIODevice::WriteOnly));
             model.write("lmgg");
             model.close();
             models.refresh();
         },
         [status] { return status() == Status::preparing(StatusPresenter::kLoadingModelText); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_TRUE(testing::waitFor(row.done));
    }
    windowSide->emojiPalette.close();
}

// ---- The recording panel ---------------------------------------------------

// The panel the controller shows is the program's window, and a recognition
// that left its GPU for the CPU (told from the recogniser's thread) says so
// on it.
TEST_F(ProgramViewsTest, AGpuThatFailedIsToldOnTheRecordingPanel)
{
    ASSERT_TRUE(controller().settings().waveformPanelEnabled());
    const QString notice = QStringLiteral("GPU「Radeon 780M」を使えなかったため、CPU で認識しました");
    std::thread recogniser([&] { recordingPanel->reportGpuFallback(notice); });
    recogniser.join();
    EXPECT_EQ(controller().insertNotice(), std::nullopt) << "on the main thread, not the recogniser's";
    QCoreApplication::processEvents();
    EXPECT_EQ(controller().insertNotice(), notice);
    ASSERT_TRUE(recordingPanel->panel.hasPanel());
    EXPECT_EQ(recordingPanel->panel.model().phase(), WaveformPanelPhase::notice(notice));
    QList<WaveformPanelView*> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<WaveformPanelView*>(w); view && view->isVisible())
            shown << view;
    }
    EXPECT_EQ(shown.size(), 1);
}

// ---- Keys ------------------------------------------------------------------

// A window that is a plain widget gets no Return for its default button from
// Qt: each window that has one presses it on Return (a real key, with the
// focus on nothing that takes Return for itself), and a text field that
// takes Return keeps it.
TEST_F(ProgramViewsTest, ReturnPressesTheDefaultButtonOfEachWindowThatHasOne)
{
    controller().insertionUndo().noteDictationAttempt(u"今日はベスカロで入力"_s);
    struct Row {
        const char* scene;
        QString button;
        // Brings the window to the state in which the button shows; gives
        // the field that takes Return for its own, if any.
        std::function<QPlainTextEdit*(QWidget&)> prepare;
    };
    const Row rows[] = {
        {"first-run-setup", u"閉じる"_s,
         [](QWidget& w) -> QPlainTextEdit* { return qobject_cast<FirstRunSetupWindow*>(&w)->parts().tryField; }},
        {"file-transcriber", u"ファイルを選ぶ…"_s, [](QWidget&) -> QPlainTextEdit* { return nullptr; }},
        {"ptt-key-capture", u"キャンセル"_s, [](QWidget&) -> QPlainTextEdit* { return nullptr; }},
        {"correction-learner", u"学習候補を抽出"_s,
         [](QWidget& w) -> QPlainTextEdit* {
             QPlainTextEdit* editor = qobject_cast<CorrectionLearnerWindow*>(&w)->editor();
             editor->setPlainText(u"今日はVeskaroで入力"_s);
             return editor;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scene);
        QWidget* window = scenes.open(QString::fromUtf8(row.scene));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QPlainTextEdit* field = row.prepare(*window);
        QPushButton* button = nullptr;
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            if (b->text() == row.button && b->isVisible())
                button = b;
        }
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        // Counted only: what the button does is its window's own test.
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        QSignalSpy pressed(button, &QAbstractButton::clicked);

        // With the accessibility bus on, Qt's bridge holds every key until the
        // registry answers over D-Bus and only then delivers it: wait for it.
        if (field) {
            field->setFocus();
            const QString before = field->toPlainText();
            QTest::keyClick(window->windowHandle(), Qt::Key_Return);
            ASSERT_TRUE(testing::waitFor([&] { return field->toPlainText() != before; }));
            EXPECT_TRUE(field->toPlainText().contains(u'\n')) << "a line break in the field";
            EXPECT_EQ(pressed.count(), 0);
        }
        window->setFocus();
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        EXPECT_TRUE(testing::waitFor([&] { return pressed.count() == 1; })) << pressed.count();
        window->close();
    }
}

// A button with the focus takes Return itself, as in a dialog: the window's
// default button must not be pressed over it, whatever it does (closes the
// checklist, registers the chosen pairs, starts an extraction that may go to
// the cloud). Real keys, on the windows as the program opens them.
TEST_F(ProgramViewsTest, ReturnOnAFocusedButtonPressesThatButtonAndNotTheDefault)
{
    controller().insertionUndo().noteDictationAttempt(u"今日はベスカロで入力"_s);
    // The checklist's doubles, counted; with accessibility off, the
    // microphone not yet checked and no speech model, their buttons show.
    ASSERT_TRUE(QFile::remove(bare.modelFolder() + u"/ggml-small.bin"_s));
    int accessibilityRequests = 0;
    int microphoneChecks = 0;
    adjustChecklistProbes = [&](FirstRunSetupProbes& probes) {
        probes.accessibilityEnabled = [] { return false; };
        probes.enableAccessibility = [&] { ++accessibilityRequests; };
        probes.microphone = [&](const QString&) {
            ++microphoneChecks;
            return MicrophoneCheck{MicrophoneCheck::State::NotChecked, {}};
        };
    };
    const auto checklist = [](QWidget& w) -> const FirstRunSetupWindow::Parts& {
        return qobject_cast<FirstRunSetupWindow*>(&w)->parts();
    };
    const auto learner = [](QWidget& w) -> CorrectionLearnerWindow& { return *qobject_cast<CorrectionLearnerWindow*>(&w); };
    const auto offeredModel = [](QWidget& w) {
        return qobject_cast<FirstRunSetupWindow*>(&w)->model().offeredModel().value_or(QString());
    };
    const auto helpShown = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [](QWidget* w) { return qobject_cast<HelpWindow*>(w) && w->isVisible(); });
    };
    int counted = 0; // the count before the key, of whatever a row counts
    using Screen = CorrectionLearnerWindow::Screen;
    using Phase = CorrectionLearnerModel::Phase;

    struct Row {
        const char* name;
        const char* scene;
        // Brings the window to the state in which the button shows, and gives it.
        std::function<QAbstractButton*(QWidget&)> button;
        // What the button itself does, done.
        std::function<bool(QWidget&)> acted;
        // What the window's default button does, not done.
        std::function<bool(QWidget&)> defaultLeftAlone;
    };
    const auto checklistOpen = [](QWidget& w) { return w.isVisible(); };
    const Row rows[] = {
        // ---- The first-run checklist: its default button closes it.
        {"checklist: check the microphone now", "first-run-setup",
         [&](QWidget& w) -> QAbstractButton* {
             counted = microphoneChecks;
             return checklist(w).checkMicrophone;
         },
         [&](QWidget&) { return microphoneChecks > counted; }, checklistOpen},
        {"checklist: turn accessibility on", "first-run-setup",
         [&](QWidget& w) -> QAbstractButton* { return checklist(w).enableAccessibility; },
         [&](QWidget&) { return accessibilityRequests == 1; }, checklistOpen},
        {"checklist: download the offered model", "first-run-setup",
         [&](QWidget& w) -> QAbstractButton* {
             auto* list = qobject_cast<SpeechModelList*>(checklist(w).recognitionModels);
             return list ? list->downloadButton(offeredModel(w)) : nullptr;
         },
         [&](QWidget& w) {
             // Started; against a closed port it may already have failed.
             const QString file = offeredModel(w);
             const std::optional<SpeechModelRow> row = models.row(file);
             return models.downloadingFile() == file || (row && SpeechModelManager::failureText(*row));
         },
         checklistOpen},
        {"checklist: open the guide", "first-run-setup",
         [&](QWidget& w) -> QAbstractButton* { return checklist(w).help; }, [&](QWidget&) { return helpShown(); },
         checklistOpen},
        // ---- The correction learner: its default buttons extract and register.
        {"learner: back from the pairs", "correction-learner",
         [&](QWidget& w) -> QAbstractButton* {
             CorrectionLearnerWindow& window = learner(w);
             window.editor()->setPlainText(u"今日はVeskaroで入力"_s);
             window.extractButton()->click();
             if (!testing::waitFor([&] { return window.screen() == Screen::Choosing; }))
                 return nullptr;
             return window.registerButton()->isEnabled() ? window.backButton() : nullptr;
         },
         [&](QWidget& w) { return learner(w).screen() == Screen::Editing; },
         [&](QWidget& w) { return learner(w).model().phase() != Phase::Done; }},
        {"learner: copy the corrected text", "correction-learner",
         [&](QWidget& w) -> QAbstractButton* {
             CorrectionLearnerWindow& window = learner(w);
             QApplication::clipboard()->clear();
             return window.screen() == Screen::Editing && window.extractButton()->isEnabled() ? window.copyButton()
                                                                                              : nullptr;
         },
         [&](QWidget&) { return QApplication::clipboard()->text() == u"今日はVeskaroで入力"_s; },
         [&](QWidget& w) { return learner(w).model().phase() == Phase::Editing; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Closed by the default button, the window goes.
        const QPointer<QWidget> window = scenes.open(QString::fromUtf8(row.scene));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QAbstractButton* button = row.button(*window);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(window->focusWidget(), button);

        // With the accessibility bus on, Qt's bridge holds every key until the
        // registry answers over D-Bus and only then delivers it: wait for it.
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        EXPECT_TRUE(testing::waitFor([&] { return window && row.acted(*window); }));
        EXPECT_TRUE(window && row.defaultLeftAlone(*window));
    }
    // The checklist's probes count into this test's variables.
    scenes.closeAll();
    adjustChecklistProbes = nullptr;
}

// ---- The alerts ------------------------------------------------------------

TEST_F(ProgramViewsTest, WithThePanelOffTheUpdateCheckAnswersInAnAlert)
{
    controller().settings().setWaveformPanelEnabled(false);
    QCoreApplication::processEvents(); // the menu's deferred rebuild
    QAction* check = menuRow(icon.menu(), QStringLiteral("アップデートを確認"));
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(check->isEnabled());
    check->trigger();
    // Nothing while the question is out: the panel would say 「確認中」.
    EXPECT_TRUE(shownAlerts().isEmpty());

    ASSERT_TRUE(testing::waitFor([this] {
        bare.clock.runDue();
        return !shownAlerts().isEmpty();
    }));
    const QList<QMessageBox*> alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1);
    QMessageBox& alert = *alerts.front();
    EXPECT_EQ(alert.text(), QStringLiteral("最新版をお使いです（v" VESKARO_VERSION "）"));
    EXPECT_EQ(alert.informativeText(), QString());
    EXPECT_EQ(QApplication::activeModalWidget(), &alert);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert, 5000));
    veskaro::test::saveScreenshot(alert, QStringLiteral("alert-update-latest"));

    // Answered once: the source's later news shows nothing more.
    closeAlerts();
    Q_EMIT views->updates.source.changed();
    bare.clock.runDue();
    EXPECT_TRUE(shownAlerts().isEmpty());
}

// A build that reads the newest version but has no page on how to update:
// the answer names the newer version, and neither it nor the menu offers a
// row that would open nothing.
TEST_F(ProgramViewsTest, WithoutAGuideANewerVersionIsToldWithoutARowToSelect)
{
    if (UpdateNotice::guideAddress())
        GTEST_SKIP() << "this build has a page on how to update";
    server.script("GET", QStringLiteral("/newest.txt"), {testing::HttpTestServer::answer(200, QByteArrayLiteral("999.0\n"))});
    controller().settings().setWaveformPanelEnabled(false);
    QCoreApplication::processEvents(); // the menu's deferred rebuild
    QAction* check = menuRow(icon.menu(), QStringLiteral("アップデートを確認"));
    ASSERT_NE(check, nullptr);
    check->trigger();
    ASSERT_TRUE(testing::waitFor([this] {
        bare.clock.runDue();
        return !shownAlerts().isEmpty();
    }));
    const QList<QMessageBox*> alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front()->text(), QStringLiteral("\u2B06\uFE0E 新しいバージョンがあります（v999.0）"));
    EXPECT_EQ(alerts.front()->informativeText(), QString());
    closeAlerts();
    QCoreApplication::processEvents(); // the menu's deferred rebuild
    const auto answered = views->updates.notice.updateCheck();
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->kind, UpdateCheck::Result::Kind::UpdateAvailable);
    for (QAction* row : icon.menu()->actions())
        EXPECT_FALSE(row->text().startsWith(QStringLiteral("\u2B06"))) << row->text().toStdString();
}

TEST_F(ProgramViewsTest, ALoginItemTheDesktopRefusesIsSaidInAnAlertAndTheBoxTurnsBack)
{
    auto* settings = qobject_cast<SettingsWindow*>(scenes.open(QStringLiteral("settings")));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, 5000));
    QCheckBox* launch = nullptr;
    for (QCheckBox* box : settings->page(SettingsSection::General)->findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("ログイン時に自動起動"))
            launch = box;
    }
    ASSERT_NE(launch, nullptr);

    struct Row {
        const char* name;
        std::optional<LoginItem::Error> failure;
        LoginItem::Status afterRegister;
        QString message;
        QString informative;
        bool checkedAfter;
        const char* screenshot;
    };
    const Row rows[] = {
        {"refused: the reason, and the box back off",
         LoginItem::Error{QStringLiteral("自動起動の設定を書き込めませんでした（アクセスが拒否されました）")},
         LoginItem::Status::Enabled, QStringLiteral("自動起動を変更できませんでした"),
         QStringLiteral("自動起動の設定を書き込めませんでした（アクセスが拒否されました）"), false, "alert-login-item-failed"},
        {"written, the desktop still to approve it", std::nullopt, LoginItem::Status::RequiresApproval,
         QStringLiteral("承認が必要です"), QStringLiteral("デスクトップの自動起動の設定で Veskaro を許可してください。"),
         true, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bare.loginItem.failure = row.failure;
        bare.loginItem.statusAfterRegister = row.afterRegister;
        bare.loginItem.currentStatus = LoginItem::Status::NotRegistered;
        ASSERT_FALSE(launch->isChecked());
        // On the box itself: the check box is as wide as the page, its label is not.
        QTest::mouseClick(launch, Qt::LeftButton, {}, QPoint(launch->height() / 2, launch->height() / 2));
        QCoreApplication::processEvents();

        const QList<QMessageBox*> alerts = shownAlerts();
        ASSERT_EQ(alerts.size(), 1);
        QMessageBox& alert = *alerts.front();
        EXPECT_EQ(alert.text(), row.message);
        EXPECT_EQ(alert.informativeText(), row.informative);
        EXPECT_EQ(QApplication::activeModalWidget(), &alert);
        EXPECT_EQ(launch->isChecked(), row.checkedAfter);
        EXPECT_EQ(controller().settings().launchAtLogin(), row.checkedAfter);
        if (row.screenshot) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert, 5000));
            veskaro::test::saveScreenshot(alert, QString::fromUtf8(row.screenshot));
        }
        closeAlerts();
        if (launch->isChecked()) {
            bare.loginItem.failure.reset();
            launch->click();
            QCoreApplication::processEvents();
        }
    }
}

// ---- Light and dark ----------------------------------------------------------

// How many of the window's texts are drawn in the shared colours' variant for
// `appearance`: labels in their text colour, buttons in their button text
// colour.
int textsInVariant(const QWidget& window, Appearance appearance)
{
    QList<QColor> variant;
    for (TextColour colour : {TextColour::Secondary, TextColour::Warning, TextColour::Success, TextColour::Error})
        variant << VeskaroColor::text(colour, appearance);
    int count = 0;
    for (const QLabel* label : window.findChildren<QLabel*>())
        count += variant.contains(label->palette().color(QPalette::WindowText)) ? 1 : 0;
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        count += variant.contains(button->palette().color(QPalette::ButtonText)) ? 1 : 0;
    return count;
}

// The desktop switches between light and dark while windows are open: Qt
// hands every widget the new palette, and each window draws its texts in the
// other variant of the shared colours, and back again.
TEST_F(ProgramViewsTest, ALightDarkSwitchRedrawsTheOpenWindowsInTheOtherVariant)
{
    const QPalette light = QApplication::palette();
    ASSERT_EQ(VeskaroColor::appearanceOf(light), Appearance::Light);
    QPalette dark = light;
    const std::pair<QPalette::ColorRole, QColor> darkRoles[] = {
        {QPalette::Window, QColor(0x2B, 0x2B, 0x2B)}, {QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE)},
        {QPalette::Base, QColor(0x1E, 0x1E, 0x1E)},   {QPalette::Text, QColor(0xEE, 0xEE, 0xEE)},
        {QPalette::Button, QColor(0x3A, 0x3A, 0x3A)}, {QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE)}};
    for (const auto& [role, colour] : darkRoles)
        dark.setColor(role, colour);
    // The light palette comes back however the test ends.
    const std::unique_ptr<const QPalette, void (*)(const QPalette*)> restore(
        &light, [](const QPalette* p) { QApplication::setPalette(*p); });

    const char* const kinds[] = {"settings", "dictionary-editor", "help", "typing-speed", "first-run-setup"};
    QList<std::pair<const char*, QPointer<QWidget>>> windows;
    for (const char* kind : kinds) {
        QWidget* window = scenes.open(QString::fromUtf8(kind));
        ASSERT_NE(window, nullptr) << kind;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000)) << kind;
        windows.append({kind, window});
    }
    std::map<const char*, int> lit;
    for (const auto& [kind, window] : windows) {
        SCOPED_TRACE(kind);
        lit[kind] = textsInVariant(*window, Appearance::Light);
        EXPECT_GT(lit[kind], 0) << "no text in a shared colour to follow";
        EXPECT_EQ(textsInVariant(*window, Appearance::Dark), 0);
    }

    struct Switch {
        const char* name;
        const QPalette& palette;
        Appearance to;
        Appearance from;
    };
    const Switch switches[] = {{"to dark", dark, Appearance::Dark, Appearance::Light},
                               {"back to light", light, Appearance::Light, Appearance::Dark}};
    for (const Switch& change : switches) {
        SCOPED_TRACE(change.name);
        QApplication::setPalette(change.palette);
        for (const auto& [kind, window] : windows) {
            SCOPED_TRACE(kind);
            ASSERT_TRUE(window);
            EXPECT_TRUE(testing::waitFor([&] { return textsInVariant(*window, change.from) == 0; }, 2000))
                << textsInVariant(*window, change.from) << " texts kept the old variant";
            EXPECT_EQ(textsInVariant(*window, change.to), lit[kind]);
        }
    }
}

} // namespace
} // namespace veskaro
