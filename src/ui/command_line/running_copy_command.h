// SPDX-License-Identifier: MIT
// "veskaro --toggle" and "veskaro --cancel": hands the command to the copy
// already running in this session and ends. A desktop's own shortcut
// settings run these, so dictation can be started and stopped where the
// program cannot take a global key itself (Wayland without the portal).
#pragma once

#include <cstdio>

#include "core/platform/single_instance.h"

namespace veskaro {

// Returns the process's exit code: 0 when the running copy took the command;
// otherwise a Japanese line on `errors` says why and the code is 1.
[[nodiscard]] int handOverToRunningCopy(SingleInstance& instance, SingleInstance::Command command, std::FILE* errors);

} // namespace veskaro
