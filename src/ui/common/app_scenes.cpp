// SPDX-License-Identifier: MIT
#include "ui/common/app_scenes.h"

#include <memory>

#include <QNetworkAccessManager>

#include "app/controller/app_controller.h"
#include "app/dictation/controller_voice_measurement.h"
#include "app/editors/dictionary_editor_model.h"
#include "app/editors/snippet_editor_model.h"
#include "app/help/help_content.h"
#include "app/sync/feedback_command.h"
#include "ui/common/scene_registry.h"
#include "ui/editors/correction_learner_window.h"
#include "ui/editors/custom_mode_editor_window.h"
#include "ui/editors/dictionary_editor_window.h"
#include "ui/editors/snippet_editor_window.h"
#include "ui/file_transcription/file_transcriber_window.h"
#include "ui/first_run_setup/first_run_setup_window.h"
#include "ui/help/help_window.h"
#include "ui/history/history_window.h"
#include "ui/history/stats_window.h"
#include "ui/history/typing_speed_window.h"
#include "ui/settings/push_to_talk_key_capture_view.h"
#include "ui/settings/settings_window.h"

namespace veskaro {

// Registers one builder function per window id; no window is built here, only when its id is
// opened. Each builder gathers the services its window needs from the struct or the controller and
// returns a new window. Scenes whose services are optional are registered only when those are
// present. Changes made in a window reach the controller or its settings through callbacks, and
// some windows listen to their signals in return. Callbacks that could outlast the controller or
// the registry hold a QPointer and do nothing once it is gone.
void registerAppScenes(SceneRegistry& scenes, const AppSceneServices& s)
{
    // These are needed whatever the desktop offers. Q_ASSERT checks them in debug builds only; a
    // null one would otherwise show up here or when a window is built.
    Q_ASSERT(s.controller && s.clock && s.defaults && s.keyRing && s.regexGuard && s.historyRepairSweep);
    AppController& controller = *s.controller;
    Clock& clock = *s.clock;
    UserDefaults& defaults = *s.defaults;
    // The typing-speed test's dictation is an ordinary one run by the controller.
    VoiceMeasurement* voice = new ControllerVoiceMeasurement(controller, &scenes);

    // The builders run long after this function has returned. The references captured with & name
    // the services themselves, which outlive the registry, while the struct `s` may be gone by
    // then, so other builders capture a copy of it.
    scenes.registerScene(QStringLiteral("dictionary-editor"), [&clock, &defaults, &controller, guard = s.regexGuard] {
        return new DictionaryEditorWindow(
            clock, makeUserDictionaryEditorModel(clock, defaults, *guard, controller.userContent()));
    });
    scenes.registerScene(QStringLiteral("snippet-editor"), [&clock, &defaults, &controller] {
        return new SnippetEditorWindow(clock, makeUserSnippetEditorModel(clock, defaults, controller.userContent()));
    });
    scenes.registerScene(QStringLiteral("custom-modes-editor"),
                         [&clock, &controller] { return makeCustomModeEditorWindow(clock, controller); });
    // The learner's network access is made when the window first opens and
    // kept with the registry: a request may outlive the window it came from.
    scenes.registerScene(QStringLiteral("correction-learner"), [&clock, &controller, &defaults, &scenes,
                                                                keyRing = s.keyRing] {
        // The object name is the key to the one manager kept under the registry. The name searched
        // for and the name set below must stay equal, or each new window would add another
        // manager.
        auto* network = scenes.findChild<QNetworkAccessManager*>(QStringLiteral("learnerNetwork"));
        if (!network) {
            network = new QNetworkAccessManager(&scenes);
            network->setObjectName(QStringLiteral("learnerNetwork"));
        }
        return makeCorrectionLearnerWindow(clock, controller, defaults, *network, *keyRing);
    });
    scenes.registerScene(QStringLiteral("history-viewer"), [s, &controller] {
        HistoryModel::Services services;
        services.folder = controller.historyDirectory();
        services.defaults = s.defaults;
        services.clock = s.clock;
        services.pasteboard = s.pasteboard;
        services.player = s.player;
        services.workspace = s.workspace;
        services.recordingsInUse = &controller.recordingsInUse();
        // The same sweep object goes to each history window, which is what lets it keep to one run
        // however often the window is opened.
        services.repairSweep = s.historyRepairSweep;
        services.recognition = &controller.historyRecognition();
        HistoryWindow::Hooks hooks;
        // The window reports its closing through this hook, which may happen during shutdown when
        // the controller is already destroyed.
        QPointer<AppController> owner(&controller);
        hooks.closed = [owner] {
            if (owner)
                owner->historyWindowClosed();
        };
        auto* window = new HistoryWindow(std::move(services), std::move(hooks));
        // The signal below tells only of later changes, so the note in force now is set by hand
        // first.
        window->setCopyNote(controller.historyOpenCopyNote());
        // With the window as context object the connection ends when the window is destroyed, so
        // the function never runs with a dangling `window`.
        QObject::connect(&controller, &AppController::historyOpenCopyNoteChanged, window,
                         [window, &controller] { window->setCopyNote(controller.historyOpenCopyNote()); });
        return window;
    });
    scenes.registerScene(QStringLiteral("file-transcriber"), [s, &controller] {
        return new FileTranscriberWindow(controller.fileTranscriptionFlow(), *s.clock, *s.pasteboard);
    });
    // The capture dereferences both services, so without either of them the scene is not
    // registered at all.
    if (s.pushToTalk && s.modifierKeys) {
        scenes.registerScene(QStringLiteral("ptt-key-capture"), [s, &controller] {
            QPointer<AppController> owner(&controller);
            // The view starts with the stored key. A newly captured key goes only to the settings;
            // their change signal then brings it back to the view, just as it does for a change
            // made elsewhere.
            auto* view = new PushToTalkKeyCaptureView(PushToTalkKeyCapture(*s.pushToTalk, *s.modifierKeys), *s.clock, controller.settings().pushToTalkKey(),
                                                      [owner](PushToTalkKey key) {
                                                          if (owner)
                                                              owner->settings().setPushToTalkKey(key);
                                                      });
            QObject::connect(&controller.settings(), &AppSettings::pushToTalkKeyChanged, view,
                             [view, &controller] { view->setCurrentKey(controller.settings().pushToTalkKey()); });
            return view;
        });
    }
    scenes.registerScene(QStringLiteral("stats-viewer"), [s, &controller] {
        StatsModel::Services services;
        services.defaults = s.defaults;
        services.clock = s.clock;
        services.regexGuard = s.regexGuard;
        QPointer<AppController> owner(&controller);
        // Turns a custom mode's id into its name. The modes are read at each call, so a renamed
        // mode shows its present name; a deleted one gives nothing, and it is up to the window
        // what to show instead.
        return new StatsWindow(std::move(services), [owner](const QString& id) -> std::optional<QString> {
            if (!owner)
                return std::nullopt;
            for (const CustomFormatMode& mode : owner->settings().customModes()) {
                if (mode.id == id)
                    return mode.name;
            }
            return std::nullopt;
        });
    });
    // `voice` was made once during registration, so each window this builder makes shares the same
    // measurement.
    scenes.registerScene(QStringLiteral("typing-speed"), [s, voice] {
        TypingSpeedModel::Services services;
        services.clock = s.clock;
        services.defaults = s.defaults;
        services.voice = voice;
        return new TypingSpeedWindow(std::move(services));
    });
    if (s.firstRunSetupProbes) {
        scenes.registerScene(FirstRunSetupWindow::kWindowId, [s, &controller, &scenes] {
            // Called for each window built, so a reopened checklist starts with new probes instead
            // of results kept from the last one.
            FirstRunSetupProbes probes = s.firstRunSetupProbes();
            // Set after the call, so this replaces whatever speech models the probes function
            // filled in.
            probes.speechModels = s.speechModels;
            auto model = std::make_unique<FirstRunSetupModel>(controller, *s.defaults, *s.clock, std::move(probes));
            return new FirstRunSetupWindow(controller, std::move(model),
                                           [&scenes](const QString& id) { scenes.open(id); });
        });
    }
    // Settings and help both dereference the navigator, so they are registered together or not at
    // all.
    if (s.helpNavigator) {
        scenes.registerScene(SettingsWindow::kWindowId, [s, &controller, &scenes] {
            // The function below stays with the settings window's services and may be called late,
            // hence the guarded pointer to the registry.
            QPointer<SceneRegistry> registry(&scenes);
            SettingsWindowServices services = makeSettingsWindowServices(
                controller, *s.helpNavigator, s.workspace, s.onDeviceFormatter, [registry](const QString& id) {
                    if (registry)
                        registry->open(id);
                });
            // These fields are not among the arguments of makeSettingsWindowServices, so they are
            // filled in before the services are moved into the window.
            services.speechModels = s.speechModels;
            services.keyRing = s.keyRing;
            services.findSpeechGpus = s.findSpeechGpus;
            // Without a feedback command both functions stay as makeSettingsWindowServices left
            // them.
            if (FeedbackCommand* feedback = s.feedback) {
                services.general.sendFeedback = [feedback] { feedback->sendFeedback(); };
                services.general.copyFeedbackText = [feedback] {
                    feedback->copyFeedbackText(FeedbackCommand::WriteIntent::UserAskedToCopy, false);
                };
            }
            return new SettingsWindow(std::move(services));
        });
        scenes.registerScene(QStringLiteral("help"), [navigator = s.helpNavigator] {
            return new HelpWindow(*navigator, HelpContent::desktopSections());
        });
    }
}

} // namespace veskaro
