// SPDX-License-Identifier: MIT
// System-wide shortcuts: a key with modifiers that reaches us whichever
// application is frontmost, and that other applications then no longer see.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/kit/expected.h"
#include "core/kit/hotkey_keys.h"
#include "core/platform/subscription.h"

namespace veskaro {

class GlobalHotKeys {
public:
    enum class Failure {
        Taken,       // another application holds the combination
        Unavailable, // no window system to register with (offscreen, Wayland)
    };

    virtual ~GlobalHotKeys() = default;

    // `modifiers` is a HotkeyModifier mask. The combination is delivered with
    // any state of Caps Lock and Num Lock. `onPressed` runs on the main thread,
    // once per press, after the event dispatch that saw the press has returned.
    // Destroying the registration frees the combination at once.
    [[nodiscard]] virtual Expected<std::unique_ptr<Subscription>, Failure>
    registerHotKey(HotkeyKey key, std::uint32_t modifiers, std::function<void()> onPressed) = 0;
};

} // namespace veskaro
