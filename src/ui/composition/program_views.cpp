// SPDX-License-Identifier: MIT
#include "ui/composition/program_views.h"

#include <QApplication>

#include "app/controller/app_controller.h"
#include "app/speech_models/speech_model_manager.h"
#include "ui/common/alert_dialog.h"
#include "ui/composition/recording_panel_services.h"
#include "ui/composition/tray_commands.h"

namespace veskaro {

ProgramViews::ProgramViews(const ProgramViewServices& s)
    : updates(s.controller, s.clock, s.updateAddress, s.network), router(s.controller, s.scenes)
{
    registerAppScenes(s.scenes, s.sceneServices);
    // A quit in the middle of a recording gives other programs their sound
    // back and tells the sibling the microphone is free.
    QObject::connect(&s.app, &QCoreApplication::aboutToQuit, &s.controller, &AppController::applicationWillTerminate);
    // Back in front: the sync folder looked at again, a lost microphone key taken again.
    QObject::connect(&s.app, &QGuiApplication::applicationStateChanged, &s.controller,
                     [&controller = s.controller](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             controller.startup().applicationDidBecomeActive();
                     });
    // A model installed, removed or chosen: the on-device recogniser prepared
    // for it, and the status saying so.
    if (SpeechModelManager* models = s.sceneServices.speechModels)
        QObject::connect(models, &SpeechModelManager::installedModelsChanged, &s.controller.startup(),
                         &StartupWork::speechModelsChanged);
    connectTrayCommands({s.app, s.controller, s.icon, router, s.scenes, updates.notice, updates.source, s.urlLauncher,
                         s.feedback, s.contentTransfer, s.workspace, s.clock, s.desktopSettings, s.instance});
    // The update check's answer with the recording panel off, and the login
    // item's refusal or pending approval; over the window the user is in.
    QObject::connect(&s.controller, &AppController::alertRequested, &s.controller,
                     [](const QString& message, const QString& informativeText) {
                         AlertDialog::show(message, informativeText, QApplication::activeWindow());
                     });
    QObject::connect(&s.recordingPanel, &RecordingPanelServices::gpuFallbackNotice, &s.controller,
                     [&controller = s.controller](const QString& notice) {
                         controller.showInsertNotice(notice, /*isConfirmation=*/false);
                     });
}

} // namespace veskaro
