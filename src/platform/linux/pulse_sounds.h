// SPDX-License-Identifier: MIT
// Short sounds played from memory through PulseAudio, each on a playback
// stream of its own to the default output. Loading touches nothing of the
// sound server; the connection is made at the first play.
#pragma once

#include <memory>

#include "platform/sounds.h"

namespace veskaro {

class PulseSounds final : public Sounds {
public:
    std::unique_ptr<Sound> load(const QByteArray& wav, float volume) override;
};

} // namespace veskaro
