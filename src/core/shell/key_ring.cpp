// SPDX-License-Identifier: MIT
#include "core/shell/key_ring.h"

#include <atomic>

#include "core/kit/text.h"
#include "core/shell/key_ring_changes.h"

namespace veskaro::KeyRing {

namespace {
std::atomic<SecretStore*> g_store{nullptr};
}

void setStore(SecretStore* s)
{
    g_store.store(s);
}

SecretStore* store()
{
    return g_store.load();
}

Operations Operations::live()
{
    return Operations{
        [](const SecretQuery& q, const QByteArray& d) {
            auto* s = store();
            return s ? s->add(q, d) : SecretStore::Status::NotAvailable;
        },
        [](const SecretQuery& q, const QByteArray& d) {
            auto* s = store();
            return s ? s->update(q, d) : SecretStore::Status::NotAvailable;
        },
        [](const SecretQuery& q) {
            auto* s = store();
            return s ? s->remove(q) : SecretStore::Status::NotAvailable;
        },
    };
}

bool exists(const QString& service, const QString& account)
{
    auto* s = store();
    return s && s->find({service, account}, nullptr) == SecretStore::Status::Success;
}

std::optional<QString> read(const QString& service, const QString& account)
{
    auto* s = store();
    if (!s)
        return std::nullopt;
    QByteArray data;
    if (s->find({service, account}, &data) != SecretStore::Status::Success)
        return std::nullopt;
    auto decoded = text::decodeUtf8Strict(data);
    if (!decoded)
        return std::nullopt;
    return text::trimmedWhitespaceAndNewlines(*decoded);
}

Status save(const QString& value, const QString& service, const QString& account, const Operations& operations)
{
    const SecretQuery query{service, account};
    const QByteArray bytes = value.toUtf8();
    Status status = operations.add(query, bytes);
    if (status == SecretStore::Status::DuplicateItem) {
        status = operations.update(query, bytes);
        if (status != SecretStore::Status::Success) {
            const Status deleteStatus = operations.remove(query);
            if (deleteStatus == SecretStore::Status::Success || deleteStatus == SecretStore::Status::ItemNotFound)
                status = operations.add(query, bytes);
        }
    }
    // Even a failed replacement may have removed the old item.
    KeyRingChanges::post(service);
    return status;
}

Status deleteItem(const QString& service, const QString& account)
{
    auto* s = store();
    if (!s)
        return SecretStore::Status::NotAvailable;
    const Status status = s->remove({service, account});
    KeyRingChanges::post(service);
    return status == SecretStore::Status::ItemNotFound ? SecretStore::Status::Success : status;
}

QString statusMessage(Status status)
{
    switch (status) {
    case SecretStore::Status::Success:
        return QString();
    case SecretStore::Status::NotAvailable:
        return QStringLiteral("キーリング（Secret Service）が見つかりません。デスクトップのキーリングを起動してください。");
    case SecretStore::Status::Locked:
    case SecretStore::Status::WouldPrompt:
        return QStringLiteral("キーリングがロックされています。ロックを解除してからもう一度お試しください。");
    case SecretStore::Status::DuplicateItem:
    case SecretStore::Status::ItemNotFound:
    case SecretStore::Status::Failed:
        break;
    }
    return QStringLiteral("キーリングの操作に失敗しました。");
}

} // namespace veskaro::KeyRing
