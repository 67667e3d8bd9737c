// SPDX-License-Identifier: MIT
// Machine-wide notices in memory. The test posts as any application (or as
// an impostor) and sees what this side posted. Delivery follows the layer's
// contract: a handler hears only the application it asked for.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "core/platform/distributed_notifications.h"

namespace veskaro {

class FakeDistributedNotifications final : public DistributedNotifications {
public:
    void post(const QString& name, const QVariantMap& userInfo) override { m_posted.push_back({name, userInfo}); }
    std::unique_ptr<Registration> observe(const QString& name, const QString& fromApplication,
                                          std::function<void(const QVariantMap&)> handler) override
    {
        auto entry = std::make_shared<Observer>(Observer{name, fromApplication, std::move(handler)});
        m_observers.push_back(entry);
        struct Watch final : Registration {
            std::shared_ptr<Observer> o;
            ~Watch() override { o->handler = nullptr; }
        };
        auto w = std::make_unique<Watch>();
        w->o = entry;
        return w;
    }
    bool isApplicationRunning(const QString& application) override { return m_running.count(application) > 0; }

    // --- control side ---
    struct Posted {
        QString name;
        QVariantMap userInfo;
    };
    [[nodiscard]] const std::vector<Posted>& posted() const { return m_posted; }
    [[nodiscard]] std::vector<QString> postedNames() const
    {
        std::vector<QString> out;
        for (const auto& p : m_posted)
            out.push_back(p.name);
        return out;
    }
    void setRunning(const QString& application, bool running)
    {
        if (running)
            m_running.insert(application);
        else
            m_running.erase(application);
    }
    // A notice from `sender`; returns how many handlers heard it.
    int deliver(const QString& name, const QString& sender, const QVariantMap& userInfo = {})
    {
        int heard = 0;
        auto observers = m_observers;
        for (const auto& o : observers) {
            if (o->name == name && o->from == sender && o->handler) {
                o->handler(userInfo);
                ++heard;
            }
        }
        return heard;
    }

private:
    struct Observer {
        QString name;
        QString from;
        std::function<void(const QVariantMap&)> handler;
    };
    std::vector<Posted> m_posted;
    std::vector<std::shared_ptr<Observer>> m_observers;
    std::set<QString> m_running;
};

} // namespace veskaro
