// SPDX-License-Identifier: MIT
#include "platform/linux/dbus/lazy_secret_store.h"

#include "platform/linux/process/program_module.h"

namespace veskaro {

// Forwards each secret operation to a store made by a separately loaded module. The four
// operations call store(), which loads the module on first use, and they answer NotAvailable when
// it yields no store.
LazySecretStore::LazySecretStore() = default;

LazySecretStore::~LazySecretStore()
{
    // The store's code lives in the library, so the store must go first.
    m_store.reset();
    if (m_library)
        m_library->setLoadHints(QLibrary::PreventUnloadHint);
}

SecretStore* LazySecretStore::store()
{
    // One attempt per object: a failed load isn't retried, and threads that arrive meanwhile wait
    // for its result.
    std::call_once(m_once, [this] {
        m_library = openProgramModule(QStringLiteral("veskaro-keychain"));
        using Make = SecretStore* (*)();
        if (m_library) {
            if (auto make = reinterpret_cast<Make>(m_library->resolve("veskaroMakeSecretStore")))
                m_store.reset(make());
        }
        // Atomic, so isLoaded() can read it from any thread without starting a load.
        m_loaded = m_store != nullptr;
    });
    return m_store.get();
}

bool LazySecretStore::isLoaded() const
{
    return m_loaded;
}

SecretStore::Status LazySecretStore::find(const SecretQuery& query, QByteArray* data)
{
    SecretStore* s = store();
    return s ? s->find(query, data) : Status::NotAvailable;
}

SecretStore::Status LazySecretStore::add(const SecretQuery& query, const QByteArray& data)
{
    SecretStore* s = store();
    return s ? s->add(query, data) : Status::NotAvailable;
}

SecretStore::Status LazySecretStore::update(const SecretQuery& query, const QByteArray& data)
{
    SecretStore* s = store();
    return s ? s->update(query, data) : Status::NotAvailable;
}

SecretStore::Status LazySecretStore::remove(const SecretQuery& query)
{
    SecretStore* s = store();
    return s ? s->remove(query) : Status::NotAvailable;
}

} // namespace veskaro
