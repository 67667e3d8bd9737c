// SPDX-License-Identifier: MIT
#include "ui/command_line/command_line.h"

#include <cstring>

namespace veskaro {

// Both functions look at argv[1] alone and keep no state. Each returns nothing for an argument it
// does not know, so a caller can ask one after the other and start the program when neither
// answers.
std::optional<std::string> commandLineAnswer(int argc, const char* const* argv, const char* version)
{
    if (argc < 2 || !argv[1])
        return std::nullopt;
    const char* first = argv[1];
    // With "veskaro -platform offscreen --version" the first argument is "-platform", so there is
    // no answer here.
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-v") == 0)
        return std::string("Veskaro ") + version + "\n";
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)
        return std::string("使い方: veskaro [--version | --help | --toggle | --cancel]  引数なしで起動すると、"
                           "日本語の音声入力としてトレイに常駐します。--toggle は起動中の Veskaro の録音を開始・停止し、"
                           "--cancel は取り消します\n");
    return std::nullopt;
}

std::optional<SingleInstance::Command> runningCopyCommand(int argc, const char* const* argv)
{
    if (argc < 2 || !argv[1])
        return std::nullopt;
    if (std::strcmp(argv[1], "--toggle") == 0)
        return SingleInstance::Command::Toggle;
    if (std::strcmp(argv[1], "--cancel") == 0)
        return SingleInstance::Command::Cancel;
    return std::nullopt;
}

} // namespace veskaro
