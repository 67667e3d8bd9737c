// SPDX-License-Identifier: MIT
// The desktop's key ring through QtKeychain over the Secret Service. Its
// insecure plain-text fallback stays off: without a secret service every call
// answers "not available" and no key is ever written to disk in the clear.
//
// QtKeychain is asynchronous; the calls here run its jobs on a worker thread
// and wait a bounded time, so a locked key ring that shows an unlock prompt
// never holds the main thread for long. Presence answers are cached (our own
// saves and deletes keep the cache true), because the controller and the
// settings window ask for presence often.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "core/platform/secret_store.h"

class QThread;
class QObject;

namespace veskaro {

class QtKeychainSecretStore final : public SecretStore {
public:
    QtKeychainSecretStore();
    ~QtKeychainSecretStore() override;

    Status find(const SecretQuery& query, QByteArray* data) override;
    Status add(const SecretQuery& query, const QByteArray& data) override;
    Status update(const SecretQuery& query, const QByteArray& data) override;
    Status remove(const SecretQuery& query) override;

private:
    struct Answer {
        Status status = Status::Failed;
        QByteArray data;
    };
    Answer read(const SecretQuery& query);
    Status write(const SecretQuery& query, const QByteArray& data);
    Status erase(const SecretQuery& query);
    std::chrono::milliseconds waitLimit() const;
    // The worker thread starts with the first secret asked for, not at launch.
    QObject* worker();
    void remember(const SecretQuery& query, Status status);

    std::unique_ptr<QThread> m_thread;
    QObject* m_worker = nullptr; // lives on m_thread
    std::once_flag m_started;
    std::mutex m_mutex;
    std::map<std::pair<QString, QString>, bool> m_presence;
};

} // namespace veskaro
