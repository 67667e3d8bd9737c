// SPDX-License-Identifier: MIT
// Login start through an XDG autostart entry, "$XDG_CONFIG_HOME/autostart/
// veskaro.desktop" (~/.config when the variable is unset or relative). The
// entry is written atomically; it counts as registered while it exists and is
// not switched off (Hidden=true or X-GNOME-Autostart-enabled=false, as the
// desktops' session settings write when the user turns it off there).
//
// The entry names the program that registered it: the installed one, or a
// checkout's build when run from there. A checkout moves or is deleted, so
// at start an entry whose program is gone is pointed at the running one, and
// an installed program takes over an entry that names a build tree's program.
#pragma once

#include "core/platform/login_item.h"

namespace veskaro {

class XdgAutostartLoginItem final : public LoginItem {
public:
    // `executable`: the program to start, as an absolute path.
    explicit XdgAutostartLoginItem(QString executable, QString entryPath = defaultEntryPath());

    [[nodiscard]] static QString defaultEntryPath();
    // The entry's text: Exec holds the path quoted as the desktop-entry
    // format asks, so a path with spaces or quotes starts the same program.
    [[nodiscard]] static QByteArray entryText(const QString& executable);

    // Whether the program at `path` runs from an installed layout (its modules
    // in "../lib/veskaro" beside it) rather than from a build tree.
    [[nodiscard]] static bool isInstalledProgram(const QString& path);
    // The program an entry's Exec key starts (its first argument, unquoted),
    // or empty when the entry has none.
    [[nodiscard]] static QString programOf(const QByteArray& entry);

    enum class Refresh { Unchanged, Rewritten };
    // Points an existing entry at this program when its own is missing (or
    // not executable), or when this program is installed and the entry's is
    // not. Only the Exec key changes: an entry the desktop switched off stays
    // off. No entry, nothing written.
    Expected<Refresh, Error> refreshProgram();

    [[nodiscard]] Status status() const override;
    Expected<void, Error> registerItem() override;
    Expected<void, Error> unregisterItem() override;

private:
    QString m_executable;
    QString m_entryPath;
};

} // namespace veskaro
