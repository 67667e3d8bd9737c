// SPDX-License-Identifier: MIT
#include "platform/linux/folder_cloud_key_value_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include "core/kit/files.h"

namespace veskaro {

namespace {

QByteArray contentHash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

class FolderCloudKeyValueStore::Observer final : public Registration {
public:
    Observer(FolderCloudKeyValueStore* store, int id) : m_store(store), m_id(id) {}
    ~Observer() override
    {
        if (!m_store)
            return;
        auto& handlers = m_store->m_handlers;
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                      [this](const auto& entry) { return entry.first == m_id; }),
                       handlers.end());
    }

private:
    QPointer<FolderCloudKeyValueStore> m_store;
    int m_id;
};

FolderCloudKeyValueStore::FolderCloudKeyValueStore(QString folder, Clock& clock, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_clock(&clock)
{
    if (!isAvailable())
        return;
    m_watcher.addPath(m_folder);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scan(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { scan(); });
    // What stands in the folder at the start is the baseline, not a change.
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isValidKey(name))
            continue;
        if (auto bytes = data(name))
            m_known.insert(name, contentHash(*bytes));
    }
    schedulePoll();
}

FolderCloudKeyValueStore::~FolderCloudKeyValueStore() = default;

bool FolderCloudKeyValueStore::isValidKey(const QString& key)
{
    if (key.isEmpty() || key.size() > 200 || key.startsWith(u'.'))
        return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
               c == u'_' || c == u'-';
    });
}

bool FolderCloudKeyValueStore::isAvailable() const
{
    return !m_folder.isEmpty() && QFileInfo(m_folder).isDir();
}

QString FolderCloudKeyValueStore::pathFor(const QString& key) const
{
    return m_folder + u'/' + key;
}

std::optional<QByteArray> FolderCloudKeyValueStore::data(const QString& key) const
{
    if (!isAvailable() || !isValidKey(key))
        return std::nullopt;
    const QFileInfo info(pathFor(key));
    if (!info.isFile() || info.isSymLink() || info.size() > kMaxValueBytes)
        return std::nullopt;
    auto bytes = files::readAll(info.filePath());
    if (!bytes)
        return std::nullopt;
    return std::move(bytes.value());
}

bool FolderCloudKeyValueStore::setData(const QString& key, const QByteArray& value)
{
    if (!isAvailable() || !isValidKey(key))
        return false;
    if (!files::writeAtomically(pathFor(key), value))
        return false;
    // Only a value that reached the folder is ours; the watch then skips it.
    m_known.insert(key, contentHash(value));
    return true;
}

void FolderCloudKeyValueStore::synchronize()
{
    scan();
}

std::unique_ptr<Registration>
FolderCloudKeyValueStore::observeExternalChanges(std::function<void(const QStringList&)> handler)
{
    const int id = m_nextHandlerID++;
    m_handlers.emplace_back(id, std::move(handler));
    return std::make_unique<Observer>(this, id);
}

void FolderCloudKeyValueStore::scan()
{
    if (!isAvailable())
        return;
    QStringList changed;
    QSet<QString> present;
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!isValidKey(name))
            continue; // the sync engine's temporary files, anything foreign
        const auto bytes = data(name);
        if (!bytes)
            continue;
        present.insert(name);
        const QByteArray hash = contentHash(*bytes);
        if (m_known.value(name) != hash) {
            m_known.insert(name, hash);
            changed << name;
        }
    }
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (!present.contains(it.key())) {
            changed << it.key();
            it = m_known.erase(it);
        } else {
            ++it;
        }
    }
    if (changed.isEmpty())
        return;
    changed.sort();
    const auto handlers = m_handlers; // a handler may unregister itself
    for (const auto& [id, handler] : handlers)
        handler(changed);
}

void FolderCloudKeyValueStore::schedulePoll()
{
    m_poll = m_clock->schedule(kPollInterval, [this] {
        scan();
        schedulePoll();
    });
}

} // namespace veskaro
