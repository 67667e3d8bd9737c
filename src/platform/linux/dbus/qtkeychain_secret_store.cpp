// SPDX-License-Identifier: MIT
#include "platform/linux/dbus/qtkeychain_secret_store.h"

#include <future>

#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

namespace veskaro {

namespace {

// Turns QtKeychain's asynchronous jobs into blocking calls with a time limit. The public
// operations go through read(), write() and erase(), which start a job on the worker thread with
// startJob(), wait on a future and give up with WouldPrompt. statusOf() reduces a job's error to a
// Status. remember() notes presence in m_presence under m_mutex, and find() without a data pointer
// answers from there when it can.
SecretStore::Status statusOf(const QKeychain::Job& job)
{
    switch (job.error()) {
    case QKeychain::NoError:
        return SecretStore::Status::Success;
    case QKeychain::EntryNotFound:
        return SecretStore::Status::ItemNotFound;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return SecretStore::Status::Locked;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStore::Status::NotAvailable;
    case QKeychain::OtherError:
    case QKeychain::CouldNotDeleteEntry:
        // These codes don't tell the cause, so the message below decides between NotAvailable and
        // Failed.
        break;
    }
    // libsecret and the D-Bus backend report a missing secret service only
    // through their message.
    const QString message = job.errorString();
    // For example, "The name org.freedesktop.secrets was not provided by any .service files"
    // matches the first marker and gives NotAvailable.
    for (const char* marker : {"org.freedesktop.secrets", "ServiceUnknown", "not provided by any"})
        if (message.contains(QLatin1String(marker), Qt::CaseInsensitive))
            return SecretStore::Status::NotAvailable;
    return SecretStore::Status::Failed;
}

// The job is created on the worker's thread, so its signals and finish run there. The lambda
// captures by value because the caller may have timed out and returned before it runs.
template <class JobType, class Setup, class Finish>
void startJob(QObject* worker, const SecretQuery& query, Setup setup, Finish finish)
{
    QMetaObject::invokeMethod(worker, [query, setup, finish] {
        auto* job = new JobType(query.service);
        // Nobody keeps a pointer to the job, so it has to delete itself after finishing.
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(query.account);
        setup(*job);
        // Connected before start(), so that the result can't be missed.
        QObject::connect(job, &QKeychain::Job::finished, job, [finish](QKeychain::Job* j) {
            finish(*static_cast<JobType*>(j));
        });
        job->start();
    });
}

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore() : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("veskaro-keyring"));
    // It has no parent, because an object with one can't be moved to another thread.
    m_worker = new QObject;
    m_worker->moveToThread(m_thread.get());
    // Deletes the worker on its own thread as that thread ends; the destructor relies on this.
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
}

QtKeychainSecretStore::~QtKeychainSecretStore()
{
    if (m_thread->isRunning()) {
        m_thread->quit();
        // A QThread must not be destroyed while it runs, and once wait() returns the worker is
        // gone too.
        m_thread->wait();
    } else {
        delete m_worker; // never started: nothing runs on it
    }
}

QObject* QtKeychainSecretStore::worker()
{
    std::call_once(m_started, [this] { m_thread->start(); });
    return m_worker;
}

std::chrono::milliseconds QtKeychainSecretStore::waitLimit() const
{
    // The main thread must stay responsive even when the key ring shows an
    // unlock prompt; background callers can afford to wait for the user.
    const bool onMainThread = QCoreApplication::instance() &&
                              QThread::currentThread() == QCoreApplication::instance()->thread();
    // The limit holds for one job. add(), update() and remove() read first and then run a second
    // job, so they can wait up to 3 s on the main thread and 60 s elsewhere.
    return onMainThread ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(30000);
}

