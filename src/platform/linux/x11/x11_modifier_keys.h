// SPDX-License-Identifier: MIT
// The push-to-talk readings on X11, on a connection of its own opened with
// the first reading or watch: the key's state from the server's key map
// (XQueryKeymap), the modifier flags from the pointer query's modifier state,
// and, from the first watch on, events from XInput 2 raw key events on the
// root window where the server has XInput 2. Raw events report every key
// of every application: only the push-to-talk candidates are named, any other
// key becomes "some other key went down" right here, and no key code goes
// further or into a log. X has no fn key (the keyboard handles it itself).
#pragma once

#include <memory>

#include "core/platform/modifier_keys.h"

namespace veskaro {

class X11ModifierKeys final : public ModifierKeys {
public:
    X11ModifierKeys();
    ~X11ModifierKeys() override;

    // False without an X display.
    [[nodiscard]] bool isConnected() const;
    // False when the server has no XInput 2: then only the polls work.
    [[nodiscard]] bool deliversEvents() const;

    bool canRead(PushToTalkKey key) const override;
    bool isKeyDown(PushToTalkKey key) override;
    std::uint64_t modifierFlags() override;
    std::uint32_t nativeModifierState() override;
    std::unique_ptr<Subscription> watch(std::function<void(const Event&)> onEvent) override;
    std::optional<PushToTalkKey> keyForNativeKey(std::uint32_t nativeVirtualKey) const override;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace veskaro
