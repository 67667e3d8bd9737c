// SPDX-License-Identifier: MIT
// The composition root: builds the real services and starts into the tray.
#include <QApplication>
#include <QNetworkAccessManager>
#include <QtConcurrent>

#include "app/controller/app_controller.h"
#include "app/emoji_palette/emoji_palette_panel_controller.h"
#include "app/first_run_setup/first_run_setup_presenter.h"
#include "app/help/help_navigator.h"
#include "app/history/history_repair_sweep.h"
#include "app/settings/app_settings.h"
#include "app/speech_models/speech_model_manager.h"
#include "app/sync/cloud_sync_manager.h"
#include "app/sync/content_transfer.h"
#include "app/sync/feedback_command.h"
#include "core/dictionary/regex_guard.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/formatting/screen_context_reader.h"
#include "core/insertion/text_inserter.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "core/sync/sync_device_identity.h"
#include "core/sync/update_version_source.h"
#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/dbus/dbus_single_instance.h"
#include "platform/linux/dbus/lazy_secret_store.h"
#include "platform/linux/ffmpeg/ffmpeg_module.h"
#include "platform/linux/process/termination_signals.h"
#include "platform/linux/pulse/lazy_audio_file_player.h"
#include "platform/linux/whisper/passive_wait_at_start.h"
#include "platform/linux/whisper/whisper_model.h"
#include "platform/linux/x11/x11_compositing.h"
#include "platform/linux/xdg/folder_cloud_key_value_store.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "platform/linux/xdg/xdg_url_launcher.h"
#include "ui/common/app_scenes.h"
#include "ui/common/control_input_policy.h"
#include "ui/common/qt_translations.h"
#include "ui/common/scene_registry.h"
#include "ui/composition/desktop_layers.h"
#include "ui/composition/first_run_probes.h"
#include "ui/composition/formatting_services.h"
#include "ui/composition/program_start.h"
#include "ui/composition/program_views.h"
#include "ui/composition/recognition_services.h"
#include "ui/composition/recording_panel_services.h"
#include "ui/composition/sound_services.h"
#include "ui/composition/tray_start.h"
#include "ui/composition/trigger_services.h"
#include "ui/composition/update_services.h"
#include "ui/emoji_palette/emoji_palette_panel_view.h"
#include "ui/file_transcription/file_transcription_dialogs.h"
#include "ui/sync/feedback_dialogs.h"
#include "ui/tray/tray_icon.h"
#include "ui/tray/tray_menu_router.h"

