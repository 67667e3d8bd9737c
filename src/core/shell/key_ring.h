// SPDX-License-Identifier: MIT
// The user's cloud API keys, kept only in the desktop's key ring (Secret
// Service) as generic secrets identified by service and account. None is
// built in. The process-wide store is installed by the composition root (the
// Secret Service) or by a test (an in-memory double); without one, every call
// answers "not available" and nothing is ever written to disk in the clear.
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "platform/secret_store.h"

namespace veskaro::KeyRing {

using Status = SecretStore::Status;

inline const QString kElevenLabsService = QStringLiteral("veskaro.elevenlabs");
inline const QString kAnthropicService = QStringLiteral("veskaro.anthropic");
inline const QString kAccount = QStringLiteral("veskaro");

// The replaceable store operations of a save.
struct Operations {
    std::function<Status(const SecretQuery&, const QByteArray&)> add;
    std::function<Status(const SecretQuery&, const QByteArray&)> update;
    std::function<Status(const SecretQuery&)> remove;
    // The installed store's operations.
    static Operations live();
};

// Installs the process-wide store (not owned); nullptr removes it.
void setStore(SecretStore* store);
[[nodiscard]] SecretStore* store();

[[nodiscard]] bool exists(const QString& service, const QString& account);
// The stored text, trimmed of white space and line breaks (possibly empty);
// nullopt when absent, unreadable or not UTF-8.
[[nodiscard]] std::optional<QString> read(const QString& service, const QString& account);
// Creates or replaces the item; the value is stored as given, untrimmed.
Status save(const QString& value, const QString& service, const QString& account,
            const Operations& operations = Operations::live());
// Removes the item; a missing item is success.
Status deleteItem(const QString& service, const QString& account);

// A Japanese description of a failed status, for the settings window.
[[nodiscard]] QString statusMessage(Status status);

} // namespace veskaro::KeyRing
