// SPDX-License-Identifier: MIT
#include "core/audio/audio_input_devices.h"

#include <algorithm>

namespace veskaro {

// Each lookup asks the audio input again and searches a fresh list, so a default id that the list
// lacks gives nullopt, just as an unknown id does.
std::optional<AudioInputDevice> AudioInputDevices::defaultDevice() const
{
    const auto uid = m_input.defaultDeviceUid();
    if (!uid)
        return std::nullopt;
    return device(*uid);
}

std::optional<AudioInputDevice> AudioInputDevices::device(const QString& uid) const
{
    const auto all = list();
    const auto it = std::find_if(all.begin(), all.end(), [&](const AudioInputDevice& d) { return d.uid == uid; });
    if (it == all.end())
        return std::nullopt;
    return *it;
}

} // namespace veskaro
