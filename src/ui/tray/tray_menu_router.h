// SPDX-License-Identifier: MIT
// Carries out the tray menu's commands: opens windows by their identifier,
// changes the settings the menu shows, and calls the controller's commands.
// Commands whose controller operation lives elsewhere are handed on as
// signals for the composition root to connect.
#pragma once

#include <QObject>
#include <QPointer>

#include "app/tray/tray_menu_model.h"

namespace veskaro {

class AppController;
class SceneRegistry;

class TrayMenuRouter final : public QObject {
    Q_OBJECT
public:
    TrayMenuRouter(AppController& controller, SceneRegistry& scenes, QObject* parent = nullptr);

public Q_SLOTS:
    void run(veskaro::TrayCommand command, const QString& argument, bool checked);

Q_SIGNALS:
    void toggleRequested();
    void undoRequested();
    void emojiPaletteRequested();
    void feedbackRequested();
    void updateCheckRequested();
    void updateGuideRequested();
    // The dictionary, snippet and backup import and export commands.
    void transferRequested(veskaro::TrayCommand command);
    void quitRequested();

private:
    QPointer<AppController> m_controller;
    SceneRegistry& m_scenes;
};

} // namespace veskaro
