// SPDX-License-Identifier: MIT
#include "platform/linux/xdg/folder_cloud_key_value_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include "core/kit/files.h"
#include "core/kit/temporary_files.h"

namespace veskaro {

namespace {

QByteArray contentHash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool allOf(QStringView text, qsizetype size, bool (*accept)(QChar))
{
    return text.size() == size && std::all_of(text.begin(), text.end(), accept);
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isDeviceChar(QChar c) { return (c >= u'A' && c <= u'Z') || isDigit(c); }

// ".sync-conflict-20261214-230501-ABCD234" (Syncthing; the last part is the
// short id of the device whose version lost).
constexpr QStringView kSyncthingPrefix = u".sync-conflict-";
constexpr qsizetype kSyncthingMarkerSize = kSyncthingPrefix.size() + 8 + 1 + 6 + 1 + 7;

bool isSyncthingMarker(QStringView marker)
{
    if (!marker.startsWith(kSyncthingPrefix))
        return false;
    const QStringView rest = marker.mid(kSyncthingPrefix.size());
    return rest.size() == 8 + 1 + 6 + 1 + 7 && allOf(rest.mid(0, 8), 8, isDigit) && rest[8] == u'-' &&
           allOf(rest.mid(9, 6), 6, isDigit) && rest[15] == u'-' && allOf(rest.mid(16), 7, isDeviceChar);
}

// " (conflicted copy 2026-12-14 230501)", " (Hanako's conflicted copy 2026-12-14)"
// (Nextcloud, ownCloud, Dropbox and the clients that copy them).
bool isConflictedCopyMarker(QStringView marker)
{
    if (!marker.startsWith(u" (") || !marker.endsWith(u')'))
        return false;
    const QStringView inner = marker.mid(2, marker.size() - 3);
    return inner.contains(u"conflicted copy") && !inner.contains(u'(') && !inner.contains(u')') &&
           !inner.contains(u'/');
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
    // A write cut short by a crash (here or on another computer the folder
    // is shared with) leaves its temporary file; one this old belongs to no
    // write still under way.
    constexpr qint64 kStaleTemporaryFileAge = 10; // seconds
    files::removeStaleTemporaryFiles(m_folder, &FolderCloudKeyValueStore::isValidKey,
                                     m_clock->now().addSecs(-kStaleTemporaryFileAge));
    m_watcher.addPath(m_folder);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scan(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { scan(); });
    // What stands in the folder at the start is the baseline, not a change.
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isValidKey(name) || conflictCopyKey(name))
            continue; // copies already there are still news: the first scan reports them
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

std::optional<QString> FolderCloudKeyValueStore::conflictCopyKey(const QString& name)
{
    // Both engines put their mark before the last extension, or at the end.
    const auto keyWithout = [&](qsizetype start, qsizetype end) -> std::optional<QString> {
        const QString key = name.left(start) + name.mid(end);
        if (!isValidKey(key))
            return std::nullopt;
        const qsizetype dot = key.lastIndexOf(u'.');
        const qsizetype stemEnd = dot > 0 ? dot : key.size();
        if (start != stemEnd)
            return std::nullopt;
        return key;
    };
    if (const qsizetype at = name.indexOf(kSyncthingPrefix); at > 0) {
        const qsizetype end = at + kSyncthingMarkerSize;
        if (end <= name.size() && isSyncthingMarker(QStringView(name).mid(at, end - at)))
            if (auto key = keyWithout(at, end))
                return key;
    }
    if (const qsizetype at = name.indexOf(u" ("); at > 0) {
        const qsizetype close = name.indexOf(u')', at);
        if (close > at && isConflictedCopyMarker(QStringView(name).mid(at, close + 1 - at)))
            if (auto key = keyWithout(at, close + 1))
                return key;
    }
    return std::nullopt;
}

std::optional<QByteArray> FolderCloudKeyValueStore::data(const QString& key) const
{
    if (!isAvailable() || !isValidKey(key) || conflictCopyKey(key))
        return std::nullopt;
    return readFile(key);
}

std::optional<QByteArray> FolderCloudKeyValueStore::readFile(const QString& name) const
{
    const QFileInfo info(pathFor(name));
    if (!info.isFile() || info.isSymLink() || info.size() > kMaxValueBytes)
        return std::nullopt;
    auto bytes = files::readAll(info.filePath());
    if (!bytes)
        return std::nullopt;
    return std::move(bytes.value());
}

bool FolderCloudKeyValueStore::setData(const QString& key, const QByteArray& value)
{
    if (!isAvailable() || !isValidKey(key) || conflictCopyKey(key))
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

QStringList FolderCloudKeyValueStore::conflictCopies(const QString& key) const
{
    QStringList copies;
    if (!isAvailable() || !isValidKey(key))
        return copies;
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        if (conflictCopyKey(name) == key)
            copies << name;
    return copies;
}

std::optional<QByteArray> FolderCloudKeyValueStore::conflictCopyData(const QString& key, const QString& copy) const
{
    if (!isAvailable() || conflictCopyKey(copy) != key)
        return std::nullopt;
    return readFile(copy);
}

bool FolderCloudKeyValueStore::removeConflictCopy(const QString& key, const QString& copy)
{
    if (!isAvailable() || conflictCopyKey(copy) != key)
        return false;
    const QFileInfo info(pathFor(copy));
    if (!info.isFile() && !info.isSymLink())
        return false;
    if (!QFile::remove(info.filePath()))
        return false;
    m_knownCopies.remove(copy);
    return true;
}

void FolderCloudKeyValueStore::scan()
{
    if (!isAvailable())
        return;
    QStringList changed;
    QSet<QString> present;
    QSet<QString> presentCopies;
    const auto isNews = [](QHash<QString, QByteArray>& known, const QString& name, const QByteArray& bytes) {
        const QByteArray hash = contentHash(bytes);
        if (known.value(name) == hash)
            return false;
        known.insert(name, hash);
        return true;
    };
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (const auto key = conflictCopyKey(name)) {
            // A copy newly set aside (or changed) is news about its key.
            const auto bytes = readFile(name);
            if (!bytes)
                continue;
            presentCopies.insert(name);
            if (isNews(m_knownCopies, name, *bytes) && !changed.contains(*key))
                changed << *key;
            continue;
        }
        if (!isValidKey(name))
            continue; // the sync engine's temporary files, anything foreign
        const auto bytes = data(name);
        if (!bytes)
            continue;
        present.insert(name);
        if (isNews(m_known, name, *bytes) && !changed.contains(name))
            changed << name;
    }
    for (auto it = m_knownCopies.begin(); it != m_knownCopies.end();)
        it = presentCopies.contains(it.key()) ? std::next(it) : m_knownCopies.erase(it);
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
