// SPDX-License-Identifier: MIT
// Login start through an XDG autostart entry, "$XDG_CONFIG_HOME/autostart/
// veskaro.desktop" (~/.config when the variable is unset or relative). The
// entry is written atomically; it counts as registered while it exists and is
// not switched off (Hidden=true or X-GNOME-Autostart-enabled=false, as the
// desktops' session settings write when the user turns it off there).
#pragma once

#include "platform/login_item.h"

namespace veskaro {

class XdgAutostartLoginItem final : public LoginItem {
public:
    // `executable`: the program to start, as an absolute path.
    explicit XdgAutostartLoginItem(QString executable, QString entryPath = defaultEntryPath());

    [[nodiscard]] static QString defaultEntryPath();
    // The entry's text: Exec holds the path quoted as the desktop-entry
    // format asks, so a path with spaces or quotes starts the same program.
    [[nodiscard]] static QByteArray entryText(const QString& executable);

    [[nodiscard]] Status status() const override;
    Expected<void, Error> registerItem() override;
    Expected<void, Error> unregisterItem() override;

private:
    QString m_executable;
    QString m_entryPath;
};

} // namespace veskaro
