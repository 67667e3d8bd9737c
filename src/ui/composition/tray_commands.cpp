// SPDX-License-Identifier: MIT
#include "ui/composition/tray_commands.h"

#include <QApplication>

#include "app/controller/app_controller.h"
#include "app/sync/content_transfer.h"
#include "app/sync/feedback_command.h"
#include "app/tray/tray_absence.h"
#include "app/update/update_notice.h"
#include "core/platform/desktop_settings.h"
#include "core/platform/single_instance.h"
#include "core/platform/url_launcher.h"
#include "core/shell/diagnostic_log.h"
#include "core/sync/update_version_source.h"
#include "ui/common/scene_registry.h"
#include "ui/sync/content_transfer_dialogs.h"
#include "ui/tray/tray_icon.h"
#include "ui/tray/tray_menu_router.h"
#include "ui/tray/tray_menu_window.h"

namespace veskaro {

// Joins the tray menu's commands to the services that carry them out. The icon and the separate
// menu window both send commandRequested to the router, whose own signals then reach the
// controller, the update notice, the feedback command or the transfer dialogs. State flows the
// other way: the icon is given a function that reads the controller and the update objects, and a
// changed update notice refreshes the icon. Commands from a second start skip the router and call
// the controller directly.
void connectTrayCommands(const TrayCommandServices& s)
{
    // The lambdas below bind to the services these references name, not to `s`, so `s` itself may
    // be a temporary. The services must outlive the connections.
    AppController& controller = s.controller;
    TrayIcon& icon = s.icon;
    TrayMenuRouter& router = s.router;
    QObject::connect(&icon, &TrayIcon::commandRequested, &router, &TrayMenuRouter::run);
    QObject::connect(&router, &TrayMenuRouter::quitRequested, &s.app, &QApplication::quit);
    QObject::connect(&router, &TrayMenuRouter::toggleRequested, &controller.session(), &DictationSession::toggle);
    QObject::connect(&router, &TrayMenuRouter::undoRequested, &controller, &AppController::undoLastInsertion);
    // The palette opens on the tab used last; Esc is taken while it is open.
    QObject::connect(&router, &TrayMenuRouter::emojiPaletteRequested, &controller,
                     [&controller] { controller.openEmojiPalette(std::nullopt); });
    // Nothing is cached here: each call of this function reads the session and the update objects
    // anew, so the menu state is as fresh as the last call.
    icon.follow(controller, QStringLiteral(VESKARO_VERSION),
                [&updateNotice = s.updateNotice, &controller, &versionSource = s.versionSource](TrayMenuState& state) {
                    state.isStartingRecording = controller.session().isStartingRecording();
                    state.updatesConfigured = versionSource.hasAddress();
                    state.availableUpdateVersion = updateNotice.availableUpdateVersion();
                    state.canCheckForUpdates = updateNotice.canCheckForUpdates();
                    state.updateCheckLine = updateNotice.menuLine();
                });
    QObject::connect(&s.updateNotice, &UpdateNotice::changed, &icon, &TrayIcon::refresh);
    QObject::connect(&router, &TrayMenuRouter::updateCheckRequested, &s.updateNotice, &UpdateNotice::startCheck);
    QObject::connect(&router, &TrayMenuRouter::updateGuideRequested, &s.updateNotice,
                     [&updateNotice = s.updateNotice, &urlLauncher = s.urlLauncher] { updateNotice.openGuide(urlLauncher); });
    QObject::connect(&router, &TrayMenuRouter::feedbackRequested, &s.app,
                     [&feedback = s.feedback] { feedback.sendFeedback(); });
    QObject::connect(&router, &TrayMenuRouter::transferRequested, &s.app,
                     [&transfer = s.contentTransfer, &workspace = s.workspace, &clock = s.clock](TrayCommand row) {
                         // A row that stands for no transfer command gives an empty result and
                         // nothing is run.
                         if (const auto command = ContentTransferDialogs::commandFor(row))
                             [[maybe_unused]] auto running =
                                 ContentTransferDialogs::run(*command, transfer, &workspace, clock);
                     });
    QObject::connect(&s.scenes, &SceneRegistry::opened, &icon, [&icon](const QString& id, QWidget* window) {
        DiagnosticLog::write(QStringLiteral("ウィンドウを開く: ") + id);
        icon.addKeyEquivalents(*window);
    });
    // Where no tray shows the icon, the menu's rows in a window of their own.
    s.scenes.registerScene(QStringLiteral("menu"), [&icon, &router, &desktop = s.desktopSettings] {
        auto* window = new TrayMenuWindow(TrayAbsence::menuWindowNotice(desktop.kind()));
        window->follow(icon);
        // The same router as for the icon, so a row does the same thing from either menu.
        QObject::connect(window, &TrayMenuWindow::commandRequested, &router, &TrayMenuRouter::run);
        return window;
    });
    // One handler, not a signal: setting it replaces an earlier one. What is not Toggle is taken
    // as a cancel, so a new command value needs a branch of its own here.
    s.instance.onCommand = [&controller](SingleInstance::Command command) {
        if (command == SingleInstance::Command::Toggle) {
            DiagnosticLog::write(QStringLiteral("コマンドラインからの開始/停止 (--toggle)"));
            controller.session().toggle();
        } else {
            DiagnosticLog::write(QStringLiteral("コマンドラインからの取り消し (--cancel)"));
            controller.escapePressed();
        }
    };
}

} // namespace veskaro
