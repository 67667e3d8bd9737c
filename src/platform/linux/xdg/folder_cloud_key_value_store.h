// SPDX-License-Identifier: MIT
// The shared key-value store as a folder the user chose, which their own sync
// engine (Syncthing, Nextcloud, a network folder) replicates between their
// machines: one file per key, named as the key, written atomically (a
// temporary file and a rename, so a replicating engine never ships half a
// value). Another device's changes are seen through a file-system watch, and
// by a slow poll for engines and network folders whose writes the watch
// misses. A file whose content is what this program wrote or last saw is not
// a change. The copies a sync engine leaves when two devices wrote one key at
// once are found by their engines' names: Syncthing's
// "<stem>.sync-conflict-<yyyyMMdd>-<HHmmss>-<device><.ext>" and the
// "<stem> (… conflicted copy …)<.ext>" of Nextcloud- and Dropbox-style clients.
#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>

#include "core/kit/clock.h"
#include "core/platform/cloud_key_value_store.h"

namespace veskaro {

class FolderCloudKeyValueStore final : public QObject, public CloudKeyValueStore {
public:
    static constexpr std::chrono::seconds kPollInterval{60};
    // Values above this are not read (the sync's envelopes are far smaller).
    static constexpr qint64 kMaxValueBytes = 4 * 1024 * 1024;

    // An empty `folder`: no folder chosen, the store is unavailable.
    FolderCloudKeyValueStore(QString folder, Clock& clock, QObject* parent = nullptr);
    ~FolderCloudKeyValueStore() override;

    [[nodiscard]] bool isAvailable() const override;
    [[nodiscard]] std::optional<QByteArray> data(const QString& key) const override;
    bool setData(const QString& key, const QByteArray& value) override;
    void synchronize() override;
    [[nodiscard]] std::unique_ptr<Registration>
    observeExternalChanges(std::function<void(const QStringList&)> handler) override;
    [[nodiscard]] QStringList conflictCopies(const QString& key) const override;
    [[nodiscard]] std::optional<QByteArray> conflictCopyData(const QString& key, const QString& copy) const override;
    bool removeConflictCopy(const QString& key, const QString& copy) override;

    // Keys are file names: letters, digits, ".", "_" and "-", not starting with ".".
    [[nodiscard]] static bool isValidKey(const QString& key);
    // The key `name` is a sync engine's conflict copy of, if it is one.
    [[nodiscard]] static std::optional<QString> conflictCopyKey(const QString& name);

private:
    class Observer;
    void scan();
    void schedulePoll();
    [[nodiscard]] QString pathFor(const QString& key) const;
    [[nodiscard]] std::optional<QByteArray> readFile(const QString& name) const;

    QString m_folder;
    Clock* m_clock;
    QFileSystemWatcher m_watcher;
    std::unique_ptr<ScheduledCall> m_poll;
    // Hash of the content last written or seen per key; empty for "no file".
    QHash<QString, QByteArray> m_known;
    // The same for the conflict copies present, by copy name.
    QHash<QString, QByteArray> m_knownCopies;
    std::vector<std::pair<int, std::function<void(const QStringList&)>>> m_handlers;
    int m_nextHandlerID = 0;
};

} // namespace veskaro
