// SPDX-License-Identifier: MIT
// A scripted keyboard for the push-to-talk detector: the test sets which keys
// read as down, what the flags say, and sends events.
#pragma once

#include <map>
#include <memory>

#include "platform/modifier_keys.h"

namespace veskaro {

class FakeModifierKeys final : public ModifierKeys {
public:
    // Control side.
    std::map<PushToTalkKey, bool> down;
    std::uint64_t flags = 0;
    std::uint32_t nativeState = 0;
    bool fnReadable = false;

    void send(const Event& event)
    {
        if (m_handler && *m_handler)
            (*m_handler)(event);
    }
    [[nodiscard]] bool isWatched() const { return m_handler && *m_handler; }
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
        m_handler = std::make_shared<std::function<void(const Event&)>>(std::move(onEvent));
        struct Watch final : Subscription {
            std::shared_ptr<std::function<void(const Event&)>> handler;
            ~Watch() override { *handler = nullptr; }
        };
        auto watch = std::make_unique<Watch>();
        watch->handler = m_handler;
        return watch;
    }
    std::optional<PushToTalkKey> keyForNativeKey(std::uint32_t nativeVirtualKey) const override
    {
        // The fake's "native" keys are the keys' own codes.
        return PushToTalkKeys::fromKeyCode(std::uint16_t(nativeVirtualKey));
    }

private:
    std::shared_ptr<std::function<void(const Event&)>> m_handler;
};

} // namespace veskaro
