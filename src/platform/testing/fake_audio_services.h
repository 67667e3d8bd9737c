// SPDX-License-Identifier: MIT
// The recorder's device choice, the device list, the output route, the muter
// and the sibling bridge for tests, each with its state open to the test.
#pragma once

#include "app/services/audio_services.h"

namespace veskaro {

class FakeAudioInputDevices final : public services::AudioInputDevices {
public:
    QList<services::AudioInputDevice> list() const override { return devices; }
    std::optional<services::AudioInputDevice> defaultDevice() const override { return defaultInput; }

    QList<services::AudioInputDevice> devices;
    std::optional<services::AudioInputDevice> defaultInput;
};

class FakeAudioRecorder final : public services::AudioRecorder {
public:
    void setPreferredDeviceUID(std::optional<QString> uid) override { preferredDeviceUID = std::move(uid); }
    std::optional<QString> preferredDeviceUID;
};

class FakeWirelessOutputMonitor final : public services::WirelessOutputMonitor {
public:
    bool state() const override { return wireless; }
    bool wireless = false;
};

class FakeSystemAudioMuter final : public services::SystemAudioMuter {
public:
    void engage() override
    {
        if (!engaged)
            ++engageCount;
        engaged = true;
    }
    void restore() override { engaged = false; }
    bool engaged = false;
    int engageCount = 0;
};

class FakeMicSessionBridge final : public services::MicSessionBridge {
public:
    void beginSession() override
    {
        if (!sessionRunning)
            ++begins;
        sessionRunning = true;
    }
    void endSession() override
    {
        if (sessionRunning)
            ++ends; // the release notice goes out only for a running session
        sessionRunning = false;
    }
    QDateTime peerMicHoldUntil() const override { return peerMicUntil; }
    QDateTime peerAudioUntil() const override { return peerAudio; }

    bool sessionRunning = false;
    int begins = 0;
    int ends = 0;
    QDateTime peerMicUntil;
    QDateTime peerAudio;
};

} // namespace veskaro
