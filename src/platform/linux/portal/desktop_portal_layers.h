// SPDX-License-Identifier: MIT
// The key layers of a GNOME or KDE Wayland session, all through the desktop
// portal: the global shortcuts (start/stop, cancel, copy-latest and the
// push-to-talk hold) and the remote desktop keyboard (paste, undo, typing).
// The composition root picks them on those desktops (DisplaySession) instead
// of the X11 layers, whose grabs and synthetic keys reach only X programs
// there. Main thread only.
#pragma once

#include <memory>

#include <QDBusConnection>
#include <QString>

namespace veskaro {

class Clock;
class DesktopPortal;
class PortalGlobalHotKeys;
class PortalGlobalShortcuts;
class PortalKeyboardOutput;
class PortalModifierKeys;
class UserDefaults;

class DesktopPortalLayers {
public:
    // Where the keyboard's restore token is kept between starts.
    static const QString kRestoreTokenKey; // "wayland.remoteDesktopRestoreToken"

    // Whether the synthetic keys go through the portal too, or through a
    // layer of the compositor's own (wlroots' virtual keyboard).
    enum class Keyboard { Portal, Elsewhere };

    // Builds the layers; start() asks the portal (and maybe the user). The
    // keys' wait for the user's release runs on `clock` (null: the real one).
    explicit DesktopPortalLayers(UserDefaults& defaults, QDBusConnection bus = QDBusConnection::sessionBus(),
                                 Keyboard keyboard = Keyboard::Portal, Clock* clock = nullptr);
    ~DesktopPortalLayers();
    DesktopPortalLayers(const DesktopPortalLayers&) = delete;
    DesktopPortalLayers& operator=(const DesktopPortalLayers&) = delete;

    void start();

    [[nodiscard]] PortalGlobalShortcuts& shortcuts() { return *m_shortcuts; }
    [[nodiscard]] PortalGlobalHotKeys& hotKeys() { return *m_hotKeys; }
    [[nodiscard]] PortalModifierKeys& modifierKeys() { return *m_modifierKeys; }
    // Only with Keyboard::Portal.
    [[nodiscard]] PortalKeyboardOutput& keyboardOutput()
    {
        Q_ASSERT(m_keyboard);
        return *m_keyboard;
    }

    // What the user must do, in Japanese, one line per layer that does not
    // work; empty when both work or are still asking.
    [[nodiscard]] QString statusText() const;

private:
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<DesktopPortal> m_portal;
    std::unique_ptr<PortalGlobalShortcuts> m_shortcuts;
    std::unique_ptr<PortalGlobalHotKeys> m_hotKeys;
    std::unique_ptr<PortalModifierKeys> m_modifierKeys;
    std::unique_ptr<PortalKeyboardOutput> m_keyboard;
};

} // namespace veskaro
