// SPDX-License-Identifier: MIT
// Microphones through PulseAudio: a device id is the source's name, monitors
// of outputs are left out, and a capture records the source at its own rate
// and channel count (no resampling). A capture stays on its device: when the
// device goes away the capture ends and says so, rather than carrying on
// from another microphone in the middle of a recording.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core/platform/audio_input.h"
#include "platform/linux/pulse/pulse_server.h"

namespace veskaro {

class PulseConnection;

class PulseAudioInput final : public AudioInput {
public:
    explicit PulseAudioInput(PulseServer server);
    ~PulseAudioInput() override;

    std::vector<AudioInputDevice> devices() override;
    std::optional<QString> defaultDeviceUid() override;
    Expected<std::unique_ptr<Capture>, QString> open(const QString& uid) override;
    std::unique_ptr<Registration> watchDevices(std::function<void()> changed) override;

    // The server's latency for a capture's first buffer, in seconds, as the
    // stream reports it once running (for measurements).
    [[nodiscard]] double lastStreamLatencySeconds() const;

private:
    [[nodiscard]] std::shared_ptr<PulseConnection> connection() const { return m_server.connection(); }
    PulseServer m_server;
    std::shared_ptr<std::atomic<double>> m_lastLatency = std::make_shared<std::atomic<double>>(0);
};

} // namespace veskaro
