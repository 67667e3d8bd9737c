// SPDX-License-Identifier: MIT
#include "ui/composition/program.h"

#include <optional>

#include <QApplication>
#include <QNetworkAccessManager>
#include <QtConcurrent>

#include "app/controller/app_controller.h"
#include "app/first_run_setup/first_run_setup_presenter.h"
#include "app/help/help_navigator.h"
#include "app/history/history_repair_sweep.h"
#include "app/settings/app_settings.h"
#include "app/speech_models/speech_model_manager.h"
#include "app/sync/cloud_sync_manager.h"
#include "app/sync/content_transfer.h"
#include "app/sync/feedback_command.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/formatting/screen_context_reader.h"
#include "core/insertion/text_inserter.h"
#include "core/kit/user_content_notifications.h"
#include "core/platform/single_instance.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "core/sync/sync_device_identity.h"
#include "core/sync/update_version_source.h"
#include "platform/linux/dbus/lazy_secret_store.h"
#include "platform/linux/ffmpeg/ffmpeg_module.h"
#include "platform/linux/pulse/lazy_audio_file_player.h"
#include "platform/linux/whisper/whisper_model.h"
#include "platform/linux/x11/x11_compositing.h"
#include "platform/linux/xdg/folder_cloud_key_value_store.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "platform/linux/xdg/xdg_url_launcher.h"
#include "ui/common/app_scenes.h"
#include "ui/common/scene_registry.h"
#include "ui/composition/controller_window_side.h"
#include "ui/composition/desktop_layers.h"
#include "ui/composition/first_run_probes.h"
#include "ui/composition/formatting_services.h"
#include "ui/composition/program_views.h"
#include "ui/composition/recognition_services.h"
#include "ui/composition/recording_panel_services.h"
#include "ui/composition/sound_services.h"
#include "ui/composition/tray_start.h"
#include "ui/composition/trigger_services.h"
#include "ui/sync/feedback_dialogs.h"
#include "ui/tray/tray_icon.h"

namespace veskaro {

// In the order of the start: each is made after what it is handed.
struct Program::Parts {
    Parts(ProgramGround& g, QApplication& app, SingleInstance& thisCopy, const QString& launcher);
    ~Parts();

    ControllerServices& controllerServices();
    // Made with the first download or update check: the network stack is no
    // part of an idle program.
    QNetworkAccessManager& sharedNetwork();
    void warmUpForFirstDictation();

    ProgramGround& ground;
    SingleInstance& instance;
    // The icon is the sign that the program has started: it goes up before
    // the services are made, with the hourglass until it follows the
    // controller below, and the tray host embeds it while they are built.
    // The keys are grabbed some tens of milliseconds later, before anyone
    // could have pressed them; a click on the icon before then finds its
    // menu still empty.
    TrayIcon label;
    const bool iconShownAtStart;

    SoundServices sound;
    // The key ring's libraries load with the first secret asked for.
    LazySecretStore secretStore;
    KeyRing keyRing;
    JsonFileUserDefaults defaults;
    // Keys, the clipboard and the application in front go through what this
    // desktop offers.
    DesktopLayers desktop;
    TriggerServices triggers;
    TextInserter inserter;
    // The one place the stores announce changes and imports of user content;
    // every store, importer and listener is handed it.
    UserContentNotifications userContent;
    CustomFormatModeStore customModeStore;
    // The user's content shared through the folder they chose, which their
    // own sync engine replicates; no folder, no sync.
    CloudSyncManager cloudSync;
    // The settings, loaded once, before everything that reads them.
    AppSettings settings;
    ControllerServices services;
    // The recording panel, handed to the controller; the recognisers tell on
    // it when a GPU fails.
    RecordingPanelServices recordingPanel;
    RecognitionServices recognition;
    FormattingServices formatting;
    // The windows by their identifiers, made before the controller, which
    // shows the file transcription's panels in its window; all closed at the end.
    SceneRegistry scenes;
    ControllerWindowSide windowSide;
    // The dictation session's Accessibility reads of a start, which may block
    // and so run off the main thread.
    ScreenContextReader screenReader;
    AppController controller;

