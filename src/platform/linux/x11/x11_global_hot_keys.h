// SPDX-License-Identifier: MIT
// Global hot keys on X11: a passive key grab on the root window for each
// Caps Lock / Num Lock state, on the application's own X connection; presses
// arrive through a native event filter on the main thread. Each grab is
// checked with the server, so a combination another client holds is reported
// as taken instead of failing silently.
#pragma once

#include <memory>

#include "core/platform/global_hot_keys.h"

namespace veskaro {

class X11GlobalHotKeys final : public GlobalHotKeys {
public:
    X11GlobalHotKeys();
    ~X11GlobalHotKeys() override;

    Expected<std::unique_ptr<Subscription>, Failure>
    registerHotKey(HotkeyKey key, std::uint32_t modifiers, std::function<void()> onPressed) override;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace veskaro
