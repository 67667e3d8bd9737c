// SPDX-License-Identifier: MIT
// The default PulseAudio sink as the system output: element 0 is the sink's
// mute switch and its overall volume (the loudest channel, others scaled
// with it); elements 1 and 2 are the volumes of its first two channels
// (a sink has no per-channel mute). Connects on first use.
#pragma once

#include <memory>
#include <mutex>

#include "core/platform/system_audio_output.h"
#include "platform/linux/pulse/pulse_server.h"

namespace veskaro {

class PulseConnection;

class PulseSystemAudioOutput final : public SystemAudioOutput {
public:
    explicit PulseSystemAudioOutput(PulseServer server);
    ~PulseSystemAudioOutput() override;

    std::optional<QString> defaultOutputDevice() override;
    bool isSettable(const Address& address) override;
    std::optional<float> read(const Address& address) override;
    bool write(const Address& address, float value) override;
    std::optional<Route> route(const QString& device) override;
    std::unique_ptr<Registration> watchDefaultOutput(std::function<void()> changed) override;

private:
    [[nodiscard]] std::shared_ptr<PulseConnection> connection() const { return m_server.connection(); }
    PulseServer m_server;
};

} // namespace veskaro
