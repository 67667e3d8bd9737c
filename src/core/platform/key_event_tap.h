// SPDX-License-Identifier: MIT
// The keyboard's dictation key, taken from every other application while the
// tap runs: its presses and releases reach only us, on the tap's own thread.
#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace veskaro {

class KeyEventTap {
public:
    struct DictationKeyEvent {
        bool isPress = false;
        bool isAutorepeat = false; // a press produced by holding the key
    };
    enum class StartFailure {
        NoDisplay,  // no window system to read keys from
        NoKey,      // the keyboard map has no dictation key
        Taken,      // another application has taken the key
        NotStarted, // the tap's thread did not get ready in time
    };

    virtual ~KeyEventTap() = default;

    // Blocks until the tap runs or has failed, for a bounded time. Both
    // callbacks run on the tap's thread; `onLost` once, when the window system
    // connection broke and the tap stopped by itself.
    [[nodiscard]] virtual std::optional<StartFailure> start(std::function<void(DictationKeyEvent)> onKey,
                                                            std::function<void()> onLost) = 0;
    // Safe when nothing runs; after it returns no callback runs any more.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;
    // The key as the user's keyboard labels it, for the README and the log.
    [[nodiscard]] virtual QString keyName() const = 0;
};

} // namespace veskaro
