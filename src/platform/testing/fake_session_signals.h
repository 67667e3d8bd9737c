// SPDX-License-Identifier: MIT
// A desktop session the test locks, unlocks and wakes.
#pragma once

#include <memory>

#include "platform/session_signals.h"

namespace veskaro {

class FakeSessionSignals final : public SessionSignals {
public:
    bool locked = false;

    void send(Signal signal)
    {
        if (m_handler && *m_handler)
            (*m_handler)(signal);
    }

    bool isLocked() const override { return locked; }
    std::unique_ptr<Subscription> watch(std::function<void(Signal)> onSignal) override
    {
        m_handler = std::make_shared<std::function<void(Signal)>>(std::move(onSignal));
        struct Watch final : Subscription {
            std::shared_ptr<std::function<void(Signal)>> handler;
            ~Watch() override { *handler = nullptr; }
        };
        auto watch = std::make_unique<Watch>();
        watch->handler = m_handler;
        return watch;
    }

private:
    std::shared_ptr<std::function<void(Signal)>> m_handler;
};

} // namespace veskaro
