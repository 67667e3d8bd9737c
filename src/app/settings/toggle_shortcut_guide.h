// SPDX-License-Identifier: MIT
// How to start and stop dictation from the desktop's own shortcut settings
// where the program cannot take a global key itself: the command
// "veskaro --toggle" bound to a key, told in the words of each desktop's
// settings (GNOME, KDE) or as the line for its configuration file (Sway,
// Hyprland).
#pragma once

#include <QString>

namespace veskaro {

enum class ShortcutDesktop { Gnome, Kde, Sway, Hyprland, Other };

// From XDG_CURRENT_DESKTOP ("GNOME", "ubuntu:GNOME", "KDE", "sway", "Hyprland").
[[nodiscard]] ShortcutDesktop shortcutDesktopOf(const QString& currentDesktop);

// `program` is what the desktop runs: "veskaro" when installed on the PATH,
// else the program's full path.
[[nodiscard]] QString toggleShortcutGuide(ShortcutDesktop desktop, const QString& program);

} // namespace veskaro
