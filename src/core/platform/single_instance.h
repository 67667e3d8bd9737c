// SPDX-License-Identifier: MIT
// One running copy of the program per user session: the first start takes
// the program's name; a later start finds it taken, asks the running copy to
// show itself, and ends, so that two copies never fight over the tray, the
// hot keys and the microphone. A later start may also hand the running copy a
// command (start/stop, cancel) and end: that is how a desktop's own shortcut
// settings drive dictation where the program cannot take keys itself.
#pragma once

#include <functional>

namespace veskaro {

class SingleInstance {
public:
    enum class Claim {
        First,          // this copy runs; requests to show itself arrive through onRaiseRequested
        AlreadyRunning, // another copy holds the name
        Unavailable,    // no session to ask (this copy runs on its own)
    };

    enum class Command {
        Toggle, // start or stop a dictation, as the start/stop shortcut does
        Cancel, // throw the dictation away, as Esc does
    };

    virtual ~SingleInstance() = default;

    // Takes the program's name, answering at once.
    virtual Claim claim() = 0;
    // Asks the running copy to show itself; false when it did not answer.
    virtual bool raiseRunning() = 0;
    // Hands the running copy a command; false when no copy answered.
    virtual bool sendToRunning(Command command) = 0;

    // Called on the main thread when a later start asks this copy to show itself.
    std::function<void()> onRaiseRequested;
    // Called on the main thread when a later start hands this copy a command.
    std::function<void(Command)> onCommand;
};

} // namespace veskaro
