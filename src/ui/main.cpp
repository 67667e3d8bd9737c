// SPDX-License-Identifier: MIT
// The composition root: builds the real services and starts into the tray.
#include <cstdio>

#include <QApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtConcurrent>

#include "app/app_controller.h"
#include "app/cloud_sync_manager.h"
#include "app/content_transfer.h"
#include "app/feedback_command.h"
#include "app/history_repair_sweep.h"
#include "app/update_notice.h"
#include "core/audio/audio_input_devices.h"
#include "core/audio/audio_recorder.h"
#include "core/audio/feedback_sounds.h"
#include "core/audio/mic_session_bridge.h"
#include "core/audio/system_audio_muter.h"
#include "core/audio/wireless_output_monitor.h"
#include "core/formatting/claude_formatter.h"
#include "core/formatting/claude_models.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/formatting/on_device_formatter.h"
#include "core/formatting/screen_context_reader.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "core/kit/engine_raw_values.h"
#include "core/recognition/eleven_labs_engine.h"
#include "core/recognition/on_device_speech_engine.h"
#include "core/recognition/on_device_transcription_engine.h"
#include "core/recognition/speech_model_catalogue.h"
#include "core/recognition/speech_model_folder.h"
#include "app/help_navigator.h"
#include "core/dictionary/regex_guard.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "core/sync/sync_device_identity.h"
#include "core/sync/update_version_source.h"
#include "core/insertion/text_inserter.h"
#include "core/triggers/hotkey_manager.h"
#include "core/triggers/mic_key_tap.h"
#include "core/triggers/push_to_talk_detector.h"
#include "platform/linux/x11_compositing.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/atspi_workspace.h"
#include "platform/linux/display_session.h"
#include "platform/linux/wayland_keyboard_output.h"
#include "platform/linux/wlr_data_control_pasteboard.h"
#include "platform/linux/dbus_single_instance.h"
#include "platform/linux/desktop_portal_layers.h"
#include "platform/linux/portal_global_hot_keys.h"
#include "platform/linux/portal_global_shortcuts.h"
#include "platform/linux/portal_keyboard_output.h"
#include "platform/linux/portal_modifier_keys.h"
#include "platform/linux/lazy_audio_file_player.h"
#include "platform/linux/dbus_distributed_notifications.h"
#include "platform/linux/dbus_session_signals.h"
#include "platform/linux/ffmpeg_module.h"
#include "platform/linux/folder_cloud_key_value_store.h"
#include "platform/linux/json_file_user_defaults.h"
#include "platform/linux/local_server_language_model.h"
#include "platform/linux/pulse_audio_input.h"
#include "platform/linux/pulse_sounds.h"
#include "platform/linux/pulse_system_audio_output.h"
#include "platform/linux/qt_pasteboard.h"
#include "platform/linux/lazy_secret_store.h"
#include "platform/linux/termination_signals.h"
#include "platform/linux/whisper_model.h"
#include "platform/linux/whisper_on_device_speech.h"
#include "platform/linux/x11_global_hot_keys.h"
#include "platform/linux/x11_keyboard_output.h"
#include "platform/linux/x11_workspace.h"
#include "platform/linux/xdg_url_launcher.h"
#include "platform/linux/x11_key_event_tap.h"
#include "platform/linux/x11_modifier_keys.h"
#include "platform/linux/x11_screen_wake.h"
#include "platform/linux/xdg_autostart_login_item.h"
#include "ui/command_line.h"
#include "ui/running_copy_command.h"
#include "ui/qt_translations.h"
#include "ui/window_shape.h"
#include "ui/content_transfer_dialogs.h"
#include "ui/feedback_dialogs.h"
#include "app/emoji_palette_panel_controller.h"
#include "app/first_run_setup_model.h"
#include "app/toggle_shortcut_guide.h"
#include "app/speech_model_manager.h"
#include "app/settings_keys.h"
#include "platform/linux/dbus_key_ring_status.h"
#include "platform/linux/xdg_desktop_settings.h"
#include "ui/emoji_palette_panel_view.h"
#include "ui/tray_icon.h"
#include "ui/app_scenes.h"
#include "ui/file_transcription_dialogs.h"
#include "ui/scene_registry.h"
#include "ui/tray_menu_router.h"
#include "ui/menu_window.h"
#include "app/tray_absence.h"
#include "ui/waveform_panel_view.h"

