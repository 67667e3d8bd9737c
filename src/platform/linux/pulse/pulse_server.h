// SPDX-License-Identifier: MIT
// The program's one connection to the PulseAudio server, as the composition
// root holds it and hands it to the PulseAudio layers (microphone, output,
// sounds), so that they share one main loop without a process-wide instance.
// Making it loads nothing; libpulse loads and the server is connected with
// the first request or connectNow(). Copies share the connection. No
// libpulse type crosses this header.
#pragma once

#include <memory>

namespace veskaro {

class PulseConnection;

class PulseServer {
public:
    PulseServer();

    // Loads libpulse and connects to the sound server, so that the first
    // recording waits for neither. Blocks for up to the connection's limit:
    // call off the main thread.
    void connectNow() const;

    [[nodiscard]] const std::shared_ptr<PulseConnection>& connection() const { return m_connection; }

private:
    std::shared_ptr<PulseConnection> m_connection;
};

} // namespace veskaro
