// SPDX-License-Identifier: MIT
// The desktop's own settings application, opened at a pane for the user.
#pragma once

namespace veskaro {

enum class DesktopKind { Gnome, Kde, Other };
enum class SettingsPane { Accessibility, Sound };

class DesktopSettings {
public:
    virtual ~DesktopSettings() = default;
    // Which desktop runs; only GNOME's and KDE's settings are known.
    [[nodiscard]] virtual DesktopKind kind() const = 0;
    // Starts the settings application at the pane; false when it could not be started.
    virtual bool open(SettingsPane pane) = 0;
};

} // namespace veskaro
