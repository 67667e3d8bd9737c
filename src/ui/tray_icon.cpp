// SPDX-License-Identifier: MIT
#include "ui/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/app_controller.h"
#include "ui/status_symbol_icon.h"

namespace veskaro {

// Keeps a tray icon and its context menu in step with the controller. follow() copies the
// controller's status and privacy mode into the menu, repeats that on its change signals, and
// sends the user's privacy choice back. The tray does not own the menu it is given; the members'
// order destroys the tray first.
TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), m_menu(std::make_unique<QMenu>()), m_tray(std::make_unique<QSystemTrayIcon>())
{
    m_statusLine = m_menu->addAction(QString());
    m_statusLine->setEnabled(false);
    m_menu->addSeparator();
    m_privacyMode = m_menu->addAction(QStringLiteral("プライバシーモード"));
    m_privacyMode->setCheckable(true);
    // triggered comes from the user's click and not from setChecked(), so setPrivacyMode() does
    // not send the controller's own value back to it.
    connect(m_privacyMode, &QAction::triggered, this, &TrayIcon::privacyModeToggled);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("Veskaro を終了"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    m_tray->setContextMenu(m_menu.get());
    // A left click opens the same menu, as a menu-bar extra does.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    setSymbolName(QStringLiteral("hourglass"));
}

// Defined here because the unique_ptr members need the complete QMenu and QSystemTrayIcon types,
// which the header only declares.
TrayIcon::~TrayIcon() = default;

bool TrayIcon::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_tray->show();
    return true;
}

void TrayIcon::setSymbolName(const QString& symbolName)
{
    if (symbolName == m_symbolName)
        return;
    m_symbolName = symbolName;
    m_tray->setIcon(statusSymbolIcon(symbolName));
}

void TrayIcon::setStatusLine(const QString& text)
{
    m_statusLine->setText(text);
}

void TrayIcon::setPrivacyMode(bool on)
{
    m_privacyMode->setChecked(on);
}

void TrayIcon::follow(AppController& controller)
{
    auto showStatus = [this, &controller] {
        setSymbolName(controller.symbolName());
        setStatusLine(controller.statusLine());
        setToolTip(QStringLiteral("Veskaro — ") + controller.statusLine());
    };
    // The signal reports later changes only, so the present status is shown once by hand.
    showStatus();
    connect(&controller, &AppController::statusTextChanged, this, showStatus);
    setPrivacyMode(controller.fullyOnDevice());
    // With `this` as context the connection ends when either object is destroyed, so the captured
    // reference is not used after the controller is gone.
    connect(&controller, &AppController::fullyOnDeviceChanged, this,
            [this, &controller] { setPrivacyMode(controller.fullyOnDevice()); });
    connect(this, &TrayIcon::privacyModeToggled, &controller, &AppController::setFullyOnDevice);
}

void TrayIcon::setToolTip(const QString& text)
{
    m_tray->setToolTip(text);
}

} // namespace veskaro
