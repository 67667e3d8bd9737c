// SPDX-License-Identifier: MIT
// GNOME's and KDE's settings applications, told apart by
// XDG_CURRENT_DESKTOP and started with fixed arguments (no shell).
#pragma once

#include <QString>

#include "core/platform/desktop_settings.h"

namespace veskaro {

class XdgDesktopSettings final : public DesktopSettings {
public:
    // `currentDesktop` as XDG_CURRENT_DESKTOP gives it ("ubuntu:GNOME", "KDE", …).
    explicit XdgDesktopSettings(const QString& currentDesktop);

    [[nodiscard]] static DesktopKind kindOf(const QString& currentDesktop);
    DesktopKind kind() const override { return m_kind; }
    bool open(SettingsPane pane) override;

private:
    DesktopKind m_kind;
};

} // namespace veskaro