int main(int argc, char** argv)
{
    if (const auto code = veskaro::endWithoutStarting(argc, argv))
        return *code;
    const QString launcher = veskaro::takeLauncher();

    // The windows are X11's, under a Wayland session on XWayland: there the
    // panels can be shown without ever taking the focus, and the tray is a
    // StatusNotifierItem either way.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // The accessibility bus's registration (round trips to its registry, a
    // tenth of a second) runs beside the Qt start and the icon. Whatever
    // needs the focused field waits for it to be complete: the program's own
    // windows before they show, a dictation's first read of the focus; a
    // focus taken before it is looked up once it is.
    veskaro::AtspiAccessibility accessibility;
    accessibility.startInBackground();

    // Built before the application so that they outlive it: its end waits
    // for the thread pool, whose jobs may still be running the user's
    // patterns. One guard for the run: a pattern that overran once stays
    // shut off wherever it runs.
    veskaro::RealClock clock;
    veskaro::RegexGuard regexGuard(clock);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veskaro"));
    QApplication::setApplicationVersion(QStringLiteral(VESKARO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("jp.orvendel.veskaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    using namespace veskaro;
    installQtJapaneseTranslations(app);
    // Every window's combo boxes, spin boxes and sliders: the wheel scrolls
    // the page unless the control has the focus; Esc closes a drop-down only.
    const ControlInputPolicy controlInput;
    quitOnTerminationSignals(app);
    AppDataDirectory::ensure(AppDataDirectory::path());

    DBusSingleInstance instance(QStringLiteral("jp.orvendel.veskaro"));
    if (const auto code = yieldToRunningCopy(instance))
        return *code;
    DiagnosticLog::write(QStringLiteral("起動: Veskaro %1").arg(QStringLiteral(VESKARO_VERSION)));

    // The icon is the sign that the program has started: it goes up before
    // the services are made, with the hourglass until it follows the
    // controller below, and the tray host embeds it while they are built.
    // The keys are grabbed some tens of milliseconds later, before anyone
    // could have pressed them; a click on the icon before then finds its
    // menu still empty.
    TrayIcon label;
    const bool iconShownAtStart = label.show();

    SoundServices sound(clock);

    // The key ring's libraries load with the first secret asked for.
    LazySecretStore secretStore;
    KeyRing keyRing(&secretStore);
    JsonFileUserDefaults defaults;

    // Keys, the clipboard and the application in front go through what this
    // desktop offers.
    DesktopLayers desktop(defaults, accessibility, launcher.isEmpty() ? QApplication::applicationFilePath() : launcher);

    TriggerServices triggers(clock, desktop);
    Pasteboard& pasteboard = desktop.pasteboard();
    Workspace& workspace = desktop.workspace();
    TextInserter inserter(TextInserter::Services{&accessibility, &pasteboard, &desktop.keyboardOutput(), &workspace, &clock},
                          [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); });
    // The one place the stores announce changes and imports of user content;
    // every store, importer and listener is handed it.
    UserContentNotifications userContent;
    CustomFormatModeStore customModeStore(CustomFormatModeStore::defaultFilePath(), clock, userContent);

    // The user's content shared through the folder they chose, which their
    // own sync engine replicates; no folder, no sync.
    CloudSyncManager cloudSync(defaults, clock, userContent,
                               SyncDeviceIdentity::resolve(SyncDeviceIdentity::machineIDPaths(), defaults),
                               [&clock](const QString& folder) -> std::unique_ptr<CloudKeyValueStore> {
                                   return std::make_unique<FolderCloudKeyValueStore>(folder, clock);
                               });

    // The settings, loaded once, before everything that reads them.
    AppSettings settings({.defaults = &defaults, .clock = &clock, .loginItem = &desktop.loginItem(),
                          .inputDevices = &sound.inputDevices, .customModeStore = &customModeStore,
                          .cloudSync = &cloudSync, .recognisers = RecognitionServices::kinds()});
    ControllerServices services;
    // The recording panel, handed to the controller; the recognisers tell on
    // it when a GPU fails.
    RecordingPanelServices recordingPanel(services, clock, x11CompositingManagerRunning);
    RecognitionServices recognition(settings, defaults, clock, keyRing, recordingPanel);
    FormattingServices formatting(defaults, clock, keyRing);

    // The windows by their identifiers, made before the controller, which shows
    // the file transcription's panels in its window; all closed at the end.
    SceneRegistry scenes;
    // A focus taken in a window of this program is seen only once the
    // registration is complete (the setup window's try field).
    scenes.setBeforeShow([&accessibility] { accessibility.start(); });

    services.settings = &settings;
    services.cloudSync = &cloudSync;
    services.defaults = &defaults;
    services.clock = &clock;
    services.userContent = &userContent;
    services.regexGuard = &regexGuard;
    services.recorder = &sound.recorder;
    services.inputDevices = &sound.inputDevices;
    services.audioMuter = &sound.muter;
    services.micBridge = &triggers.micBridge;
    services.feedbackSounds = &sound.feedbackSounds;
    services.hotkey = &triggers.hotkeys;
    services.inserter = &inserter;
    services.pasteboard = &pasteboard;
    services.micKeyTap = &triggers.micKeyTap;
    services.pushToTalk = &triggers.pushToTalk;
    services.outputIsWireless = [&sound] { return sound.outputIsWireless(); };
    services.audioFileDecoder = &recognition.decoder;
    // The flow's panels belong to the file-transcriber window.
    services.fileTranscriptionWindowSide = [&scenes](FileTranscriptionServices& flow) {
        FileTranscriptionDialogs::install(flow, [&scenes] { return scenes.window(QStringLiteral("file-transcriber")); });
    };
    services.engine = &recognition.onDevice;
    services.recognisers = &recognition.recognisers;
    services.formatters = &formatting.dictation;
    services.claudeEndpoint = formatting.claudeEndpoint;
    services.customModeStore = &customModeStore;
    services.onDeviceFormatterAvailable = [&formatting] { return formatting.onDevice.isAvailable(); };
    services.onDeviceFormatterUnavailableText = [&formatting] { return formatting.onDevice.availabilityMessage(); };
    services.keyRing = &keyRing;
    services.claudeKeyPresent = [&formatting] { return formatting.claude.isAvailable(); };
    // The dictation session: the front application, and the Accessibility
    // reads of a start, which may block and so run off the main thread.
    services.workspace = &workspace;
    ScreenContextReader screenReader(ScreenContextReader::Services{&accessibility, &workspace, {}, {}});
    services.readScreenContext = [&screenReader] { return QtConcurrent::run([&screenReader] { return screenReader.capture(); }); };
    services.readSecureField = [&screenReader] {
        return QtConcurrent::run([&screenReader] { return screenReader.focusedElementIsSecureField(); });
    };
    services.prepareCloudUpload = [] { loadFfmpegModule(); };
    // The emoji palette, and whether the setup window opens by itself.
    EmojiPalettePanelController emojiPalette(EmojiPalettePanelModel::Recents::userDefaults(defaults),
                                             [](EmojiPalettePanelModel& model) {
                                                 return std::make_unique<EmojiPalettePanelView>(model, x11CompositingManagerRunning);
                                             });
    services.emojiPalette = &emojiPalette;
    services.decideFirstRunSetup = [&defaults, &settings, &inserter, &sound] {
        return FirstRunSetupPresenter::decideFromSystem(
            {&defaults, [&inserter] { return inserter.ensureAccessibilityPermission(/*prompt=*/false); },
             [&settings, &sound] { return sound.microphoneCheck(settings.microphoneUID()).permission(); }});
    };
    AppController controller(std::move(services));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &AppController::applicationWillTerminate);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &controller, [&controller](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            controller.startup().applicationDidBecomeActive();
    });

    // The commands of the menu's and the settings' rows: import and export,
    // and feedback (the settings' copy button: feedback.copyFeedbackText(...)).
    ContentTransfer contentTransfer(defaults, clock, userContent);
    XdgUrlLauncher urlLauncher;
    FeedbackDialogs feedbackDialogs;
    FeedbackCommand feedback(
        [&] {
            return FeedbackCommand::environment(
                controller, {FeedbackCommand::buildTimeSupportEmail(), QStringLiteral(VESKARO_VERSION),
                             inserter.ensureAccessibilityPermission(/*prompt=*/false), formatting.onDevice.isAvailable(),
                             formatting.claude.isAvailable(), formatting.localServerSummary()});
        },
        pasteboard, urlLauncher, feedbackDialogs);
    // Made with the first download or update check: the network stack is no
    // part of an idle program.
    std::unique_ptr<QNetworkAccessManager> network;
    auto sharedNetwork = [&network]() -> QNetworkAccessManager& {
        if (!network)
            network = std::make_unique<QNetworkAccessManager>();
        return *network;
    };
    // The on-device recogniser's models. A file is accepted only once
    // whisper.cpp has loaded it, as a dictation would.
    SpeechModelManager speechModels(SpeechModelManager::Services{
        .networkOnFirstUse = [sharedNetwork] { return &sharedNetwork(); },
        .clock = &clock,
        .settings = &settings,
        .loadTest = [](const QString& path) -> std::optional<QString> {
            const auto loaded = WhisperModel::load(path);
            if (!loaded)
                return loaded.error().description();
            return std::nullopt;
        }});
    QObject::connect(&speechModels, &SpeechModelManager::installedModelsChanged, &controller.startup(),
                     &StartupWork::speechModelsChanged);

    // The windows' content, and the tray menu that opens them.
    HelpNavigator helpNavigator;
    LazyAudioFilePlayer audioFilePlayer; // Qt Multimedia loads with the first recording played
    HistoryRepairSweep historyRepairSweep;
    FirstRunProbes firstRunProbes(inserter, sound, desktop, formatting);
    AppSceneServices sceneServices{.controller = &controller,
                                   .clock = &clock,
                                   .defaults = &defaults,
                                   .pasteboard = &pasteboard,
                                   .player = &audioFilePlayer,
                                   .workspace = &workspace,
                                   .regexGuard = &regexGuard,
                                   .historyRepairSweep = &historyRepairSweep,
                                   .pushToTalk = &triggers.pushToTalk,
                                   .modifierKeys = &desktop.modifierKeys(),
                                   .helpNavigator = &helpNavigator,
                                   .onDeviceFormatter = &formatting.onDevice,
                                   .feedback = &feedback,
                                   .firstRunSetupProbes = [&firstRunProbes] { return firstRunProbes(); },
                                   .speechModels = &speechModels,
                                   .keyRing = &keyRing,
                                   .findSpeechGpus = recognition.gpuSearch(app)};
    // The windows, the menu's commands, the update notice and the alerts.
    ProgramViews views({.app = app,
                        .controller = controller,
                        .clock = clock,
                        .icon = label,
                        .scenes = scenes,
                        .sceneServices = sceneServices,
                        .recordingPanel = recordingPanel,
                        .updateAddress = UpdateVersionSource::buildTimeAddress(),
                        .network = sharedNetwork,
                        .urlLauncher = urlLauncher,
                        .feedback = feedback,
                        .contentTransfer = contentTransfer,
                        .workspace = workspace,
                        .desktopSettings = desktop.desktopSettings(),
                        .instance = instance});

    // The resampler is warmed up only for an on-device recogniser with a model to prepare.
    auto warmUpForFirstDictation = [&] {
        sound.warmUp(settings.engineKind() == EngineKind::OnDevice
                     && !recognition.onDeviceModelPath().value_or(QString()).isEmpty());
    };
    formatting.askWhileRecording(controller);
    TrayStart trayStart({clock, label, controller, scenes, instance, warmUpForFirstDictation}, iconShownAtStart);

    const int code = app.exec();
    instance.onCommand = {};
    // The windows go first, while the controller, the models and the
    // services they show are still there.
    scenes.closeAll();
    DiagnosticLog::write(QStringLiteral("終了"));
    return code;
}
