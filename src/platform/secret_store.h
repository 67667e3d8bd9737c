// SPDX-License-Identifier: MIT
// The desktop's key ring, as the Keychain helpers need it: generic secrets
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
    // The status codes keep the values the stored-key callers already know.
    using Status = int;
    static constexpr Status kSuccess = 0;
    static constexpr Status kNotAvailable = -25291;    // no secret service on the bus
    static constexpr Status kAuthFailed = -25293;      // locked, unlock refused
    static constexpr Status kDuplicateItem = -25299;
    static constexpr Status kItemNotFound = -25300;
    static constexpr Status kInteractionNotAllowed = -25308; // would have to prompt
    static constexpr Status kIoError = -36;

    virtual ~SecretStore() = default;

    [[nodiscard]] virtual Status find(const SecretQuery& query, QByteArray* data) = 0; // data may be null
    [[nodiscard]] virtual Status add(const SecretQuery& query, const QByteArray& data) = 0; // kDuplicateItem when present
    [[nodiscard]] virtual Status update(const SecretQuery& query, const QByteArray& data) = 0; // kItemNotFound when absent
    [[nodiscard]] virtual Status remove(const SecretQuery& query) = 0; // kItemNotFound when absent
};

} // namespace veskaro
