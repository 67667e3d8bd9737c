// SPDX-License-Identifier: MIT
// Short sounds played from memory through PulseAudio, each on a playback
// stream of its own to the default output. Loading touches nothing of the
// sound server; the connection is made at the first play.
#pragma once

#include <memory>

#include "core/platform/sounds.h"
#include "platform/linux/pulse/pulse_server.h"

namespace veskaro {

class PulseSounds final : public Sounds {
public:
    explicit PulseSounds(PulseServer server) : m_server(std::move(server)) {}

    std::unique_ptr<Sound> load(const QByteArray& wav, float volume) override;

private:
    PulseServer m_server;
};

} // namespace veskaro
