// SPDX-License-Identifier: MIT
// Application identity: the one table that names Linux applications (by
// their Flatpak or .desktop id, or the class of their window) with the
// identifiers that the routing and paste tables use ("org.mozilla.firefox",
// "com.tinyspeck.slackmacgap", …). An application the table does not know
// keeps its own id, when that id is safe to show in the log.
#pragma once

#include <optional>

#include <QString>

#include "core/platform/workspace.h"

namespace veskaro::ApplicationIdentity {

struct LinuxIdentity {
    QString flatpakId;  // "org.mozilla.firefox"; empty when not a Flatpak
    QString desktopId;  // "firefox-esr" (without ".desktop"); may be empty
    QString wmInstance; // WM_CLASS instance name
    QString wmClass;    // WM_CLASS class name
};

struct Identified {
    std::optional<QString> appId;
    QString displayName;
    std::optional<TerminalPaste> terminal = std::nullopt;
};

[[nodiscard]] Identified identify(const LinuxIdentity& linux);
// A terminal program by its window's class or its Flatpak id, with the key
// that pastes into it; nothing for any other program. The .desktop id is not
// asked: it is inherited from the program that started this one, so every
// program started from a terminal would carry the terminal's.
[[nodiscard]] std::optional<TerminalPaste> terminalOf(const LinuxIdentity& linux);
// The name of an application the table knows by its identifier; the names of
// all of them, joined with "・", where several programs share one.
[[nodiscard]] std::optional<QString> knownDisplayName(const QString& appId);
// An id or class name from another program, as it may go to the log: 1 to 100
// ASCII letters, digits and "._-"; nothing otherwise.
[[nodiscard]] std::optional<QString> loggableName(const QString& name);

} // namespace veskaro::ApplicationIdentity
