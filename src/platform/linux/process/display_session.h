// SPDX-License-Identifier: MIT
// Which desktop this process runs under, and so which layers carry the keys,
// the clipboard and the hot keys. Decided once at start from the session's
// environment and from what the Wayland compositor offers; the program's own
// windows stay on X11 (XWayland) in every case, so that the panels never
// take the focus and the tray stays a StatusNotifierItem.
#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace veskaro {

class DisplaySession {
public:
    enum class Kind {
        X11,
        Wlroots, // Sway, Hyprland, river, labwc, Wayfire: the wlr protocols
        Gnome,
        Kde,
        OtherWayland,
    };
    enum class KeyOutput {
        XTest,           // X11 programs only under Wayland
        VirtualKeyboard, // zwp_virtual_keyboard_manager_v1
        Portal,          // the desktop portal's remote desktop keyboard (GNOME, KDE)
        Unavailable,
    };
    enum class Clipboard {
        X11,         // QClipboard on X11, or XWayland's bridge to the Wayland clipboard
        DataControl, // zwlr_data_control_manager_v1
    };
    enum class HotKeys {
        X11Grab,     // root-window grabs
        CommandOnly, // the desktop's own shortcut runs `veskaro --toggle`
        Portal,      // the desktop portal's global shortcuts
    };

    // What the compositor announced; all false on X11.
    struct Offers {
        bool virtualKeyboard = false;
        bool dataControl = false;
        // The desktop portal carries the keys and the shortcuts (GNOME, KDE).
        bool portal = false;
    };

    using Environment = std::function<QString(const char* name)>;
    // The process environment.
    static QString systemVariable(const char* name);

    [[nodiscard]] static Kind detect(const Environment& environment = systemVariable);
    // The compositor to connect to: $WAYLAND_DISPLAY (default "wayland-0"
    // when the session says Wayland); nothing on an X11 session.
    [[nodiscard]] static std::optional<QString> waylandSocket(const Environment& environment = systemVariable);

    struct Layers {
        KeyOutput keys = KeyOutput::XTest;
        Clipboard clipboard = Clipboard::X11;
        HotKeys hotKeys = HotKeys::X11Grab;
        friend bool operator==(const Layers&, const Layers&) = default;
    };
    [[nodiscard]] static Layers choose(Kind kind, Offers offers);

    // For the status line and the first-run checklist: what the user can do
    // where this desktop leaves something out; empty when nothing is missing.
    [[nodiscard]] static QString missingText(Kind kind, const Layers& layers);
    // The first-run checklist's line for a Wayland desktop whose keys and
    // clipboard work: what the user must still do once. Empty on X11 and
    // where Veskaro cannot send keys (the checklist then says to use X11).
    [[nodiscard]] static QString checklistAdvice(Kind kind, const Layers& layers);
    // The diagnostic log's name of the desktop.
    [[nodiscard]] static QString name(Kind kind);
    // The diagnostic log's line on the desktop and the layers chosen.
    [[nodiscard]] static QString describe(Kind kind, const Layers& layers);
};

} // namespace veskaro
