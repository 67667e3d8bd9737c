// SPDX-License-Identifier: MIT
// Whether the sound goes to a Bluetooth device: a tone played then can pull
// wireless earphones away from the phone they were playing from, so the
// user may silence the tones while it does. The answer is kept current in
// the background, re-read whenever the default output changes; reading it
// costs one atomic load and never waits for the sound server.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "core/platform/system_audio_output.h"

namespace veskaro {

class SerialQueue;

namespace AudioOutputRoute {

// A device on the Bluetooth bus or behind the BlueZ stack.
[[nodiscard]] bool isWireless(const SystemAudioOutput::Route& route);
// Asks the sound server now: may block, never on the main thread.
[[nodiscard]] bool currentOutputIsWireless(SystemAudioOutput& output);

} // namespace AudioOutputRoute

class WirelessOutputMonitor {
public:
    using Read = std::function<bool()>;
    // Reads with AudioOutputRoute::currentOutputIsWireless.
    explicit WirelessOutputMonitor(SystemAudioOutput& output);
    WirelessOutputMonitor(SystemAudioOutput& output, Read read);
    ~WirelessOutputMonitor();

    // False until the first read has run.
    [[nodiscard]] bool isWireless() const { return m_state.load(); }

private:
    void refresh();

    Read m_read;
    std::atomic<bool> m_state{false};
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<Registration> m_watch;
};

} // namespace veskaro
