// SPDX-License-Identifier: MIT
// What a process says about its application where no window says it: its
// Flatpak id (from its cgroup), the desktop file it was launched from, and
// its program's name. Read from /proc; empty where unreadable.
#pragma once

#include <QString>

namespace veskaro::ProcessIdentity {

[[nodiscard]] QString flatpakIdOf(qint32 pid);
[[nodiscard]] QString desktopIdOf(qint32 pid);
[[nodiscard]] QString programNameOf(qint32 pid);

} // namespace veskaro::ProcessIdentity
