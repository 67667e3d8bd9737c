// SPDX-License-Identifier: MIT
// What a start settles before the program is built: a command line answered
// on the spot, a command for the copy already running, and the one copy per
// session. Part of the composition root.
#pragma once

#include <optional>

#include <QString>

namespace veskaro {

class SingleInstance;

// The exit code when this process ends at once: an answer on the command
// line, or "--toggle" / "--cancel" handed to the copy already running (a
// desktop's own shortcut: the session bus is all that is needed, no
// display); nothing when the program starts.
[[nodiscard]] std::optional<int> endWithoutStarting(int& argc, char** argv);

// One copy per session: when another copy runs, it is asked to show its
// menu, and this one ends (the exit code) before it touches the tray, the
// hot keys or the microphone; nothing when this copy is the one.
[[nodiscard]] std::optional<int> yieldToRunningCopy(SingleInstance& instance);

// The installed `veskaro` command when it started this process (it names
// itself in VESKARO_LAUNCHER), or empty. The variable is taken out of the
// environment, so that nothing started from here inherits it: call once,
// before anything starts another process.
[[nodiscard]] QString takeLauncher();

} // namespace veskaro
