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
// Whether the id names a program of this user as this process counts them.
// A window's id from a sandbox (Flatpak, Firejail) is counted in the
// sandbox's own namespace, where its 2 is a kernel thread or another user's
// service here.
[[nodiscard]] bool isOwnUsersProgram(qint32 pid);

} // namespace veskaro::ProcessIdentity
