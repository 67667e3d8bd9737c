// SPDX-License-Identifier: MIT
// Keeps a user command from running inside itself. A command that shows a
// modal dialog runs a nested event loop; a second click or a hot key that
// arrives in that loop would start the same command again before the first
// has finished. While a run is in progress, a new request is dropped, not
// queued. Main thread only.
#pragma once

#include <utility>

namespace veskaro {

class CommandGuard {
public:
    [[nodiscard]] bool isRunning() const { return m_running; }

    // Runs `command` unless a run is in progress; false when it was dropped.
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
