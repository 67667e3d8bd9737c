// SPDX-License-Identifier: MIT
// A desktop session the test locks, unlocks and wakes.
#pragma once

#include <memory>

#include "core/platform/session_signals.h"

namespace veskaro {

class FakeSessionSignals final : public SessionSignals {
public:
    bool locked = false;

    void send(Signal signal) { m_slot.notify(signal); }

    bool isLocked() const override { return locked; }
    std::unique_ptr<Subscription> watch(std::function<void(Signal)> onSignal) override
    {
        return m_slot.subscribe(std::move(onSignal));
    }

private:
    SubscriberSlot<Signal> m_slot;
};

} // namespace veskaro
