// SPDX-License-Identifier: MIT
// A small key-value store that the user's own devices share: each value is a
// few hundred kilobytes at most, written whole, read whole. Changes made by
// another device are reported with the keys that changed; this program's own
// writes are not reported back to it. When no shared place is set up the
// store is unavailable: nothing reads, nothing writes, nothing is reported.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/platform/registration.h"

namespace veskaro {

class CloudKeyValueStore {
public:
    virtual ~CloudKeyValueStore() = default;

    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Nothing when the key holds no value (or the store is unavailable).
    [[nodiscard]] virtual std::optional<QByteArray> data(const QString& key) const = 0;
    // Whether the value reached the shared place; a failure leaves the old value.
    virtual bool setData(const QString& key, const QByteArray& value) = 0;
    // Looks for changes from other devices now.
    virtual void synchronize() = 0;
    // `handler` runs on the main thread with the keys another device changed.
    [[nodiscard]] virtual std::unique_ptr<Registration>
    observeExternalChanges(std::function<void(const QStringList& changedKeys)> handler) = 0;

    // When two devices wrote `key` at once, a sync engine keeps one value and
    // sets the other aside as a copy of its own (Syncthing's
    // "<name>.sync-conflict-…"); that copy is someone's content. These list the
    // copies of `key` by name, read one, and remove one once its content is
    // safe elsewhere. A new copy is reported as a change of `key`.
    [[nodiscard]] virtual QStringList conflictCopies(const QString& key) const = 0;
    [[nodiscard]] virtual std::optional<QByteArray> conflictCopyData(const QString& key,
                                                                     const QString& copy) const = 0;
    virtual bool removeConflictCopy(const QString& key, const QString& copy) = 0;
};

} // namespace veskaro
