// SPDX-License-Identifier: MIT
// An in-memory key ring with scripted failures.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "core/platform/secret_store.h"

namespace veskaro {

// Keeps secrets in a map keyed by service and account, and answers with the statuses a key ring
// would give. The four overridden operations check failAll before touching the map, so a scripted
// failure changes nothing stored; put and stored bypass it, letting a test arrange and inspect
// contents even then. Each method takes the same non-recursive mutex, so none may call another
// while holding it.
class FakeSecretStore final : public SecretStore {
public:
    Status find(const SecretQuery& q, QByteArray* data) override
    {
        std::lock_guard lock(m_mutex);
        // Counted before the failure check, so refused lookups count too.
        ++findCalls;
        if (failAll)
            return *failAll;
        auto it = m_items.find(key(q));
        if (it == m_items.end())
            return Status::ItemNotFound;
        // A null pointer asks only whether the item exists.
        if (data)
            *data = it->second;
        return Status::Success;
    }
    Status add(const SecretQuery& q, const QByteArray& data) override
    {
        std::lock_guard lock(m_mutex);
        if (failAll)
            return *failAll;
        // An existing item keeps its old value here, whereas put() overwrites it.
        if (m_items.count(key(q)))
            return Status::DuplicateItem;
        m_items[key(q)] = data;
        return Status::Success;
    }
    Status update(const SecretQuery& q, const QByteArray& data) override
    {
        std::lock_guard lock(m_mutex);
        if (failAll)
            return *failAll;
        auto it = m_items.find(key(q));
        if (it == m_items.end())
            return Status::ItemNotFound;
        it->second = data;
        return Status::Success;
    }
    Status remove(const SecretQuery& q) override
    {
        std::lock_guard lock(m_mutex);
        if (failAll)
            return *failAll;
        // erase returns how many entries went, 0 or 1, which picks the status.
        return m_items.erase(key(q)) ? Status::Success : Status::ItemNotFound;
    }

    // Control side.
    void put(const QString& service, const QString& account, const QByteArray& data)
    {
        std::lock_guard lock(m_mutex);
        m_items[{service, account}] = data;
    }
    std::optional<QByteArray> stored(const QString& service, const QString& account) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find({service, account});
        return it == m_items.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    std::optional<Status> failAll; // every call answers this status
    int findCalls = 0;

private:
    static std::pair<QString, QString> key(const SecretQuery& q) { return {q.service, q.account}; }
    // Mutable because stored() is const yet must lock.
    mutable std::mutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
};

} // namespace veskaro
