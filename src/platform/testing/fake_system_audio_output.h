// SPDX-License-Identifier: MIT
// A sound output in memory: controls that exist or not, can be set or not,
// fail on write on request; every write is recorded in order.
#pragma once

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "core/platform/system_audio_output.h"

namespace veskaro {

// Keeps the default device, the controls and the routes in memory, with one mutex over them so
// that the test and the code under test may call from different threads. The control-side setters
// fill this state and the overrides answer from it. A successful write changes the control's
// value, so a later read returns it, and is also logged. Setting the default does not tell the
// watchers: a test calls setDefault first and notifyDefaultChanged after it.
class FakeSystemAudioOutput final : public SystemAudioOutput {
public:
    struct ControlState {
        float value = 0;
        bool settable = true;
        bool failWrites = false;
    };

    std::optional<QString> defaultOutputDevice() override
    {
        std::lock_guard g(m_lock);
        ++m_defaultReads;
        return m_default;
    }
    bool isSettable(const Address& a) override
    {
        std::lock_guard g(m_lock);
        const auto it = m_controls.find(key(a));
        // A control that does not exist answers the same as one with settable off.
        return it != m_controls.end() && it->second.settable;
    }
    std::optional<float> read(const Address& a) override
    {
        std::lock_guard g(m_lock);
        const auto it = m_controls.find(key(a));
        if (it == m_controls.end())
            return std::nullopt;
        return it->second.value;
    }
    bool write(const Address& a, float value) override
    {
        std::lock_guard g(m_lock);
        const auto it = m_controls.find(key(a));
        // A refused write leaves both the value and the log as they were. settable plays no part
        // here; it only shapes the answer of isSettable.
        if (it == m_controls.end() || it->second.failWrites)
            return false;
        it->second.value = value;
        m_writes.push_back({a, value});
        return true;
    }
    std::optional<Route> route(const QString& device) override
    {
        std::lock_guard g(m_lock);
        const auto it = m_routes.find(device);
        if (it == m_routes.end())
            return std::nullopt;
        return it->second;
    }
    std::unique_ptr<Registration> watchDefaultOutput(std::function<void()> changed) override
    {
        std::lock_guard g(m_lock);
        m_watchers.push_back(std::make_shared<std::function<void()>>(std::move(changed)));
        struct Watch final : Registration {
            std::shared_ptr<std::function<void()>> f;
            // Ending the registration empties the shared function and leaves its slot in
            // m_watchers; notifyDefaultChanged passes over empty ones.
            ~Watch() override { *f = nullptr; }
        };
        auto w = std::make_unique<Watch>();
        w->f = m_watchers.back();
        return w;
    }

    // --- control side ---
    void setDefault(std::optional<QString> device)
    {
        std::lock_guard g(m_lock);
        m_default = std::move(device);
    }
    void setControl(const Address& a, ControlState state)
    {
        std::lock_guard g(m_lock);
        m_controls[key(a)] = state;
    }
    void setRoute(const QString& device, Route route)
    {
        std::lock_guard g(m_lock);
        m_routes[device] = std::move(route);
    }
    void removeDevice(const QString& device)
    {
        std::lock_guard g(m_lock);
        // Only the controls go. The route and the default stay, so a test that unplugs the default
        // device also calls setDefault.
        std::erase_if(m_controls, [&](const auto& kv) { return std::get<0>(kv.first) == device; });
    }
    // Runs the watchers on the calling thread.
    void notifyDefaultChanged()
    {
        std::vector<std::shared_ptr<std::function<void()>>> ws;
        {
            std::lock_guard g(m_lock);
            // Copied so the watchers run without the lock: one that calls defaultOutputDevice
            // would otherwise lock a non-recursive mutex twice. The copies share their functions
            // with the registrations, so a watch ended by an earlier watcher in this round is
            // skipped.
            ws = m_watchers;
        }
        for (const auto& w : ws)
            if (*w)
                (*w)();
    }
    struct Write {
        Address address;
        float value;
        friend bool operator==(const Write&, const Write&) = default;
    };
    [[nodiscard]] std::vector<Write> writes() const
    {
        std::lock_guard g(m_lock);
        return m_writes;
    }
    [[nodiscard]] int defaultReads() const
    {
        std::lock_guard g(m_lock);
        return m_defaultReads;
    }

private:
    using Key = std::tuple<QString, int, int>;
    // The device comes first in the key because removeDevice matches on element 0.
    static Key key(const Address& a) { return {a.device, int(a.control), a.element}; }

    mutable std::mutex m_lock;
    std::optional<QString> m_default;
    std::map<Key, ControlState> m_controls;
    std::map<QString, Route> m_routes;
    std::vector<Write> m_writes;
    std::vector<std::shared_ptr<std::function<void()>>> m_watchers;
    int m_defaultReads = 0;
};

} // namespace veskaro