int main(int argc, char** argv)
{
    // Answered before anything touches the display or the session bus.
    if (const auto answer = veskaro::commandLineAnswer(argc, argv, VESKARO_VERSION)) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    // A desktop's own shortcut starts or stops the running copy's dictation:
    // the session bus is all that is needed, no display.
    if (const auto command = veskaro::runningCopyCommand(argc, argv)) {
        QCoreApplication app(argc, argv);
        veskaro::DBusSingleInstance running(QStringLiteral("jp.orvendel.veskaro"));
        return veskaro::handOverToRunningCopy(running, *command, stderr);
    }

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
    QApplication::setDesktopFileName(QStringLiteral("veskaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    using namespace veskaro;
    installQtJapaneseTranslations(app);
    quitOnTerminationSignals(app);
    AppDataDirectory::ensure(AppDataDirectory::path());

    // One copy per session: a second start shows the running copy's menu and
    // ends before it touches the tray, the hot keys or the microphone.
    DBusSingleInstance instance(QStringLiteral("jp.orvendel.veskaro"));
    if (instance.claim() == SingleInstance::Claim::AlreadyRunning) {
        const bool raised = instance.raiseRunning();
        DiagnosticLog::write(raised ? QStringLiteral("二重起動: 起動中の Veskaro のメニューを開いて終了します")
                                    : QStringLiteral("二重起動: 起動中の Veskaro が応答しないため終了します"));
        return raised ? 0 : 1;
    }
    DiagnosticLog::write(QStringLiteral("起動: Veskaro %1").arg(QStringLiteral(VESKARO_VERSION)));

    // The icon is the sign that the program has started: it goes up before
    // the services are made, with the hourglass until it follows the
    // controller below, and the tray host embeds it while they are built.
    // The keys are grabbed some tens of milliseconds later, before anyone
    // could have pressed them; a click on the icon before then finds its
    // menu still empty.
    TrayIcon label;
    const bool iconShownAtStart = label.show();

    // Sound muted for a recording of a run that ended without giving it back
    // (a crash, a kill) comes back now. Without such a note the sound server
    // is not even asked.
    // The one connection to the sound server that every PulseAudio layer shares.
    const PulseServer pulseServer;
    PulseSystemAudioOutput audioOutput(pulseServer);
    SystemAudioMuter::restoreLeftover(audioOutput);
    SystemAudioMuter audioMuter(audioOutput);

    // The key ring's libraries load with the first secret asked for.
    LazySecretStore secretStore;
    KeyRing keyRing(&secretStore);
    JsonFileUserDefaults defaults;

    // GNOME and KDE under Wayland: hot keys, the push-to-talk hold and the
    // synthetic keys go through the desktop portal, which asks the user once.
    std::unique_ptr<DesktopPortalLayers> portalLayers;
    if (DesktopPortalLayers::suitThisSession(XdgDesktopSettings::kindOf(qEnvironmentVariable("XDG_CURRENT_DESKTOP")))) {
        DiagnosticLog::write(QStringLiteral("Wayland: キーはデスクトップのポータルを通します"));
        portalLayers = std::make_unique<DesktopPortalLayers>(defaults);
        QObject::connect(&portalLayers->shortcuts(), &PortalGlobalShortcuts::stateChanged, &app, [&portalLayers] {
            if (const QString text = portalLayers->shortcuts().statusText(); !text.isEmpty())
                DiagnosticLog::write(text);
        });
        QObject::connect(&portalLayers->keyboardOutput(), &PortalKeyboardOutput::stateChanged, &app, [&portalLayers] {
            if (const QString text = portalLayers->keyboardOutput().statusText(); !text.isEmpty())
                DiagnosticLog::write(text);
        });
        portalLayers->start();
    }

    // The services.
    PulseAudioInput audioInput(pulseServer);
    AudioRecorder recorder(audioInput, clock);
    AudioInputDevices inputDevices(audioInput);
    // Made once the icon is up: its first read loads libpulse and connects.
    std::unique_ptr<WirelessOutputMonitor> wirelessOutput;
    DBusDistributedNotifications notifications(QStringLiteral("jp.orvendel.veskaro"));
    MicSessionBridge micBridge(notifications, clock);
    X11GlobalHotKeys x11HotKeys;
    GlobalHotKeys& globalHotKeys = portalLayers ? static_cast<GlobalHotKeys&>(portalLayers->hotKeys()) : x11HotKeys;
    HotkeyManager hotkeys(globalHotKeys);
    X11KeyEventTap keyEventTap;
    MicKeyTap micKeyTap(keyEventTap, clock);
    X11ModifierKeys x11ModifierKeys;
    ModifierKeys& modifierKeys = portalLayers ? static_cast<ModifierKeys&>(portalLayers->modifierKeys()) : x11ModifierKeys;
    DBusSessionSignals sessionSignals;
    X11ScreenWake screenWake(clock);
    QObject::connect(&screenWake, &X11ScreenWake::screensWoke, &sessionSignals, &DBusSessionSignals::screensWoke);
    PushToTalkDetector pushToTalk(clock, PushToTalkDetector::SystemHooks{&modifierKeys, &sessionSignals, {}});
    // The panel's window is made on its first show.
    WaveformPanelController waveformPanel(clock, [](WaveformPanelModel& model) {
        return std::make_unique<WaveformPanelView>(model, x11CompositingManagerRunning);
    });
    // The program's own windows stay on X11 (XWayland under Wayland); keys,
    // the clipboard and the application in front go through what this
    // desktop offers.
    const DisplaySession::Kind desktop = DisplaySession::detect();
    std::unique_ptr<WaylandKeyboardOutput> waylandKeys;
    std::unique_ptr<WlrDataControlPasteboard> waylandClipboard;
    DisplaySession::Offers offers;
    offers.portal = portalLayers != nullptr;
    if (const auto socket = DisplaySession::waylandSocket()) {
        waylandKeys = std::make_unique<WaylandKeyboardOutput>(socket->toLocal8Bit());
        offers.virtualKeyboard = waylandKeys->isAvailable();
        waylandClipboard = std::make_unique<WlrDataControlPasteboard>(socket->toLocal8Bit());
        offers.dataControl = waylandClipboard->isAvailable();
    }
    const DisplaySession::Layers layers = DisplaySession::choose(desktop, offers);
    DiagnosticLog::write(DisplaySession::describe(desktop, layers));
    if (const QString missing = DisplaySession::missingText(desktop, layers); !missing.isEmpty())
        DiagnosticLog::write(missing);
    if (layers.keys != DisplaySession::KeyOutput::VirtualKeyboard)
        waylandKeys.reset();
    if (layers.clipboard != DisplaySession::Clipboard::DataControl)
        waylandClipboard.reset();
    QtPasteboard qtPasteboard;
    Pasteboard& pasteboard = waylandClipboard ? static_cast<Pasteboard&>(*waylandClipboard) : qtPasteboard;
    // Where the desktop offers no key output of ours, XTest still reaches
    // the programs that run on XWayland.
    X11KeyboardOutput x11Keys;
    KeyboardOutput& keyboardOutput = portalLayers ? static_cast<KeyboardOutput&>(portalLayers->keyboardOutput())
                                     : waylandKeys ? static_cast<KeyboardOutput&>(*waylandKeys)
                                                   : x11Keys;
    X11Workspace x11Workspace;
    AtspiWorkspace atspiWorkspace(accessibility, x11Workspace);
    Workspace& workspace = desktop == DisplaySession::Kind::X11 ? static_cast<Workspace&>(x11Workspace) : atspiWorkspace;
    TextInserter inserter(TextInserter::Services{&accessibility, &pasteboard, &keyboardOutput, &workspace, &clock},
                          [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); });
    PulseSounds sounds(pulseServer);
    FeedbackSounds feedbackSounds(sounds, 0.5f);
    XdgAutostartLoginItem loginItem(QCoreApplication::applicationFilePath());
    // An entry left by a checkout that moved, or by a build before the
    // program was installed, starts this program again.
    if (const auto refreshed = loginItem.refreshProgram(); !refreshed)
        DiagnosticLog::write(refreshed.error().message);
    else if (*refreshed == XdgAutostartLoginItem::Refresh::Rewritten)
        DiagnosticLog::write(QStringLiteral("自動起動の設定をこのプログラムに向け直しました"));
    // FFmpeg itself is loaded when a file is first decoded or converted.
    LazySwrAudioConverterFactory converters;
    LazyFfmpegAudioFileDecoder decoder;
    // whisper.cpp with the model the user chose; nothing of it is loaded
    // before the on-device engine is first prepared.
    auto onDeviceModelPath = [&defaults] {
        return SpeechModelFolder::chosenModelPath(
            SpeechModelFolder::path(), defaults.stringValue(QString(SpeechModelFolder::kModelSettingKey)).value_or(QString()),
            SpeechModelCatalogue::preference());
    };
    WhisperOnDeviceSpeech onDeviceSpeech(
        WhisperOnDeviceSpeech::Settings{
            .modelPath = onDeviceModelPath,
            .folderProblem = [] { return SpeechModelFolder::access(SpeechModelFolder::path()).problem(); },
            .threads = [&defaults] { return int(defaults.intValue(QStringLiteral("onDeviceSpeech.threads")).value_or(0)); },
            // Not in the settings window: the end-to-end tests cap decoding so
            // that a generated model (random weights) ends its text.
            .maxTokens = int(defaults.intValue(QStringLiteral("onDeviceSpeech.maxTokens")).value_or(0)),
            .liveIntervalSeconds = 1.0},
        decoder, converters);
    OnDeviceSpeechEngine engine(QStringLiteral("ja-JP"), onDeviceSpeech, converters);
    OnDeviceTranscriptionEngine onDeviceFileEngine(QStringLiteral("ja-JP"), onDeviceSpeech, converters);
    // The user's model server on this computer; asked as soon as the icon is
    // up, so that the first dictation already knows whether it answers.
    LocalServerLanguageModel languageModel(defaults, clock);
    OnDeviceFormatter onDeviceFormatter(languageModel);
    // The one place the stores announce changes and imports of user content;
    // every store, importer and listener is handed it.
    UserContentNotifications userContent;
    CustomFormatModeStore customModeStore(CustomFormatModeStore::defaultFilePath(), clock, userContent);
    // The cloud clients take their base addresses from the settings; whether
    // a key may be sent there is still decided per request.
    const QUrl claudeEndpoint = ClaudeModels::endpointFor(ClaudeModels::baseAddress(defaults));
    UnavailableClaudeModels unavailableClaudeModels;
    ClaudeFormatter claudeFormatter(ClaudeFormatter::kDefaultModel, ClaudeFormatter::kDefaultTimeout, clock, keyRing,
                                    claudeEndpoint, /*network=*/nullptr, &unavailableClaudeModels);
    ElevenLabsEngine elevenLabs(QStringLiteral("scribe_v2"), QStringLiteral("ja"), ScribeAudioPayload::Compression::Flac,
                                ElevenLabsServices{ElevenLabsEngine::baseAddress(defaults), &clock, &decoder, &converters,
                                                   /*freeSpace=*/{}, &keyRing});

    // The user's content shared through the folder they chose, which their
    // own sync engine replicates; no folder, no sync.
    CloudSyncManager cloudSync(defaults, clock, userContent,
                               SyncDeviceIdentity::resolve(SyncDeviceIdentity::machineIDPaths(), defaults),
                               [&clock](const QString& folder) -> std::unique_ptr<CloudKeyValueStore> {
                                   return std::make_unique<FolderCloudKeyValueStore>(folder, clock);
                               });

    ControllerServices services;
    services.cloudSync = &cloudSync;
    services.defaults = &defaults;
    services.clock = &clock;
    services.userContent = &userContent;
    services.regexGuard = &regexGuard;
    services.loginItem = &loginItem;
    services.recorder = &recorder;
    services.inputDevices = &inputDevices;
    services.audioMuter = &audioMuter;
    services.micBridge = &micBridge;
    services.feedbackSounds = &feedbackSounds;
    services.hotkey = &hotkeys;
    services.waveformPanel = &waveformPanel;
    services.inserter = &inserter;
    services.pasteboard = &pasteboard;
    services.micKeyTap = &micKeyTap;
    services.pushToTalk = &pushToTalk;
    services.outputIsWireless = [&wirelessOutput] { return wirelessOutput && wirelessOutput->isWireless(); };
    services.audioFileDecoder = &decoder;
    services.onDeviceFileEngine = &onDeviceFileEngine;
    // The flow is made on first use, after the windows' registry exists; its
    // panels belong to the file-transcriber window.
    SceneRegistry* sceneRegistry = nullptr;
    services.fileTranscriptionWindowSide = [&sceneRegistry](FileTranscriptionServices& flow) {
        FileTranscriptionDialogs::install(flow, [&sceneRegistry]() -> QWidget* {
            return sceneRegistry ? sceneRegistry->window(QStringLiteral("file-transcriber")) : nullptr;
        });
    };
    services.engine = &engine;
    services.elevenLabs = &elevenLabs;
    services.claudeFormatter = &claudeFormatter;
    services.claudeEndpoint = claudeEndpoint;
    services.onDeviceFormatter = &onDeviceFormatter;
    services.customModeStore = &customModeStore;
    services.onDeviceFormatterAvailable = [&onDeviceFormatter] { return onDeviceFormatter.isAvailable(); };
    services.onDeviceFormatterUnavailableText = [&onDeviceFormatter] { return onDeviceFormatter.availabilityMessage(); };
    services.keyRing = &keyRing;
    services.claudeKeyPresent = [&claudeFormatter] { return claudeFormatter.isAvailable(); };
    services.elevenLabsKeyPresent = [&elevenLabs] { return elevenLabs.isAvailable(); };
    // The dictation session: the front application, and the Accessibility
    // reads of a start, which may block and so run off the main thread.
    services.workspace = &workspace;
    ScreenContextReader screenReader(ScreenContextReader::Services{&accessibility, &workspace, {}, {}});
    services.readScreenContext = [&screenReader] { return QtConcurrent::run([&screenReader] { return screenReader.capture(); }); };
    services.readSecureField = [&screenReader] {
        return QtConcurrent::run([&screenReader] { return screenReader.focusedElementIsSecureField(); });
    };
    services.prepareCloudUpload = [] { loadFfmpegModule(); };
    // The emoji palette, and whether the setup window opens by itself. The
    // palette's picks go to the inserter; its closing re-evaluates the Esc key.
    AppController* paletteOwner = nullptr;
    EmojiPalettePanelController emojiPalette(
        EmojiPalettePanelModel::Recents::userDefaults(defaults),
        [](EmojiPalettePanelModel& model) {
            return std::make_unique<EmojiPalettePanelView>(model, x11CompositingManagerRunning);
        },
        [&paletteOwner](const QString& emoji) {
            if (paletteOwner)
                paletteOwner->insertFromEmojiPalette(emoji);
        },
        [&paletteOwner] {
            if (paletteOwner)
                paletteOwner->syncCancelKey();
        });
    services.emojiPalette = &emojiPalette;
    auto microphoneCheck = [&audioInput](const QString& chosenUid) {
        return MicrophoneCheck::of(audioInput.devices(), audioInput.defaultDeviceUid(), chosenUid);
    };
    services.decideFirstRunSetup = [&defaults, &inserter, microphoneCheck] {
        return FirstRunSetupPresenter::decideFromSystem(
            {&defaults, [&inserter] { return inserter.ensureAccessibilityPermission(/*prompt=*/false); },
             [&defaults, microphoneCheck] {
                 return microphoneCheck(defaults.stringValue(SettingsKeys::microphoneUID).value_or(QString()))
                     .permission();
             }});
    };
    AppController controller(std::move(services));
    paletteOwner = &controller;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &AppController::applicationWillTerminate);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &controller, [&controller](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            controller.startup().applicationDidBecomeActive();
    });

    // The commands of the menu's and the settings' rows: import and export,
    // feedback (the settings' copy button: feedback.copyFeedbackText(...)) and
    // the update check.
    ContentTransfer contentTransfer(defaults, clock, userContent);
    XdgUrlLauncher urlLauncher;
    FeedbackDialogs feedbackDialogs;
    FeedbackCommand feedback(
        [&] {
            return FeedbackCommand::environment(
                controller, {FeedbackCommand::buildTimeSupportEmail(), QStringLiteral(VESKARO_VERSION),
                             inserter.ensureAccessibilityPermission(/*prompt=*/false), onDeviceFormatter.isAvailable(),
                             claudeFormatter.isAvailable(),
                             FeedbackReport::localModelSummary(
                                 onDeviceFormatter.isAvailable(),
                                 !languageModel.serverState().kind ? QString()
                                 : *languageModel.serverState().kind == OnDeviceLanguageModel::ServerKind::Ollama
                                     ? QStringLiteral("Ollama")
                                     : QStringLiteral("OpenAI 互換"))});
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
        .settings = &controller.settings(),
        .loadTest = [](const QString& path) -> std::optional<QString> {
            const auto loaded = WhisperModel::load(path);
            if (!loaded)
                return loaded.error().description();
            return std::nullopt;
        }});
    QObject::connect(&speechModels, &SpeechModelManager::installedModelsChanged, &controller.startup(),
                     &StartupWork::speechModelsChanged);
    UpdateVersionSource versionSource(UpdateVersionSource::buildTimeAddress(), sharedNetwork, clock);
    UpdateNotice updateNotice(controller, clock,
                              UpdateNotice::Source{[&versionSource] {
                                                       return UpdateCheck::SourceState{
                                                           versionSource.newestVersion(),
                                                           versionSource.newestVersionCheckedAt(),
                                                           versionSource.isBusy(), versionSource.requestRejected()};
                                                   },
                                                   [&versionSource] { return versionSource.mayCheck(); },
                                                   [&versionSource] { versionSource.refreshNow(); }},
                              QStringLiteral(VESKARO_VERSION));
    QObject::connect(&versionSource, &UpdateVersionSource::changed, &updateNotice, &UpdateNotice::sourceChanged);

    // The tray menu and the windows it opens by their identifiers.
    SceneRegistry scenes;
    sceneRegistry = &scenes;
    // A focus taken in a window of this program is seen only once the
    // registration is complete (the setup window's try field).
    scenes.setBeforeShow([&accessibility] { accessibility.start(); });
    HelpNavigator helpNavigator;
    LazyAudioFilePlayer audioFilePlayer; // Qt Multimedia loads with the first recording played
    HistoryRepairSweep historyRepairSweep;
    AppSceneServices sceneServices;
    sceneServices.controller = &controller;
    sceneServices.clock = &clock;
    sceneServices.regexGuard = &regexGuard;
    sceneServices.defaults = &defaults;
    sceneServices.pasteboard = &pasteboard;
    sceneServices.player = &audioFilePlayer;
    sceneServices.workspace = &workspace;
    sceneServices.recorder = &recorder;
    sceneServices.historyRepairSweep = &historyRepairSweep;
    sceneServices.pushToTalk = &pushToTalk;
    sceneServices.modifierKeys = &modifierKeys;
    sceneServices.helpNavigator = &helpNavigator;
    sceneServices.keyRing = &keyRing;
    sceneServices.onDeviceFormatter = &onDeviceFormatter;
    sceneServices.feedback = &feedback;
    sceneServices.speechModels = &speechModels;
    DBusKeyRingStatus keyRingStatus;
    XdgDesktopSettings desktopSettings;
    sceneServices.firstRunSetupProbes = [&inserter, microphoneCheck, &keyRingStatus, &desktopSettings, &portalLayers, desktop,
                                         layers, &languageModel, &claudeFormatter] {
        FirstRunSetupProbes probes;
        probes.localModel = &languageModel;
        probes.claudeKeyPresent = [&claudeFormatter] { return claudeFormatter.isAvailable(); };
        probes.accessibilityEnabled = [&inserter] { return inserter.ensureAccessibilityPermission(/*prompt=*/false); };
        probes.enableAccessibility = [&inserter] {
            [[maybe_unused]] const bool on = inserter.ensureAccessibilityPermission(/*prompt=*/true);
        };
        probes.microphone = microphoneCheck;
        probes.keyRing = [&keyRingStatus] { return keyRingStatus.state(); };
        probes.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
        probes.x11Session = [] {
            return QGuiApplication::platformName() == QLatin1String("xcb")
                && qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland");
        };
        probes.sessionAdvice = [advice = DisplaySession::checklistAdvice(desktop, layers)] { return advice; };
        probes.desktop = &desktopSettings;
        if (portalLayers) {
            probes.waylandKeysProblem = [&portalLayers] { return portalLayers->statusText(); };
            probes.toggleShortcutGuide = [&portalLayers] {
                const auto state = portalLayers->shortcuts().state();
                if (state == PortalGlobalShortcuts::State::Bound || state == PortalGlobalShortcuts::State::Starting)
                    return QString();
                // The desktop runs the command by name when it is installed.
                const QString self = QCoreApplication::applicationFilePath();
                const bool onPath = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("veskaro"))).canonicalFilePath()
                                    == QFileInfo(self).canonicalFilePath();
                return toggleShortcutGuide(shortcutDesktopOf(qEnvironmentVariable("XDG_CURRENT_DESKTOP")),
                                           onPath ? QStringLiteral("veskaro") : self);
            };
        }
        return probes;
    };
    registerAppScenes(scenes, sceneServices);
    TrayMenuRouter menuCommands(controller, scenes);
    QObject::connect(&label, &TrayIcon::commandRequested, &menuCommands, &TrayMenuRouter::run);
    QObject::connect(&menuCommands, &TrayMenuRouter::quitRequested, &app, &QApplication::quit);
    QObject::connect(&menuCommands, &TrayMenuRouter::toggleRequested, &controller.session(), &DictationSession::toggle);
    QObject::connect(&menuCommands, &TrayMenuRouter::undoRequested, &controller, &AppController::undoLastInsertion);
    // The palette opens on the tab used last; Esc is taken while it is open.
    QObject::connect(&menuCommands, &TrayMenuRouter::emojiPaletteRequested, &controller,
                     [&controller] { controller.openEmojiPalette(std::nullopt); });
    label.follow(controller, QStringLiteral(VESKARO_VERSION), [&updateNotice, &controller, &versionSource](TrayMenuState& state) {
        state.isStartingRecording = controller.session().isStartingRecording();
        state.updatesConfigured = versionSource.hasAddress();
        state.availableUpdateVersion = updateNotice.availableUpdateVersion();
        state.canCheckForUpdates = updateNotice.canCheckForUpdates();
        state.updateCheckLine = updateNotice.menuLine();
    });
    QObject::connect(&updateNotice, &UpdateNotice::changed, &label, &TrayIcon::refresh);
    QObject::connect(&menuCommands, &TrayMenuRouter::updateCheckRequested, &updateNotice, &UpdateNotice::startCheck);
    QObject::connect(&menuCommands, &TrayMenuRouter::updateGuideRequested, &app, [&urlLauncher] {
        if (const auto guide = UpdateNotice::guideAddress())
            urlLauncher.open(*guide);
    });
    QObject::connect(&menuCommands, &TrayMenuRouter::feedbackRequested, &app, [&feedback] { feedback.sendFeedback(); });
    QObject::connect(&menuCommands, &TrayMenuRouter::transferRequested, &app,
                     [&contentTransfer, &workspace, &clock](TrayCommand row) {
                         if (const auto command = ContentTransferDialogs::commandFor(row))
                             [[maybe_unused]] auto running =
                                 ContentTransferDialogs::run(*command, contentTransfer, &workspace, clock);
                     });
    QObject::connect(&scenes, &SceneRegistry::opened, &label, [&label](const QString& id, QWidget* window) {
        DiagnosticLog::write(QStringLiteral("ウィンドウを開く: ") + id);
        label.addKeyEquivalents(*window);
    });
    // Where no tray shows the icon, the menu's rows in a window of their own.
    scenes.registerScene(QStringLiteral("menu"), [&label, &menuCommands, &desktopSettings] {
        auto* window = new MenuWindow(TrayAbsence::menuWindowNotice(desktopSettings.kind()));
        window->setRows(label.rows());
        QObject::connect(&label, &TrayIcon::rowsChanged, window, [window, &label] { window->setRows(label.rows()); });
        QObject::connect(window, &MenuWindow::commandRequested, &menuCommands, &TrayMenuRouter::run);
        return window;
    });
    instance.onCommand = [&controller](SingleInstance::Command command) {
        if (command == SingleInstance::Command::Toggle) {
            DiagnosticLog::write(QStringLiteral("コマンドラインからの開始/停止 (--toggle)"));
            controller.session().toggle();
        } else {
            DiagnosticLog::write(QStringLiteral("コマンドラインからの取り消し (--cancel)"));
            controller.escapePressed();
        }
    };

    // What a first dictation needs and the icon does not: the sound server's
    // connection (with the output route it reports) and, when the on-device
    // recogniser has a model to prepare, the resampler its live session
    // converts the microphone with.
    // Loaded on threads of their own a moment after the icon is shown, so
    // that neither the start nor the first press waits: the tray host embeds
    // the icon some time after it is asked to (a few hundred ms on a busy
    // machine), and a dlopen beside its first paint would slow that down.
    constexpr int kWarmUpDelayMs = 500;
    auto warmUpForFirstDictation = [&] {
        if (wirelessOutput)
            return;
        const bool onDevice = defaults.stringValue(SettingsKeys::engineKind) != kElevenLabsEngineRawValue;
        const bool converts = onDevice && !onDeviceModelPath().value_or(QString()).isEmpty();
        // One after the other: FFmpeg's hundred libraries hold the loader's
        // lock while they load, and libpulse must not wait behind them.
        QThreadPool::globalInstance()->start([converts, pulseServer] {
            pulseServer.connectNow();
            if (converts)
                loadFfmpegModule();
        });
        wirelessOutput = std::make_unique<WirelessOutputMonitor>(audioOutput);
    };
    // Whether the local model server answers is asked once a recording runs
    // (its microphone open), when the answer is stale: a loopback request is
    // back long before the speech ends, and an idle program keeps no network
    // stack for it.
    QObject::connect(&controller, &AppController::statusChanged, &app, [&controller, &languageModel] {
        const AppSettings& settings = controller.settings();
        if (controller.status().kind == AppController::Status::Kind::Recording && settings.formatterEnabled()
            && settings.formatterEngine() == FormatterEngineKind::OnDevice)
            [[maybe_unused]] const auto known = languageModel.unavailability();
    });
    // Tray hosts often start after the programs of a session: without one
    // at the start, the program waits a moment for one, then shows itself in
    // a window (the first-run checklist when due, else the menu's rows). The
    // first-run window otherwise opens once the icon is in place.
    auto openFirstRunSetupIfDue = [&controller, &scenes] {
        return TrayIcon::openFirstRunSetupIfDue(controller.setupPresenter(),
                                                [&scenes] { scenes.open(QStringLiteral("first-run-setup")); });
    };
    TrayAbsence trayAbsence(
        clock, TrayAbsence::Actions{
                   .showIcon = [&label] { return label.show(); },
                   .iconShown =
                       [&] {
                           DiagnosticLog::write(QStringLiteral("トレイにアイコンを表示しました"));
                           QTimer::singleShot(kWarmUpDelayMs, &app, warmUpForFirstDictation);
                           openFirstRunSetupIfDue();
                       },
                   .openFirstRunSetupIfDue =
                       [&openFirstRunSetupIfDue] {
                           DiagnosticLog::write(QStringLiteral("トレイが見つからないため、ウィンドウを開きます"));
                           return openFirstRunSetupIfDue();
                       },
                   .openMenuWindow = [&scenes] { scenes.open(QStringLiteral("menu")); },
                   .popUpTrayMenu = [&label] { label.popupMenu(); },
               });
    instance.onRaiseRequested = [&trayAbsence] {
        DiagnosticLog::write(QStringLiteral("二重起動の知らせ: メニューを開きます"));
        trayAbsence.raiseRequested();
    };
    trayAbsence.start(iconShownAtStart);
    if (!trayAbsence.iconShown()) {
        DiagnosticLog::write(QStringLiteral("トレイが見つかりません。トレイが使えるようになるまで待ちます"));
        // Dictations start from the hot keys without an icon too.
        QTimer::singleShot(kWarmUpDelayMs, &app, warmUpForFirstDictation);
    }

    const int code = app.exec();
    instance.onRaiseRequested = {};
    instance.onCommand = {};
    sceneRegistry = nullptr;
    DiagnosticLog::write(QStringLiteral("終了"));
    return code;
}
