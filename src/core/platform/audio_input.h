// SPDX-License-Identifier: MIT
// The microphones of the machine and a capture from one of them. A device is
// named by a persistent id (the settings store it); monitors of outputs are
// not microphones and are never listed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QtGlobal>

#include "core/kit/audio_format.h"
#include "core/kit/expected.h"
#include "core/platform/registration.h"

namespace veskaro {

class PcmBuffer;

struct AudioInputDevice {
    quint32 id = 0; // the sound server's index of the device; changes when it reappears
    QString uid;    // persistent id: what the settings store to name a microphone
    QString name;   // display name
    bool muted = false; // the sound server mutes it: it records silence
    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

class AudioInput {
public:
    // Receives a running capture's buffers and its end. Called on the audio
    // thread, never two calls at once; do not block.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void captured(const PcmBuffer& buffer) = 0;
        // The device went away or the sound server failed: no buffer follows.
        virtual void lost() = 0;
    };

    // A capture of one device, opened with the device's own rate and channel
    // count (no resampling), delivering 32-bit float buffers of kBufferFrames
    // frames, one block per channel.
    class Capture {
    public:
        virtual ~Capture() = default; // stops first
        [[nodiscard]] virtual AudioFormat format() const = 0;
        [[nodiscard]] virtual QString deviceName() const = 0;
        [[nodiscard]] virtual QString deviceUid() const = 0;
        // Starts delivering to `handler`, which must outlive the capture.
        virtual Expected<void, QString> start(Handler& handler) = 0;
        // Stops the capture. The frames held for an unfinished buffer are
        // delivered first, on the calling thread; once it returns no handler
        // call is running or will start.
        virtual void stop() = 0;
    };

    static constexpr qint64 kBufferFrames = 4096;

    virtual ~AudioInput() = default;

    // The microphones in the sound server's order.
    [[nodiscard]] virtual std::vector<AudioInputDevice> devices() = 0;
    // The id of the system's default microphone, when it is one.
    [[nodiscard]] virtual std::optional<QString> defaultDeviceUid() = 0;
    // Prepares a capture of the device with that id. Fails (log-safe detail)
    // when the device is not there or the sound server does not answer.
    virtual Expected<std::unique_ptr<Capture>, QString> open(const QString& uid) = 0;
    // `changed` runs on the main thread whenever a microphone comes or goes or
    // the default changes.
    [[nodiscard]] virtual std::unique_ptr<Registration> watchDevices(std::function<void()> changed) = 0;
};

} // namespace veskaro
