// SPDX-License-Identifier: MIT
// Keeps a command from running inside itself. A modal dialog, a message box
// or a synchronous wait spins a nested event loop, in which a second click or
// a hot key can start the very command that is still running; the guard drops
// that second start instead of running the command twice. Main thread only.
#pragma once

#include <utility>

namespace veskaro {

class ReentrancyGuard {
public:
    [[nodiscard]] bool isRunning() const { return m_running; }

    // Runs `command` unless it is already running; true when it ran.
    template <class Command>
    bool run(Command&& command)
    {
        if (m_running)
            return false;
        m_running = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{m_running};
        std::forward<Command>(command)();
        return true;
    }

private:
    bool m_running = false;
};

} // namespace veskaro
