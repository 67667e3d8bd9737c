// SPDX-License-Identifier: MIT
// Keeps the dictionary, the snippets and the custom formatting modes in step
// across the user's machines through a shared key-value store (a folder the
// user's own sync engine replicates): each store is one compressed envelope
// under "sync.v1.<store>". Local saves are pushed 1.5 s after the last one;
// every store is reconciled when the program becomes active and when another
// machine's change arrives; the first activation and a damaged local file
// merge instead of overwriting. Values that would not fit 950,000 bytes are
// not written and raise the oversized flag.
//
// Nothing here ever makes the user's content smaller behind their back: a
// store that cannot be read is left alone and never pushed as empty; a value
// from the folder is checked as strictly as an import before it is adopted;
// a value that is damaged or from a newer version changes nothing on either
// side and is named in problemText(); a hash and time are recorded only once
// the write they describe has succeeded. When two machines wrote a store at
// once, the sync engine keeps one value and sets the other aside as a
// conflict copy: every reconcile unites such copies into the local store,
// pushes the result and only then removes them.
//
// An engine may also keep the later of two crossing writes and drop the
// other without a copy. So each push stays "unconfirmed" until a value from
// another device shows (by its "includes") that it was taken in; a value that
// does not is united with the local content rather than adopted over it.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QHash>
#include <QObject>
#include <QString>

#include "app/sync/cloud_sync.h"
#include "core/kit/clock.h"
#include "core/platform/cloud_key_value_store.h"

namespace veskaro {

class UserContentNotifications;
class UserDefaults;

class CloudSyncManager final : public QObject, public services::CloudSync {
    Q_OBJECT
public:
    enum class Store { Dictionary, Snippets, Modes };

    static constexpr qsizetype kSizeLimitPerKey = 950'000;
    static constexpr qsizetype kTotalLimit = 950'000;
    static constexpr std::chrono::milliseconds kDebounce{1500};

    inline static const QString kEnabledKey = QStringLiteral("veskaro.iCloudSyncEnabled");
    inline static const QString kInitializedKey = QStringLiteral("veskaro.cloudSync.initialized");
    inline static const QString kOversizedKey = QStringLiteral("veskaro.cloudSync.oversized");
    // The folder the user chose; empty or absent: nothing syncs.
    inline static const QString kFolderKey = QStringLiteral("veskaro.cloudSync.folder");

    // Builds the shared store over a folder (empty: an unavailable store).
    using StoreFactory = std::function<std::unique_ptr<CloudKeyValueStore>(const QString& folder)>;

    struct Paths {
        QString dictionary; // the standard files when empty
        QString snippets;
        QString modes;
    };

    // The stores it writes announce their saves to `notifications`; it
    // announces what it takes in there and follows the changes made there.
    CloudSyncManager(UserDefaults& defaults, Clock& clock, UserContentNotifications& notifications, QString deviceID,
                     StoreFactory makeStore, Paths paths = {}, QObject* parent = nullptr);
    ~CloudSyncManager() override;

    // --- services::CloudSync ---
    [[nodiscard]] bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    void start() override;
    void syncNow() override;
    [[nodiscard]] bool isOversized() const override;
    [[nodiscard]] QString folder() const override;
    void setFolder(const QString& folder) override;
    [[nodiscard]] QString problemText() const override;

    [[nodiscard]] static QString storeName(Store store); // "dictionary", "snippets", "modes"
    [[nodiscard]] static QString cloudKey(Store store);  // "sync.v1." + name
    [[nodiscard]] static QString hashKey(Store store);
    [[nodiscard]] static QString timeKey(Store store);
    [[nodiscard]] static QString recoveredKey(Store store);
    // This device's last push of the store while no other device has shown it took it in.
    [[nodiscard]] static QString unconfirmedPushKey(Store store);
    // The other devices' values the local content has taken in (their hashes).
    [[nodiscard]] static QString includesKey(Store store);
    [[nodiscard]] const QString& deviceID() const { return m_deviceID; }

Q_SIGNALS:
    // The oversized flag, the folder or the problem text may have changed.
    void stateChanged();

private:
    struct StoreOps;
    void runExclusive(std::function<void()> work);
    void activate(bool runUnion);
    void deactivate();
    void scheduleLocalPush();
    void handleExternalChange(const QStringList& keys);
    void reconcileAll();
    void storeStep(Store store);
    void reconcile(Store store);
    bool unionReconcile(Store store);
    void resolveConflictCopies(Store store);
    void unionReconcileAll();
    bool pushCurrent(Store store);
    bool push(Store store, const QByteArray& canonical, const QString& hash, double at);
    [[nodiscard]] QStringList takenIn(Store store) const;
    void uniteFailed(Store store, const QString& error);
    void takeIn(Store store, const QString& writer, const QString& hash, const QStringList& includes);
    void noteConfirmation(Store store, const QString& writer, const QString& hash, const QStringList& includes);
    [[nodiscard]] bool wouldExceedTotal(Store store, qsizetype size) const;
    [[nodiscard]] double nowSeconds() const;
    [[nodiscard]] bool storeUsable();
    void setProblem(std::optional<Store> store, std::optional<QString> text);
    [[nodiscard]] const StoreOps& ops(Store store) const;

    UserDefaults& m_defaults;
    Clock& m_clock;
    UserContentNotifications& m_notifications;
    QString m_deviceID;
    StoreFactory m_makeStore;
    Paths m_paths;
    std::unique_ptr<CloudKeyValueStore> m_kvs;
    std::unique_ptr<StoreOps> m_ops[3];
    bool m_started = false;
    std::unique_ptr<QMetaObject::Connection> m_localObserver;
    std::unique_ptr<Registration> m_kvsObserver;
    std::unique_ptr<ScheduledCall> m_pushWork;
    std::set<Store> m_blockedStores;
    // Stores not yet united with this folder's content: until they are, a
    // newer value from another machine is merged in, never adopted over them.
    std::set<Store> m_unionPending;
    bool m_running = false;
    std::deque<std::function<void()>> m_queued;
    // Per store (and nullopt for the folder itself): why it is not syncing.
    QHash<int, QString> m_problems;
    // Per store: the conflict copies that could not be taken in.
    QHash<int, QString> m_conflictProblems;
};

} // namespace veskaro
