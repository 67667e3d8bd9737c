// SPDX-License-Identifier: MIT
// The microphone setting against the devices present: what the settings list
// offers, whether the chosen one is gone, and the recorder kept on the
// chosen one (the system default when none is chosen).
#pragma once

#include <vector>

#include <QString>

#include "core/platform/audio_input.h"

namespace veskaro {

class AppSettings;
class AudioInputDevices;
class AudioRecorder;

class MicrophoneChoice {
public:
    // Either device may be absent (tests without audio): nothing is listed or applied.
    MicrophoneChoice(const AppSettings& settings, AudioInputDevices* devices, AudioRecorder* recorder);

    // The devices a user can pick; the sound server's aggregate devices are not among them.
    [[nodiscard]] std::vector<AudioInputDevice> microphones() const;
    [[nodiscard]] QString systemDefaultMicLabel() const;
    [[nodiscard]] bool selectedMicMissing() const;
    // Points the recorder at the chosen device.
    void applyPreferredMicrophone();

private:
    const AppSettings& m_settings;
    AudioInputDevices* m_devices;
    AudioRecorder* m_recorder;
};

} // namespace veskaro
