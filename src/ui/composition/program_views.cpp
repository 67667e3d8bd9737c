// SPDX-License-Identifier: MIT
#include "ui/composition/program_views.h"

#include <QApplication>

#include "app/controller/app_controller.h"
#include "ui/common/alert_dialog.h"
#include "ui/composition/recording_panel_services.h"
#include "ui/composition/tray_commands.h"

namespace veskaro {

ProgramViews::ProgramViews(const ProgramViewServices& s)
    : updates(s.controller, s.clock, s.updateAddress, s.network), router(s.controller, s.scenes)
{
    registerAppScenes(s.scenes, s.sceneServices);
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
