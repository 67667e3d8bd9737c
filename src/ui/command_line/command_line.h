// SPDX-License-Identifier: MIT
// The questions the program answers on its command line without starting:
// its version and how to call it. They are answered before the application
// object exists, so they work without a display (in a terminal, over ssh, in
// a package's install check).
#pragma once

#include <optional>
#include <string>

#include "core/platform/single_instance.h"

namespace veskaro {

// One line, ending in a newline, for "--version"/"-v" or "--help"/"-h" as the
// first argument; nothing for any other command line, which starts the
// program (Qt's own options such as "-platform" stay Qt's).
[[nodiscard]] std::optional<std::string> commandLineAnswer(int argc, const char* const* argv, const char* version);

// "--toggle" or "--cancel" as the first argument: a command for the running
// copy, which this start hands over and then ends.
[[nodiscard]] std::optional<SingleInstance::Command> runningCopyCommand(int argc, const char* const* argv);

} // namespace veskaro
