// SPDX-License-Identifier: MIT
#include "core/shell/key_ring.h"

#include "core/kit/text.h"

namespace veskaro {

// Reads, saves and deletes keys in a SecretStore and remembers which service and account pairs
// last gave a usable key. read() updates that set, save() and deleteItem() drop the pair from it,
// and exists() consults it to avoid fetching the secret again. The mutex guards the set, not the
// calls to the store. A null store is allowed: reads find nothing and changes return NotAvailable.
KeyRing::KeyRing(SecretStore* store, QObject* parent) : QObject(parent), m_store(store)
{
}

KeyRing::Operations KeyRing::operations() const
{
    // The lambdas capture the store and not this object, so they stay valid only as long as the
    // store does.
    SecretStore* s = m_store;
    return Operations{
        [s](const SecretQuery& q, const QByteArray& d) { return s ? s->add(q, d) : Status::NotAvailable; },
        [s](const SecretQuery& q, const QByteArray& d) { return s ? s->update(q, d) : Status::NotAvailable; },
        [s](const SecretQuery& q) { return s ? s->remove(q) : Status::NotAvailable; },
    };
}

void KeyRing::remember(const SecretQuery& query, bool usable) const
{
    std::lock_guard lock(m_mutex);
    if (usable)
        m_usable.insert({query.service, query.account});
    else
        m_usable.erase({query.service, query.account});
}

bool KeyRing::exists(const QString& service, const QString& account) const
{
    // The store is asked even for a remembered pair, so an item removed by another program is
    // noticed.
    if (!m_store || m_store->find({service, account}, nullptr) != Status::Success)
        return false;
    {
        // The lock must end with this block, because read() takes the same mutex through
        // remember().
        std::lock_guard lock(m_mutex);
        if (m_usable.count({service, account}))
            return true;
    }
    return read(service, account).has_value();
}

std::optional<QString> KeyRing::read(const QString& service, const QString& account) const
{
    if (!m_store)
        return std::nullopt;
    const SecretQuery query{service, account};
    QByteArray data;
    if (m_store->find(query, &data) != Status::Success)
        return std::nullopt;
    std::optional<QString> key;
    if (const auto decoded = text::decodeUtf8Strict(data))
        key = text::trimmedWhitespaceAndNewlines(*decoded);
    // Blank or undecodable, the item could only be sent as an empty key.
    const bool usable = key && !key->isEmpty();
    // An unusable item is forgotten, so exists() reads it afresh each time until it turns usable.
    remember(query, usable);
    return usable ? key : std::nullopt;
}

KeyRing::Status KeyRing::save(const QString& value, const QString& service, const QString& account)
{
    return save(value, service, account, operations());
}

KeyRing::Status KeyRing::save(const QString& value, const QString& service, const QString& account,
                              const Operations& operations)
{
    const SecretQuery query{service, account};
    const QByteArray bytes = value.toUtf8();
    Status status = operations.add(query, bytes);
    if (status == Status::DuplicateItem) {
        status = operations.update(query, bytes);
        if (status != Status::Success) {
            // When the update fails, the item is removed and added anew. ItemNotFound also clears
            // the way for the add; after any other removal error the status of the failed update
            // is returned.
            const Status deleteStatus = operations.remove(query);
            if (deleteStatus == Status::Success || deleteStatus == Status::ItemNotFound)
                status = operations.add(query, bytes);
        }
    }
    // Even a failed replacement may have removed the old item.
    remember(query, /*usable=*/false);
    // Sent on failure too, since the old item may be gone. remember() has already released the
    // mutex, so a slot may call exists() or read().
    Q_EMIT changed(service);
    return status;
}

KeyRing::Status KeyRing::deleteItem(const QString& service, const QString& account)
{
    if (!m_store)
        return Status::NotAvailable;
    const Status status = m_store->remove({service, account});
    remember({service, account}, /*usable=*/false);
    Q_EMIT changed(service);
    // An item that was already missing is the result the caller wanted, so it counts as success.
    return status == Status::ItemNotFound ? Status::Success : status;
}

QString KeyRing::statusMessage(Status status)
{
    switch (status) {
    case Status::Success:
        return QString();
    case Status::NotAvailable:
        return QStringLiteral("キーリング（Secret Service）が見つかりません。デスクトップのキーリングを起動してください。");
    case Status::Locked:
    case Status::WouldPrompt:
        return QStringLiteral("キーリングがロックされています。ロックを解除してからもう一度お試しください。");
    case Status::DuplicateItem:
    case Status::ItemNotFound:
    case Status::Failed:
        break;
    }
    return QStringLiteral("キーリングの操作に失敗しました。");
}

} // namespace veskaro
