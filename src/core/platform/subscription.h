// SPDX-License-Identifier: MIT
// An owning handle for something a platform layer keeps delivering (a hot
// key, a stream of key events, a D-Bus match): destroying it stops delivery.
#pragma once

#include <functional>
#include <memory>

namespace veskaro {

class Subscription {
public:
    virtual ~Subscription() = default;
};

// One subscriber at a time: a new subscription replaces the old one, and
// destroying the handle silences it even if the slot outlives it.
template <class... Args>
class SubscriberSlot {
public:
    [[nodiscard]] std::unique_ptr<Subscription> subscribe(std::function<void(Args...)> callback)
    {
        m_callback = std::make_shared<std::function<void(Args...)>>(std::move(callback));
        struct Handle final : Subscription {
            std::shared_ptr<std::function<void(Args...)>> callback;
            ~Handle() override { *callback = nullptr; }
        };
        auto handle = std::make_unique<Handle>();
        handle->callback = m_callback;
        return handle;
    }
    void notify(Args... args) const
    {
        if (hasSubscriber())
            (*m_callback)(args...);
    }
    [[nodiscard]] bool hasSubscriber() const { return m_callback && *m_callback; }

private:
    std::shared_ptr<std::function<void(Args...)>> m_callback;
};

} // namespace veskaro
