// SPDX-License-Identifier: MIT
// A dictation-key tap the test presses; events are delivered on the caller's
// thread, as the real tap delivers them on its own.
#pragma once

#include <utility>

#include "core/platform/key_event_tap.h"

namespace veskaro {

class FakeKeyEventTap final : public KeyEventTap {
public:
    std::optional<StartFailure> failNextStart;
    int starts = 0;

    void send(DictationKeyEvent event)
    {
        if (m_onKey)
            m_onKey(event);
    }
    void loseConnection()
    {
        auto lost = std::move(m_onLost);
        m_running = false;
        m_onKey = nullptr;
        if (lost)
            lost();
    }

    std::optional<StartFailure> start(std::function<void(DictationKeyEvent)> onKey,
                                      std::function<void()> onLost) override
    {
        if (auto failure = std::exchange(failNextStart, std::nullopt))
            return failure;
        ++starts;
        m_running = true;
        m_onKey = std::move(onKey);
        m_onLost = std::move(onLost);
        return std::nullopt;
    }
    void stop() override
    {
        m_running = false;
        m_onKey = nullptr;
        m_onLost = nullptr;
    }
    bool isRunning() const override { return m_running; }
    QString keyName() const override { return QStringLiteral("マイク"); }

private:
    bool m_running = false;
    std::function<void(DictationKeyEvent)> m_onKey;
    std::function<void()> m_onLost;
};

} // namespace veskaro
