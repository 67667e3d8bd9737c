// SPDX-License-Identifier: MIT
#include "core/audio/wireless_output_monitor.h"

#include "core/kit/serial_queue.h"

namespace veskaro {

namespace AudioOutputRoute {

bool isWireless(const SystemAudioOutput::Route& route)
{
    return route.bus == QStringLiteral("bluetooth") || route.api == QStringLiteral("bluez");
}

bool currentOutputIsWireless(SystemAudioOutput& output)
{
    const auto device = output.defaultOutputDevice();
    if (!device)
        return false;
    const auto route = output.route(*device);
    return route && isWireless(*route);
}

} // namespace AudioOutputRoute

WirelessOutputMonitor::WirelessOutputMonitor(SystemAudioOutput& output)
    : WirelessOutputMonitor(output, [&output] { return AudioOutputRoute::currentOutputIsWireless(output); })
{
}

WirelessOutputMonitor::WirelessOutputMonitor(SystemAudioOutput& output, Read read)
    : m_read(std::move(read)), m_queue(std::make_unique<SerialQueue>("veskaro-wlessout"))
{
    // Change reports arrive on the sound server's thread, where asking it
    // again would wait on itself: the read runs on the monitor's own queue.
    m_watch = output.watchDefaultOutput([this] { m_queue->post([this] { refresh(); }); });
    m_queue->post([this] { refresh(); });
}

WirelessOutputMonitor::~WirelessOutputMonitor()
{
    m_watch.reset();
    m_queue.reset();
}

void WirelessOutputMonitor::refresh()
{
    m_state.store(m_read());
}

} // namespace veskaro
