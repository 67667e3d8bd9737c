// SPDX-License-Identifier: MIT
// What the desktop session says about sleep, wake, lock and screensaver: the
// push-to-talk detector re-arms after them and refuses to start while locked.
#pragma once

#include <functional>
#include <memory>

#include "core/platform/subscription.h"

namespace veskaro {

class SessionSignals {
public:
    enum class Signal { WillSleep, DidWake, ScreensDidWake, SessionBecameActive, Unlocked, ScreensaverStopped };

    virtual ~SessionSignals() = default;

    [[nodiscard]] virtual bool isLocked() const = 0;
    // Signals arrive on the main thread.
    [[nodiscard]] virtual std::unique_ptr<Subscription> watch(std::function<void(Signal)> onSignal) = 0;
};

} // namespace veskaro
