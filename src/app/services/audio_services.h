// SPDX-License-Identifier: MIT
// What the controller needs of the audio side: the recorder's device choice
// and level, the input device list, the output-route monitor, muting of other
// applications' audio and the microphone hand-off with the sibling application.
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

namespace veskaro::services {

struct AudioInputDevice {
    quint32 id = 0;
    QString uid;
    QString name;
    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

class AudioInputDevices {
public:
    virtual ~AudioInputDevices() = default;
    // The devices with input channels, in the system's order.
    [[nodiscard]] virtual QList<AudioInputDevice> list() const = 0;
    [[nodiscard]] virtual std::optional<AudioInputDevice> defaultDevice() const = 0;
    [[nodiscard]] std::optional<AudioInputDevice> device(const QString& uid) const
    {
        for (const AudioInputDevice& d : list()) {
            if (d.uid == uid)
                return d;
        }
        return std::nullopt;
    }
};

// How one recording sounded: its loudest level, its length and the device.
struct RecordingSignal {
    float peakLevel = 0;
    double duration = 0;
    std::optional<QString> microphoneName;
};

// The phases of the last microphone start, in seconds.
struct StartTimings {
    double queueWait = 0;
    double device = 0;
    double setup = 0;
    double engineStart = 0;
};

class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // The device to select at the next start; empty for the system's default.
    virtual void setPreferredDeviceUID(std::optional<QString> uid) = 0;
    // Called on the audio thread once per captured buffer while recording.
    std::function<void(float level)> onLevel;
};

class WirelessOutputMonitor {
public:
    virtual ~WirelessOutputMonitor() = default;
    // The default output is a wireless (Bluetooth) device; read under a lock.
    [[nodiscard]] virtual bool state() const = 0;
};

class SystemAudioMuter {
public:
    virtual ~SystemAudioMuter() = default;
    // Once until restored; repeated calls change nothing.
    virtual void engage() = 0;
    // Undoes what engage() changed; harmless when not engaged; any thread.
    virtual void restore() = 0;
};

class MicSessionBridge {
public:
    virtual ~MicSessionBridge() = default;
    // Announces the microphone as taken (and keeps announcing); repeats do nothing.
    virtual void beginSession() = 0;
    // Announces it as free when a session runs; otherwise nothing.
    virtual void endSession() = 0;
    [[nodiscard]] virtual QDateTime peerMicHoldUntil() const = 0;
    [[nodiscard]] virtual QDateTime peerAudioUntil() const = 0;
    // On the main thread when the sibling's audio state changes.
    std::function<void()> onPeerStateChanged;
};

} // namespace veskaro::services
