// SPDX-License-Identifier: MIT
// The machine's sound output as the muter and the output-route monitor need
// it: the default output device, its mute switch and volumes as numbered
// elements (0 = the whole device, 1 and 2 = the first two channels), and
// what kind of connection it is.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "core/platform/registration.h"

namespace veskaro {

class SystemAudioOutput {
public:
    enum class Control { Mute, Volume };
    struct Address {
        QString device;
        Control control = Control::Mute;
        int element = 0;
        friend bool operator==(const Address&, const Address&) = default;
    };
    // What the sound server says about a device's connection.
    struct Route {
        QString bus; // "bluetooth", "usb", "pci", … or empty
        QString api; // "bluez", "alsa", … or empty
    };

    virtual ~SystemAudioOutput() = default;

    // The device that plays the machine's sound now; none when there is none.
    [[nodiscard]] virtual std::optional<QString> defaultOutputDevice() = 0;
    // Whether the device has that control and it can be set.
    [[nodiscard]] virtual bool isSettable(const Address& address) = 0;
    // Mute: 0 or 1. Volume: 0.0 … 1.0 of the device's normal level (more when boosted).
    [[nodiscard]] virtual std::optional<float> read(const Address& address) = 0;
    virtual bool write(const Address& address, float value) = 0;
    [[nodiscard]] virtual std::optional<Route> route(const QString& device) = 0;
    // `changed` runs on a background thread when the default output changes
    // (or its properties do).
    [[nodiscard]] virtual std::unique_ptr<Registration> watchDefaultOutput(std::function<void()> changed) = 0;
};

} // namespace veskaro
