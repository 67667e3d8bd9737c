// SPDX-License-Identifier: MIT
// The dictation key as a start/stop toggle: while running, the key is taken
// from every other application and each fresh press (not a repeat, not a
// bounce within 0.3 s) runs onToggle on the main thread. Main thread only,
// except for the decisions, which run on the tap's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "core/platform/key_event_tap.h"

namespace veskaro {

class Clock;

class MicKeyTap {
public:
    // `clock` is read on the tap's thread for its monotonic time only.
    MicKeyTap(KeyEventTap& tap, const Clock& clock);
    ~MicKeyTap();

    std::function<void()> onToggle;
    // The window system dropped the tap; it has been stopped.
    std::function<void()> onLost;

    // True when the tap runs after the call.
    bool start();
    void stop();
    [[nodiscard]] bool isRunning() const { return m_tap.isRunning(); }
    [[nodiscard]] std::optional<KeyEventTap::StartFailure> lastFailure() const { return m_lastFailure; }

private:
    void handle(KeyEventTap::DictationKeyEvent event);

    KeyEventTap& m_tap;
    const Clock& m_clock;
    // Blocks posted from the tap's thread run in this object's (the main)
    // thread and are dropped with it, so none outlives the MicKeyTap.
    std::unique_ptr<QObject> m_mainThread;
    std::optional<double> m_lastToggle; // tap thread only
    std::optional<KeyEventTap::StartFailure> m_lastFailure;
};

} // namespace veskaro
