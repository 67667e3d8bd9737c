// SPDX-License-Identifier: MIT
// The desktop's key ring, as the KeyRing helpers need it: generic secrets
// identified by a service and an account. Calls are synchronous and may be
// made from any thread; a store that must ask the user to unlock answers
// with a status instead of waiting on the main thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace veskaro {

struct SecretQuery {
    QString service;
    QString account;
    friend bool operator==(const SecretQuery&, const SecretQuery&) = default;
};

class SecretStore {
public:
    // Why a call did what it did.
    enum class Status {
        Success,
        NotAvailable,   // no secret service on the bus
        Locked,         // the key ring is locked and unlocking was refused
        WouldPrompt,    // answering would mean asking the user now
        DuplicateItem,  // add: the item is already there
        ItemNotFound,
        Failed,         // any other failure of the service
    };

    virtual ~SecretStore() = default;

    [[nodiscard]] virtual Status find(const SecretQuery& query, QByteArray* data) = 0; // data may be null
    [[nodiscard]] virtual Status add(const SecretQuery& query, const QByteArray& data) = 0; // DuplicateItem when present
    [[nodiscard]] virtual Status update(const SecretQuery& query, const QByteArray& data) = 0; // ItemNotFound when absent
    [[nodiscard]] virtual Status remove(const SecretQuery& query) = 0; // ItemNotFound when absent
};

} // namespace veskaro