    // The commands of the menu's and the settings' rows: import and export,
    // and feedback (the settings' copy button: feedback.copyFeedbackText(...)).
    ContentTransfer contentTransfer;
    XdgUrlLauncher urlLauncher;
    FeedbackDialogs feedbackDialogs;
    FeedbackCommand feedback;
    std::unique_ptr<QNetworkAccessManager> network;
    // The on-device recogniser's models. A file is accepted only once
    // whisper.cpp has loaded it, as a dictation would.
    SpeechModelManager speechModels;

    // The windows' content, and the tray menu that opens them.
    HelpNavigator helpNavigator;
    LazyAudioFilePlayer audioFilePlayer; // Qt Multimedia loads with the first recording played
    HistoryRepairSweep historyRepairSweep;
    FirstRunProbes firstRunProbes;
    AppSceneServices sceneServices;
    // The windows, the menu's commands, the update notice and the alerts.
    ProgramViews views;
    std::optional<TrayStart> trayStart;
};

Program::Parts::Parts(ProgramGround& g, QApplication& app, SingleInstance& thisCopy, const QString& launcher)
    : ground(g),
      instance(thisCopy),
      iconShownAtStart(label.show()),
      sound(g.clock),
      keyRing(&secretStore),
      desktop(defaults, g.accessibility, launcher.isEmpty() ? QApplication::applicationFilePath() : launcher),
      triggers(g.clock, desktop),
      inserter(TextInserter::Services{&g.accessibility, &desktop.pasteboard(), &desktop.keyboardOutput(),
                                      &desktop.workspace(), &g.clock},
               [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }),
      customModeStore(CustomFormatModeStore::defaultFilePath(), g.clock, userContent),
      cloudSync(defaults, g.clock, userContent,
                SyncDeviceIdentity::resolve(SyncDeviceIdentity::machineIDPaths(), defaults),
                [&clock = g.clock](const QString& folder) -> std::unique_ptr<CloudKeyValueStore> {
                    return std::make_unique<FolderCloudKeyValueStore>(folder, clock);
                }),
      settings({.defaults = &defaults, .clock = &g.clock, .loginItem = &desktop.loginItem(),
                .inputDevices = &sound.inputDevices, .customModeStore = &customModeStore, .cloudSync = &cloudSync,
                .recognisers = RecognitionServices::kinds()}),
      recordingPanel(services, g.clock, x11CompositingManagerRunning),
      recognition(settings, defaults, g.clock, keyRing, recordingPanel),
      formatting(defaults, g.clock, keyRing),
      windowSide({.defaults = defaults,
                  .scenes = scenes,
                  .keyRing = keyRing,
                  .claude = formatting.claude,
                  .compositing = x11CompositingManagerRunning,
                  // A focus taken in a window of this program is seen only
                  // once the registration is complete (the setup window's try field).
                  .completeAccessibility = [&accessibility = g.accessibility] { accessibility.start(); }},
                 services),
      screenReader(ScreenContextReader::Services{&g.accessibility, &desktop.workspace(), {}, {}}),
      controller(std::move(controllerServices())),
      contentTransfer(defaults, g.clock, userContent),
      feedback(
          [this] {
              return FeedbackCommand::environment(
                  controller, {FeedbackCommand::buildTimeSupportEmail(), QStringLiteral(VESKARO_VERSION),
                               inserter.ensureAccessibilityPermission(/*prompt=*/false), formatting.onDevice.isAvailable(),
                               formatting.claude.isAvailable(), formatting.localServerSummary()});
          },
          desktop.pasteboard(), urlLauncher, feedbackDialogs),
      speechModels(SpeechModelManager::Services{.networkOnFirstUse = [this] { return &sharedNetwork(); },
                                                .clock = &g.clock,
                                                .settings = &settings,
                                                .loadTest = [](const QString& path) -> std::optional<QString> {
                                                    const auto loaded = WhisperModel::load(path);
                                                    if (!loaded)
                                                        return loaded.error().description();
                                                    return std::nullopt;
                                                }}),
      firstRunProbes(inserter, sound, desktop, formatting),
      sceneServices{.controller = &controller,
                    .clock = &g.clock,
                    .defaults = &defaults,
                    .pasteboard = &desktop.pasteboard(),
                    .player = &audioFilePlayer,
                    .workspace = &desktop.workspace(),
                    .regexGuard = &g.regexGuard,
                    .historyRepairSweep = &historyRepairSweep,
                    .pushToTalk = &triggers.pushToTalk,
                    .modifierKeys = &desktop.modifierKeys(),
                    .helpNavigator = &helpNavigator,
                    .onDeviceFormatter = &formatting.onDevice,
                    .feedback = &feedback,
                    .firstRunSetupProbes = [this] { return firstRunProbes(); },
                    .speechModels = &speechModels,
                    .keyRing = &keyRing,
                    .findSpeechGpus = recognition.gpuSearch(app)},
      views({.app = app,
             .controller = controller,
             .clock = g.clock,
             .icon = label,
             .scenes = scenes,
             .sceneServices = sceneServices,
             .recordingPanel = recordingPanel,
             .updateAddress = UpdateVersionSource::buildTimeAddress(),
             .network = [this]() -> QNetworkAccessManager& { return sharedNetwork(); },
             .urlLauncher = urlLauncher,
             .feedback = feedback,
             .contentTransfer = contentTransfer,
             .workspace = desktop.workspace(),
             .desktopSettings = desktop.desktopSettings(),
             .instance = instance})
{
    formatting.askWhileRecording(controller);
    trayStart.emplace(TrayStart::Services{ground.clock, label, controller, scenes, instance,
                                          [this] { warmUpForFirstDictation(); }},
                      iconShownAtStart);
}

Program::Parts::~Parts()
{
    instance.onCommand = {};
    // The windows go first, while the controller, the models and the
    // services they show are still there.
    scenes.closeAll();
    DiagnosticLog::write(QStringLiteral("終了"));
}

ControllerServices& Program::Parts::controllerServices()
{
    ControllerServices& s = services;
    s.settings = &settings;
    s.cloudSync = &cloudSync;
    s.defaults = &defaults;
    s.clock = &ground.clock;
    s.userContent = &userContent;
    s.regexGuard = &ground.regexGuard;
    s.recorder = &sound.recorder;
    s.inputDevices = &sound.inputDevices;
    s.audioMuter = &sound.muter;
    s.micBridge = &triggers.micBridge;
    s.feedbackSounds = &sound.feedbackSounds;
    s.hotkey = &triggers.hotkeys;
    s.inserter = &inserter;
    s.pasteboard = &desktop.pasteboard();
    s.micKeyTap = &triggers.micKeyTap;
    s.pushToTalk = &triggers.pushToTalk;
    s.outputIsWireless = [this] { return sound.outputIsWireless(); };
    s.audioFileDecoder = &recognition.decoder;
    s.engine = &recognition.onDevice;
    s.recognisers = &recognition.recognisers;
    s.formatters = &formatting.dictation;
    s.claudeEndpoint = formatting.claudeEndpoint;
    s.customModeStore = &customModeStore;
    s.onDeviceFormatterAvailable = [this] { return formatting.onDevice.isAvailable(); };
    s.onDeviceFormatterUnavailableText = [this] { return formatting.onDevice.availabilityMessage(); };
    // The front application at a start, and the reads of its focused field.
    s.workspace = &desktop.workspace();
    s.readScreenContext = [this] { return QtConcurrent::run([this] { return screenReader.capture(); }); };
    s.readSecureField = [this] {
        return QtConcurrent::run([this] { return screenReader.focusedElementIsSecureField(); });
    };
    s.prepareCloudUpload = [] { loadFfmpegModule(); };
    // Whether the setup window opens by itself.
    s.decideFirstRunSetup = [this] {
        return FirstRunSetupPresenter::decideFromSystem(
            {&defaults, [this] { return inserter.ensureAccessibilityPermission(/*prompt=*/false); },
             [this] { return sound.microphoneCheck(settings.microphoneUID()).permission(); }});
    };
    return s;
}

QNetworkAccessManager& Program::Parts::sharedNetwork()
{
    if (!network)
        network = std::make_unique<QNetworkAccessManager>();
    return *network;
}

void Program::Parts::warmUpForFirstDictation()
{
    // The resampler is warmed up only for an on-device recogniser with a model to prepare.
    sound.warmUp(settings.engineKind() == EngineKind::OnDevice
                 && !recognition.onDeviceModelPath().value_or(QString()).isEmpty());
}

Program::Program(ProgramGround& ground, QApplication& app, SingleInstance& instance, const QString& launcher)
    : m_parts(std::make_unique<Parts>(ground, app, instance, launcher))
{
}

Program::~Program() = default;

} // namespace veskaro
