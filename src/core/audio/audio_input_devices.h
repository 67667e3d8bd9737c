// SPDX-License-Identifier: MIT
// The microphones the settings offer and the recorder resolves: asked afresh
// on each call (the sound server keeps the answer current), monitors of
// outputs never among them.
#pragma once

#include <optional>
#include <vector>

#include "core/platform/audio_input.h"

namespace veskaro {

class AudioInputDevices {
public:
    explicit AudioInputDevices(AudioInput& input) : m_input(input) {}

    [[nodiscard]] std::vector<AudioInputDevice> list() const { return m_input.devices(); }
    // The system default microphone, when it is in the list.
    [[nodiscard]] std::optional<AudioInputDevice> defaultDevice() const;
    // The first device of the list with exactly that id.
    [[nodiscard]] std::optional<AudioInputDevice> device(const QString& uid) const;
    // `changed` runs on the main thread when a microphone comes or goes.
    [[nodiscard]] std::unique_ptr<Registration> watch(std::function<void()> changed)
    {
        return m_input.watchDevices(std::move(changed));
    }

private:
    AudioInput& m_input;
};

} // namespace veskaro
