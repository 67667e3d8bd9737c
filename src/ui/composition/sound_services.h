// SPDX-License-Identifier: MIT
// The program's sound over PulseAudio: one connection to the sound server
// that every layer shares, the microphone and its devices, the output's
// mute and route, and the feedback sounds. Part of the composition root.
#pragma once

#include <memory>

#include "app/first_run_setup/first_run_setup_model.h"
#include "core/audio/audio_input_devices.h"
#include "core/audio/audio_recorder.h"
#include "core/audio/feedback_sounds.h"
#include "core/audio/system_audio_muter.h"
#include "core/audio/wireless_output_monitor.h"
#include "platform/linux/pulse/pulse_audio_input.h"
#include "platform/linux/pulse/pulse_server.h"
#include "platform/linux/pulse/pulse_sounds.h"
#include "platform/linux/pulse/pulse_system_audio_output.h"

namespace veskaro {

class Clock;

class SoundServices {
public:
    // Sound muted for a recording of a run that ended without giving it back
    // (a crash, a kill) comes back first. Without such a note the sound
    // server is not even asked.
    explicit SoundServices(Clock& clock);

    // Whether the output is a wireless one (feedback sounds stay silent there);
    // no until the warm-up has asked.
    [[nodiscard]] bool outputIsWireless() const { return m_wirelessOutput && m_wirelessOutput->isWireless(); }
    // What a first dictation needs and the icon does not, loaded on a thread
    // of its own: the sound server's connection (with the output route it
    // reports) and, when asked, the resampler a live on-device session
    // converts the microphone with. Once.
    void warmUp(bool loadResampler);
    // The microphone the user chose (empty: the default), as the first-run
    // checklist tells it. May block.
    [[nodiscard]] MicrophoneCheck microphoneCheck(const QString& chosenUid);

    const PulseServer server;
    PulseSystemAudioOutput output;
    SystemAudioMuter muter;
    PulseAudioInput input;
    AudioRecorder recorder;
    AudioInputDevices inputDevices;
    PulseSounds sounds;
    FeedbackSounds feedbackSounds;

private:
    std::unique_ptr<WirelessOutputMonitor> m_wirelessOutput;
};

} // namespace veskaro
