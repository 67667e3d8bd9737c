// SPDX-License-Identifier: MIT
// A scripted keyboard for the push-to-talk detector: the test sets which keys
// read as down, what the flags say, and sends events.
#pragma once

#include <map>
#include <memory>

#include "core/platform/modifier_keys.h"

namespace veskaro {

class FakeModifierKeys final : public ModifierKeys {
public:
    // Control side.
    std::map<PushToTalkKey, bool> down;
    std::uint64_t flags = 0;
    std::uint32_t nativeState = 0;
    bool fnReadable = false;

    void send(const Event& event) { m_slot.notify(event); }
    [[nodiscard]] bool isWatched() const { return m_slot.hasSubscriber(); }
    int watchCount = 0;

    // ModifierKeys.
    bool canRead(PushToTalkKey key) const override { return key != PushToTalkKey::FnKey || fnReadable; }
    bool isKeyDown(PushToTalkKey key) override
    {
        const auto it = down.find(key);
        return it != down.end() && it->second;
    }
    std::uint64_t modifierFlags() override { return flags; }
    std::uint32_t nativeModifierState() override { return nativeState; }
    std::unique_ptr<Subscription> watch(std::function<void(const Event&)> onEvent) override
    {
        ++watchCount;
        return m_slot.subscribe(std::move(onEvent));
    }
    std::optional<PushToTalkKey> keyForNativeKey(std::uint32_t nativeVirtualKey) const override
    {
        // Like X11, the fake names keys by their keysyms.
        return PushToTalkKeys::fromKeySym(nativeVirtualKey);
    }

private:
    SubscriberSlot<const Event&> m_slot;
};

} // namespace veskaro
