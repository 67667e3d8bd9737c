// SPDX-License-Identifier: MIT
#include "app/dictation/microphone_choice.h"

#include "app/dictation/status_presenter.h"
#include "app/settings/app_settings.h"
#include "core/audio/audio_input_devices.h"
#include "core/audio/audio_recorder.h"

namespace veskaro {

// Matches the stored microphone UID against the devices present and passes it to the recorder. The
// UID is read from the settings whenever it is needed, but a change reaches the recorder only at
// the next applyPreferredMicrophone().
MicrophoneChoice::MicrophoneChoice(const AppSettings& settings, AudioInputDevices* devices, AudioRecorder* recorder)
    : m_settings(settings), m_devices(devices), m_recorder(recorder)
{
}

bool MicrophoneChoice::selectedMicMissing() const
{
    // An empty UID means the system default and is never missing; a chosen one also counts as
    // missing when there is no device list.
    return !m_settings.microphoneUID().isEmpty() && !(m_devices && m_devices->device(m_settings.microphoneUID()));
}

std::vector<AudioInputDevice> MicrophoneChoice::microphones() const
{
    std::vector<AudioInputDevice> out;
    if (!m_devices)
        return out;
    const QLatin1String aggregate("CADefaultDeviceAggregate");
    for (const auto& device : m_devices->list()) {
        // Either prefix is enough: a device named CADefaultDeviceAggregate-1 is left out whatever
        // its UID.
        if (!device.uid.startsWith(aggregate) && !device.name.startsWith(aggregate))
            out.push_back(device);
    }
    return out;
}

QString MicrophoneChoice::systemDefaultMicLabel() const
{
    return StatusPresenter::systemDefaultMicLabel(m_devices ? m_devices->defaultDevice() : std::nullopt);
}

void MicrophoneChoice::applyPreferredMicrophone()
{
    if (!m_recorder)
        return;
    const QString uid = m_settings.microphoneUID();
    m_recorder->setPreferredDeviceUid(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
}

} // namespace veskaro
