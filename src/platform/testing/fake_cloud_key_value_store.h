// SPDX-License-Identifier: MIT
// An in-memory shared store for tests. The control side plays the other
// device (`changeFromAnotherDevice`) and scripts failed writes.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/platform/cloud_key_value_store.h"

namespace veskaro {

// Keeps values and conflict copies in maps that are open to direct inspection and change. While
// available is false, reads find nothing and writes and removals fail, but the contents stay and
// show again once it is true. setData() notifies nobody; changeFromAnotherDevice() stores a value
// and then calls the observers.
class FakeCloudKeyValueStore final : public CloudKeyValueStore {
public:
    [[nodiscard]] bool isAvailable() const override { return available; }
    [[nodiscard]] std::optional<QByteArray> data(const QString& key) const override
    {
        const auto it = values.find(key);
        if (!available || it == values.end())
            return std::nullopt;
        return it->second;
    }
    bool setData(const QString& key, const QByteArray& value) override
    {
        if (!available || failWrites)
            return false;
        values[key] = value;
        ++writeCount;
        return true;
    }
    void synchronize() override { ++synchronizeCount; }
    [[nodiscard]] std::unique_ptr<Registration>
    observeExternalChanges(std::function<void(const QStringList&)> handler) override
    {
        // Like the real store's watch: dropping the registration ends it.
        auto shared = std::make_shared<std::function<void(const QStringList&)>>(std::move(handler));
        // Only a weak pointer is kept here. The returned Watch holds the lasting shared one, so
        // destroying it frees the handler and the stale entry no longer locks.
        handlers.push_back(shared);
        struct Watch final : Registration {
            std::shared_ptr<std::function<void(const QStringList&)>> handler;
        };
        auto watch = std::make_unique<Watch>();
        watch->handler = std::move(shared);
        return watch;
    }

    [[nodiscard]] QStringList conflictCopies(const QString& key) const override
    {
        QStringList names;
        // An unavailable store and a key without copies both give an empty list.
        if (const auto it = copies.find(key); available && it != copies.end())
            for (const auto& entry : it->second)
                names << entry.first;
        return names;
    }
    [[nodiscard]] std::optional<QByteArray> conflictCopyData(const QString& key, const QString& copy) const override
    {
        const auto it = copies.find(key);
        if (!available || it == copies.end() || !it->second.contains(copy))
            return std::nullopt;
        return it->second.at(copy);
    }
    bool removeConflictCopy(const QString& key, const QString& copy) override
    {
        const auto it = copies.find(key);
        // The tests run left to right, so nothing is erased while unavailable and the end iterator
        // is never dereferenced. Removing the same copy twice returns true, then false.
        return available && it != copies.end() && it->second.erase(copy) == 1;
    }

    // --- Control side ---
    void changeFromAnotherDevice(const QString& key, const QByteArray& value)
    {
        // Stored before the handlers run, so one that calls data() sees the new value. This
        // ignores available and failWrites and leaves writeCount alone, which counts only
        // successful setData() calls.
        values[key] = value;
        for (const auto& weak : handlers)
            if (const auto handler = weak.lock())
                (*handler)({key});
    }

    bool available = true;
    bool failWrites = false;
    std::map<QString, QByteArray> values;
    // Conflict copies by key, then by copy name.
    std::map<QString, std::map<QString, QByteArray>> copies;
    int writeCount = 0;
    int synchronizeCount = 0;
    std::vector<std::weak_ptr<std::function<void(const QStringList&)>>> handlers;
};

} // namespace veskaro