QtKeychainSecretStore::Answer QtKeychainSecretStore::read(const SecretQuery& query)
{
    // Shared with the job's callback: after a timeout this function has returned, and a late
    // set_value() still needs a live promise.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    startJob<QKeychain::ReadPasswordJob>(
        worker(), query, [](QKeychain::ReadPasswordJob&) {},
        [promise](QKeychain::ReadPasswordJob& job) {
            Answer a;
            a.status = statusOf(job);
            if (a.status == Status::Success)
                a.data = job.binaryData();
            promise->set_value(a);
        });
    if (future.wait_for(waitLimit()) != std::future_status::ready)
        return Answer{Status::WouldPrompt, {}};
    return future.get();
}

SecretStore::Status QtKeychainSecretStore::write(const SecretQuery& query, const QByteArray& data)
{
    auto promise = std::make_shared<std::promise<Status>>();
    auto future = promise->get_future();
    startJob<QKeychain::WritePasswordJob>(
        worker(), query, [data](QKeychain::WritePasswordJob& job) { job.setBinaryData(data); },
        [promise](QKeychain::WritePasswordJob& job) { promise->set_value(statusOf(job)); });
    // A timeout doesn't cancel the job, so the write may still go through later. WouldPrompt only
    // says that no answer came in time.
    if (future.wait_for(waitLimit()) != std::future_status::ready)
        return Status::WouldPrompt;
    return future.get();
}

SecretStore::Status QtKeychainSecretStore::erase(const SecretQuery& query)
{
    auto promise = std::make_shared<std::promise<Status>>();
    auto future = promise->get_future();
    startJob<QKeychain::DeletePasswordJob>(
        worker(), query, [](QKeychain::DeletePasswordJob&) {},
        [promise](QKeychain::DeletePasswordJob& job) { promise->set_value(statusOf(job)); });
    if (future.wait_for(waitLimit()) != std::future_status::ready)
        return Status::WouldPrompt;
    return future.get();
}

void QtKeychainSecretStore::remember(const SecretQuery& query, Status status)
{
    std::lock_guard lock(m_mutex);
    // Only these two results tell whether the entry exists; any other leaves the cached answer as
    // it was.
    if (status == Status::Success)
        m_presence[{query.service, query.account}] = true;
    else if (status == Status::ItemNotFound)
        m_presence[{query.service, query.account}] = false;
}

SecretStore::Status QtKeychainSecretStore::find(const SecretQuery& query, QByteArray* data)
{
    if (!data) {
        // The lock covers the lookup alone. read() below can wait for seconds and must not hold up
        // other threads.
        std::lock_guard lock(m_mutex);
        if (auto it = m_presence.find({query.service, query.account}); it != m_presence.end())
            return it->second ? Status::Success : Status::ItemNotFound;
    }
    const Answer a = read(query);
    remember(query, a.status);
    if (data && a.status == Status::Success)
        *data = a.data;
    return a.status;
}

SecretStore::Status QtKeychainSecretStore::add(const SecretQuery& query, const QByteArray& data)
{
    // A write job replaces an existing entry, so add() has to look first to report a duplicate.
    const Answer existing = read(query);
    if (existing.status == Status::Success)
        return Status::DuplicateItem;
    // Locked, timed out or failed: the entry may exist, so nothing is written.
    if (existing.status != Status::ItemNotFound)
        return existing.status;
    const Status status = write(query, data);
    remember(query, status);
    return status;
}

SecretStore::Status QtKeychainSecretStore::update(const SecretQuery& query, const QByteArray& data)
{
    const Answer existing = read(query);
    if (existing.status != Status::Success)
        return existing.status;
    const Status status = write(query, data);
    remember(query, status);
    return status;
}

SecretStore::Status QtKeychainSecretStore::remove(const SecretQuery& query)
{
    const Answer existing = read(query);
    remember(query, existing.status);
    if (existing.status != Status::Success)
        return existing.status;
    const Status status = erase(query);
    // A successful erase means the entry is absent. Passing on Success itself would cache it as
    // present.
    if (status == Status::Success)
        remember(query, Status::ItemNotFound);
    return status;
}

} // namespace veskaro
