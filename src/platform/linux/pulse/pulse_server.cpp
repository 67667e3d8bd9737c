// SPDX-License-Identifier: MIT
#include "platform/linux/pulse/pulse_server.h"

#include "platform/linux/pulse/pulse_connection.h"

namespace veskaro {

// Makes the shared connection object up front and connects it when connectNow() asks for a
// context.
PulseServer::PulseServer() : m_connection(PulseConnection::create()) {}

void PulseServer::connectNow() const
{
    [[maybe_unused]] pa_context* ready = m_connection->context();
}

} // namespace veskaro
