// SPDX-License-Identifier: MIT
// A runtime folder of the test program's own. The program keeps its scratch
// files (upload bodies, meeting audio) under $XDG_RUNTIME_DIR, and cleans up
// stale ones there; test programs that run side by side in one headless
// session would otherwise see, and remove, each other's. The programs a test
// starts (the real veskaro, xterm, the test fields) inherit the folder, so
// their scratch files are the test's too.
#pragma once

#include <QString>

namespace veskaro::testing {

// Points XDG_RUNTIME_DIR at `folder` (made private, 0700). The session's
// services that clients find through the old folder stay reachable: the sound
// server by PULSE_SERVER, the session bus by its address, a Wayland socket by
// its absolute path. False when the folder cannot be made.
bool useOwnRuntimeFolder(const QString& folder);

// The headless session's runtime folder, where its services keep their logs
// (pa.log): the one this program started with.
[[nodiscard]] QString sessionRuntimeFolder();

} // namespace veskaro::testing
