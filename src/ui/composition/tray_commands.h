// SPDX-License-Identifier: MIT
// The tray menu's rows to what carries them out; the same rows in a window
// of their own where no tray shows the icon; and the commands a second start
// or "veskaro --toggle" sends to this copy. Part of the composition root.
#pragma once

class QApplication;

namespace veskaro {

class AppController;
class Clock;
class ContentTransfer;
class DesktopSettings;
class FeedbackCommand;
class SceneRegistry;
class SingleInstance;
class TrayIcon;
class TrayMenuRouter;
class UpdateNotice;
class UpdateVersionSource;
class UrlLauncher;
class Workspace;

// Everything outlives the tray.
struct TrayCommandServices {
    QApplication& app;
    AppController& controller;
    TrayIcon& icon;
    TrayMenuRouter& router;
    SceneRegistry& scenes;
    UpdateNotice& updateNotice;
    UpdateVersionSource& versionSource;
    UrlLauncher& urlLauncher;
    FeedbackCommand& feedback;
    ContentTransfer& contentTransfer;
    Workspace& workspace;
    Clock& clock;
    DesktopSettings& desktopSettings;
    SingleInstance& instance;
};

void connectTrayCommands(const TrayCommandServices& s);

} // namespace veskaro
