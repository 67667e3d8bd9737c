// SPDX-License-Identifier: MIT
// The layers that carry the keys, the clipboard and the application in
// front, chosen once from the desktop this session runs: X11's own, the
// desktop portal's (GNOME and KDE under Wayland, which ask the user once),
// or the compositor's protocols (wlroots). The program's own windows stay on
// X11 (XWayland under Wayland) in every case. Beside them, the desktop's
// settings application and its autostart entry. Part of the composition root.
#pragma once

#include <memory>

#include <QString>

#include "platform/linux/atspi/atspi_workspace.h"
#include "platform/linux/process/display_session.h"
#include "platform/linux/x11/qt_pasteboard.h"
#include "platform/linux/x11/x11_global_hot_keys.h"
#include "platform/linux/x11/x11_keyboard_output.h"
#include "platform/linux/x11/x11_modifier_keys.h"
#include "platform/linux/x11/x11_workspace.h"
#include "platform/linux/xdg/xdg_autostart_login_item.h"
#include "platform/linux/xdg/xdg_desktop_settings.h"

namespace veskaro {

class Accessibility;
class DesktopPortalLayers;
class UserDefaults;
class WaylandKeyboardOutput;
class WlrDataControlPasteboard;
struct FirstRunSetupProbes;

class DesktopLayers {
public:
    // `defaults`: where the portal keeps its consent between starts.
    // `startCommand`: what the login item and a suggested shortcut run (the
    // installed command, or the program's own file).
    DesktopLayers(UserDefaults& defaults, Accessibility& accessibility, const QString& startCommand);
    ~DesktopLayers();
    DesktopLayers(const DesktopLayers&) = delete;
    DesktopLayers& operator=(const DesktopLayers&) = delete;

    [[nodiscard]] GlobalHotKeys& hotKeys() { return *m_hotKeys; }
    [[nodiscard]] ModifierKeys& modifierKeys() { return *m_modifierKeys; }
    [[nodiscard]] KeyboardOutput& keyboardOutput() { return *m_keyboardOutput; }
    [[nodiscard]] Pasteboard& pasteboard() { return *m_pasteboard; }
    [[nodiscard]] Workspace& workspace() { return *m_workspace; }
    [[nodiscard]] DesktopSettings& desktopSettings() { return m_desktopSettings; }
    [[nodiscard]] LoginItem& loginItem() { return m_loginItem; }

    // The first-run checklist's view of this desktop: the session, what the
    // user must do once, and on a portal desktop what stands in the way of
    // its keys and how to bind "veskaro --toggle" there.
    void describe(FirstRunSetupProbes& probes);

private:
    const QString m_currentDesktop; // XDG_CURRENT_DESKTOP, read once
    const QString m_startCommand;
    const DisplaySession::Environment m_environment; // the session's, with the desktop as read once
    const DisplaySession::Kind m_kind;
    XdgDesktopSettings m_desktopSettings;
    std::unique_ptr<DesktopPortalLayers> m_portal;
    std::unique_ptr<WaylandKeyboardOutput> m_waylandKeys;
    std::unique_ptr<WlrDataControlPasteboard> m_waylandClipboard;
    DisplaySession::Layers m_layers;
    X11GlobalHotKeys m_x11HotKeys;
    X11ModifierKeys m_x11ModifierKeys;
    QtPasteboard m_qtPasteboard;
    // Where the desktop offers no key output of ours, XTest still reaches
    // the programs that run on XWayland.
    X11KeyboardOutput m_x11Keys;
    X11Workspace m_x11Workspace;
    AtspiWorkspace m_atspiWorkspace;
    XdgAutostartLoginItem m_loginItem;
    GlobalHotKeys* m_hotKeys = nullptr;
    ModifierKeys* m_modifierKeys = nullptr;
    KeyboardOutput* m_keyboardOutput = nullptr;
    Pasteboard* m_pasteboard = nullptr;
    Workspace* m_workspace = nullptr;
};

} // namespace veskaro
