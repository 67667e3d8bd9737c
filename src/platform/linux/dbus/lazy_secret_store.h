// SPDX-License-Identifier: MIT
// The desktop's key ring through the module "veskaro-keychain.so"
// (QtKeychain, which in turn opens libsecret), loaded when a secret is first
// asked for. Like the store it stands in for, any thread may call; without
// the module every call answers "not available".
#pragma once

#include <memory>
#include <atomic>
#include <mutex>

#include <QLibrary>

#include "core/platform/secret_store.h"

namespace veskaro {

class LazySecretStore final : public SecretStore {
public:
    LazySecretStore();
    ~LazySecretStore() override;

    Status find(const SecretQuery& query, QByteArray* data) override;
    Status add(const SecretQuery& query, const QByteArray& data) override;
    Status update(const SecretQuery& query, const QByteArray& data) override;
    Status remove(const SecretQuery& query) override;

    // Whether the module is loaded yet (for tests).
    [[nodiscard]] bool isLoaded() const;

private:
    SecretStore* store();

    std::once_flag m_once;
    std::unique_ptr<QLibrary> m_library;
    std::unique_ptr<SecretStore> m_store;
    std::atomic<bool> m_loaded{false};
};

} // namespace veskaro
