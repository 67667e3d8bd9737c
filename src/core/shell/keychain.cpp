// SPDX-License-Identifier: MIT
#include "core/shell/keychain.h"

#include <atomic>

#include "core/kit/text.h"

namespace veskaro::Keychain {

namespace {
// Reads, saves and removes keys through one process-wide store pointer, which setStore installs
// and the calls load when they need it. While it is null, exists gives false, read gives nullopt
// and deleteItem gives kNotAvailable, as do the live operations. The atomic lets threads swap and
// load the pointer without a data race, but it does not own the store, which has to outlive the
// calls using it. A save reaches the store only through the Operations it is given.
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

// Each lambda loads the store when it runs, not when live() is called, so operations made before
// setStore still reach the store installed later.
Operations Operations::live()
{
    return Operations{
        [](const SecretQuery& q, const QByteArray& d) {
            auto* s = store();
            return s ? s->add(q, d) : SecretStore::kNotAvailable;
        },
        [](const SecretQuery& q, const QByteArray& d) {
            auto* s = store();
            return s ? s->update(q, d) : SecretStore::kNotAvailable;
        },
        [](const SecretQuery& q) {
            auto* s = store();
            return s ? s->remove(q) : SecretStore::kNotAvailable;
        },
    };
}

bool exists(const QString& service, const QString& account)
{
    auto* s = store();
    return s && s->find({service, account}, nullptr) == SecretStore::kSuccess;
}

std::optional<QString> read(const QString& service, const QString& account)
{
    auto* s = store();
    if (!s)
        return std::nullopt;
    QByteArray data;
    if (s->find({service, account}, &data) != SecretStore::kSuccess)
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
    // An existing item is updated in place first. If that fails, it is removed and added afresh;
    // an item already gone counts as removed. When the removal fails otherwise, the caller gets
    // the error of the update, not of the removal.
    if (status == SecretStore::kDuplicateItem) {
        status = operations.update(query, bytes);
        if (status != SecretStore::kSuccess) {
            const Status deleteStatus = operations.remove(query);
            if (deleteStatus == SecretStore::kSuccess || deleteStatus == SecretStore::kItemNotFound)
                status = operations.add(query, bytes);
        }
    }
    return status;
}

Status deleteItem(const QString& service, const QString& account)
{
    auto* s = store();
    if (!s)
        return SecretStore::kNotAvailable;
    const Status status = s->remove({service, account});
    return status == SecretStore::kItemNotFound ? SecretStore::kSuccess : status;
}

QString statusMessage(Status status)
{
    switch (status) {
    case SecretStore::kSuccess:
        return QString();
    case SecretStore::kNotAvailable:
        return QStringLiteral("キーリング（Secret Service）が見つかりません。デスクトップのキーリングを起動してください。");
    case SecretStore::kAuthFailed:
    case SecretStore::kInteractionNotAllowed:
        return QStringLiteral("キーリングがロックされています。ロックを解除してからもう一度お試しください。");
    default:
        return QStringLiteral("キーリングの操作に失敗しました（コード %1）。").arg(status);
    }
}

} // namespace veskaro::Keychain
