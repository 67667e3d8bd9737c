// SPDX-License-Identifier: MIT
// What the user meets of the program over its controller: the windows by
// their identifiers, the tray menu's rows and what carries them out, the
// update notice, the alerts the controller asks for; and what the controller
// follows of the application (its quit, its activation) and of the speech
// models. The program builds it over the real services; the tests build the
// same over the doubles, so that what is connected here is what the program
// connects. Part of the composition root.
#pragma once

#include <functional>

#include <QUrl>

#include "ui/common/app_scenes.h"
#include "ui/composition/update_services.h"
#include "ui/tray/tray_menu_router.h"

class QApplication;
class QNetworkAccessManager;

namespace veskaro {

class AppController;
class Clock;
class ContentTransfer;
class DesktopSettings;
class FeedbackCommand;
class RecordingPanelServices;
class SceneRegistry;
class SingleInstance;
class TrayIcon;
class UrlLauncher;
class Workspace;

// Everything outlives the views.
struct ProgramViewServices {
    QApplication& app;
    AppController& controller;
    Clock& clock;
    TrayIcon& icon;
    SceneRegistry& scenes;
    const AppSceneServices& sceneServices;
    // The panel the controller was handed, and the notices of the services
    // made before the controller.
    RecordingPanelServices& recordingPanel;
    // Where the newest version is read (the build's address; empty: no check).
    QUrl updateAddress;
    std::function<QNetworkAccessManager&()> network;
    UrlLauncher& urlLauncher;
    FeedbackCommand& feedback;
    ContentTransfer& contentTransfer;
    Workspace& workspace;
    DesktopSettings& desktopSettings;
    SingleInstance& instance;
};

class ProgramViews {
public:
    explicit ProgramViews(const ProgramViewServices& s);
    ProgramViews(const ProgramViews&) = delete;
    ProgramViews& operator=(const ProgramViews&) = delete;

    UpdateServices updates;
    TrayMenuRouter router;
};

} // namespace veskaro
