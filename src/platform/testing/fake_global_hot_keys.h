// SPDX-License-Identifier: MIT
// Hot keys in memory: the test marks combinations as taken by another
// application, sees what is registered and presses what is.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>

#include <QMetaObject>
#include <QCoreApplication>

#include "core/platform/global_hot_keys.h"

namespace veskaro {

class FakeGlobalHotKeys final : public GlobalHotKeys {
public:
    using Combination = std::pair<HotkeyKey, std::uint32_t>;

    std::set<Combination> takenByOthers;
    int registrationAttempts = 0;

    [[nodiscard]] bool isRegistered(HotkeyKey key, std::uint32_t modifiers) const
    {
        return m_live->count({key, modifiers}) != 0;
    }
    [[nodiscard]] std::size_t registeredCount() const { return m_live->size(); }
    // Like the real one: the callback runs from the event loop, not inside
    // press(), and not at all once its registration is gone by then.
    void press(HotkeyKey key, std::uint32_t modifiers)
    {
        const auto it = m_live->find({key, modifiers});
        if (it == m_live->end())
            return;
        std::weak_ptr<std::function<void()>> callback = it->second;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [callback] {
                if (const auto live = callback.lock())
                    (*live)();
            },
            Qt::QueuedConnection);
    }

    Expected<std::unique_ptr<Subscription>, Failure>
    registerHotKey(HotkeyKey key, std::uint32_t modifiers, std::function<void()> onPressed) override
    {
        ++registrationAttempts;
        const Combination combination{key, modifiers};
        if (takenByOthers.count(combination) || m_live->count(combination))
            return unexpected(Failure::Taken);
        m_live->emplace(combination, std::make_shared<std::function<void()>>(std::move(onPressed)));
        struct Registration final : Subscription {
            std::weak_ptr<Live> live;
            Combination combination;
            ~Registration() override
            {
                if (auto map = live.lock())
                    map->erase(combination);
            }
        };
        auto registration = std::make_unique<Registration>();
        registration->live = m_live;
        registration->combination = combination;
        return std::unique_ptr<Subscription>(std::move(registration));
    }

private:
    using Live = std::map<Combination, std::shared_ptr<std::function<void()>>>;
    std::shared_ptr<Live> m_live = std::make_shared<Live>();
};

} // namespace veskaro
