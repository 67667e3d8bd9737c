// SPDX-License-Identifier: MIT
// One running copy of the program per user session: the first start takes
// the program's name; a later start finds it taken, asks the running copy to
// show itself, and ends, so that two copies never fight over the tray, the
// hot keys and the microphone.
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

    virtual ~SingleInstance() = default;

    // Takes the program's name, answering at once.
    virtual Claim claim() = 0;
    // Asks the running copy to show itself; false when it did not answer.
    virtual bool raiseRunning() = 0;

    // Called on the main thread when a later start asks this copy to show itself.
    std::function<void()> onRaiseRequested;
};

} // namespace veskaro
