// SPDX-License-Identifier: MIT
// What the controller needs of the keyboard's dictation key and of the
// hold-to-talk detector. Callbacks arrive on the main thread.
#pragma once

#include <functional>

#include "core/triggers/hotkey_keys.h"

namespace veskaro::services {

class MicKeyTap {
public:
    virtual ~MicKeyTap() = default;
    // Installs the tap unless one runs; whether a tap runs afterwards.
    virtual bool start() = 0;
    virtual void stop() = 0;
    // Whether a tap is installed now (read under the tap's own lock).
    [[nodiscard]] virtual bool hasTap() const = 0;

    std::function<void()> onToggle;
    // The system disabled the tap and re-enabling it failed; no tap is held.
    std::function<void()> onLost;
};

class PushToTalkManager {
public:
    virtual ~PushToTalkManager() = default;
    virtual void setKey(PushToTalkKey key) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Another key, with the press state reset.
    virtual void reconfigure(PushToTalkKey key) = 0;
    // Ignores the key for `seconds` and then until it is seen idle.
    virtual void suppress(double seconds) = 0;

    std::function<void()> onPress;
    std::function<void(double heldSeconds)> onRelease;
    std::function<void()> onInterrupt;
};

} // namespace veskaro::services
