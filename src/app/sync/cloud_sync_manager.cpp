// SPDX-License-Identifier: MIT
#include "app/sync/cloud_sync_manager.h"

#include <QPointer>

#include "core/dictionary/dictionary_importer.h"
#include "core/dictionary/snippet_store.h"
#include "core/dictionary/stored_json_file.h"
#include "core/dictionary/user_dictionary.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/user_content_notifications.h"
#include "core/platform/user_defaults.h"
#include "core/shell/diagnostic_log.h"
#include "core/sync/backup_bundle.h"
#include "core/sync/cloud_sync_decision.h"
#include "core/sync/sync_envelope.h"
#include "core/sync/synced_store_payload.h"

namespace veskaro {

namespace {

using Store = CloudSyncManager::Store;
// The order in which the stores are reconciled, united and listed in the problem text. A further
// store needs an entry here, a case in each switch on Store, its operations in the constructor and
// a place in the initial m_unionPending sets.
constexpr Store kAllStores[] = {Store::Dictionary, Store::Snippets, Store::Modes};

// The prefix of a store's lines in problemText. The empty string after the switch is reached only
// by a value outside the enum.
QString japaneseName(Store store)
{
    switch (store) {
    case Store::Dictionary: return QStringLiteral("辞書");
    case Store::Snippets: return QStringLiteral("定型文");
    case Store::Modes: return QStringLiteral("カスタムモード");
    }
    return {};
}

// How the announcements name a store, so that only its own windows reload.
UserContentNotifications::Store contentStore(Store store)
{
    switch (store) {
    case Store::Dictionary: return UserContentNotifications::Store::Dictionary;
    case Store::Snippets: return UserContentNotifications::Store::Snippets;
    case Store::Modes: return UserContentNotifications::Store::CustomModes;
    }
    return UserContentNotifications::Store::Dictionary;
}

// What the folder holds for one store.
struct RemoteValue {
    // Absent means the folder has no value, so the local content may be pushed. Bad means there is
    // a value that cannot be decoded, which stops both directions for the store. Only Present
    // fills envelope and canonical.
    enum class Kind { Absent, Bad, Present };
    Kind kind = Kind::Absent;
    QString problem; // Bad
    SyncEnvelope::Decoded envelope;
    QByteArray canonical; // the decoded value re-encoded, for its hash
};

const QString kWrongShape = QStringLiteral("同期データの内容を読めませんでした（形式が違います）");
// The number is part of the text, while the checks compare with constants of UserDictionary,
// SnippetStore and BackupBundle. A change to those limits has to be made here as well.
const QString kTooMany = QStringLiteral("項目が多すぎます（各 10,000 件まで）");

// Turns a store's save error into its text, so that adopt and unite report failures of every kind
// as one type.
Expected<void, QString> saved(const Expected<void, StoredJSONFile::SaveError>& result)
{
    if (!result)
        return unexpected(result.error().description());
    return {};
}

} // namespace

// How the sync reads, adopts and unites one store. Loads are strict: a file
// that cannot be read is an error, never an empty list to push.
struct CloudSyncManager::StoreOps {
    // The local content in its canonical encoding. Its hash decides whether the store was edited
    // since the last sync.
    std::function<Expected<QByteArray, StoredJSONFile::LoadError>()> loadCanonical;
    // Decodes a payload and encodes it again with the same canonical function that loadCanonical
    // uses, so that equal content hashes alike on both sides. No value means that the payload does
    // not have this store's shape.
    std::function<std::optional<QByteArray>(const QByteArray& payload)> remoteCanonical;
    // Replaces the local content with the folder's, checked as an import is.
    std::function<Expected<void, QString>(const QByteArray& payload)> adopt;
    // Merges the folder's content (if any) into the local store; nothing is removed.
    std::function<Expected<void, QString>(const std::optional<QByteArray>& payload)> unite;
    // When true, storeStep unites instead of reconciling, because the strict load at the start of
    // a reconcile would only fail.
    std::function<bool()> localIsUndecodable;
};

// Builds the three sets of store operations as closures and opens the key-value store for the
// saved folder. Nothing is watched or synced until start or setEnabled. The defaults, clock and
// notifications are held by address and must outlive this object.
CloudSyncManager::CloudSyncManager(UserDefaults& defaults, Clock& clock, UserContentNotifications& notifications,
                                   QString deviceID, StoreFactory makeStore, Paths paths, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_clock(clock),
      m_notifications(notifications),
      m_deviceID(std::move(deviceID)),
      m_makeStore(std::move(makeStore)),
      m_paths(std::move(paths))
{
    const QString dictionaryPath = m_paths.dictionary.isEmpty() ? UserDictionary::filePath() : m_paths.dictionary;
    // Left empty when no path is given: the snippets lambda below then uses the SnippetStore
    // constructor that takes no path.
    const QString snippetsPath = m_paths.snippets;
    const QString modesPath = m_paths.modes.isEmpty() ? CustomFormatModeStore::defaultFilePath() : m_paths.modes;
    // Local pointers let the closures below copy what they use, without capturing this.
    auto* defaultsPtr = &m_defaults;
    auto* clockPtr = &m_clock;
    auto* notificationsPtr = &m_notifications;

    // --- Dictionary ---
    auto dictionary = [=] { return UserDictionary(dictionaryPath, *defaultsPtr, *clockPtr, *notificationsPtr); };
    auto& d = m_ops[int(Store::Dictionary)];
    d = std::make_unique<StoreOps>();
    d->loadCanonical = [=]() -> Expected<QByteArray, StoredJSONFile::LoadError> {
        auto file = dictionary().loadChecked();
        if (!file)
            return unexpected(file.error());
        return SyncedStorePayload::canonical(*file);
    };
    d->remoteCanonical = [](const QByteArray& payload) -> std::optional<QByteArray> {
        auto file = SyncedStorePayload::decodeDictionary(payload);
        if (!file)
            return std::nullopt;
        return SyncedStorePayload::canonical(*file);
    };
    d->adopt = [=](const QByteArray& payload) -> Expected<void, QString> {
        auto file = SyncedStorePayload::decodeDictionary(payload);
        if (!file)
            return unexpected(kWrongShape);
        // Context words and hints share one limit, while rules are counted on their own. With a
        // limit of 10,000, 6,000 words and 5,000 hints make 11,000 and are refused, though neither
        // list is too long by itself.
        const qsizetype words =
            file->contextWords.value_or(QStringList()).size() + file->hints.value_or(QList<UserDictionary::Hint>()).size();
        if (file->rules.size() > UserDictionary::kMaxImportEntries || words > UserDictionary::kMaxImportEntries)
            return unexpected(kTooMany);
        // The same judgement as an import: a rule that could hang a dictation stays out.
        const auto verdicts =
            DictionaryImporter::judgeRegexRules(*file, UserDictionary::kImportJudgementBudget, *clockPtr);
        // A regex rule without a verdict, for instance one the judgement did not get to, counts as
        // Dangerous and is dropped. Rules that are not regex rules stay whatever the verdicts say.
        file->rules.removeIf([&](const UserDictionary::Rule& rule) {
            return rule.isRegexRule() &&
                   verdicts.value(rule.pattern, RegexRuleSafety::Safety::Dangerous) != RegexRuleSafety::Safety::Safe;
        });
        return saved(dictionary().save(*file));
    };
    d->unite = [=](const std::optional<QByteArray>& payload) -> Expected<void, QString> {
        const UserDictionary store = dictionary();
        if (!payload) {
            // Nothing to merge; a file that cannot be read still must not be pushed.
            if (auto file = store.loadChecked(); !file && file.error() == StoredJSONFile::LoadError::Unreadable)
                return unexpected(StoredJSONFile::description(file.error()));
            // An undecodable file gets this far too, but pushCurrent loads strictly and refuses
            // it, so it is not pushed either.
            return {};
        }
        auto file = SyncedStorePayload::decodeDictionary(*payload);
        if (!file)
            return unexpected(kWrongShape);
        auto merged = store.merge(*file, clockPtr->now());
        if (!merged)
            return unexpected(merged.error().description());
        return {};
    };
    // False for an unreadable file as well: that one is not to be united over, and the strict load
    // in reconcile reports it.
    d->localIsUndecodable = [=] {
        auto file = dictionary().loadChecked();
        return !file && file.error() == StoredJSONFile::LoadError::Undecodable;
    };

    // --- Snippets ---
    auto snippets = [=] {
        return snippetsPath.isEmpty() ? SnippetStore(*defaultsPtr, *clockPtr, *notificationsPtr)
                                      : SnippetStore(snippetsPath, *defaultsPtr, *clockPtr, *notificationsPtr);
    };
    auto& s = m_ops[int(Store::Snippets)];
    s = std::make_unique<StoreOps>();
    s->loadCanonical = [=]() -> Expected<QByteArray, StoredJSONFile::LoadError> {
        const SnippetStore store = snippets();
        store.ensureFileExists();
        auto list = store.loadChecked();
        if (!list)
            return unexpected(list.error());
        return SyncedStorePayload::canonical(*list);
    };
    s->remoteCanonical = [](const QByteArray& payload) -> std::optional<QByteArray> {
        auto list = SyncedStorePayload::decodeSnippets(payload);
        if (!list)
            return std::nullopt;
        return SyncedStorePayload::canonical(*list);
    };
    s->adopt = [=](const QByteArray& payload) -> Expected<void, QString> {
        auto list = SyncedStorePayload::decodeSnippets(payload);
        if (!list)
            return unexpected(kWrongShape);
        // Checked before the local store is touched, so a refused payload leaves the user's
        // snippets as they were.
        if (list->size() > SnippetStore::maxImportCount)
            return unexpected(kTooMany);
        const SnippetStore store = snippets();
        store.ensureFileExists();
        return saved(store.save(SnippetStore::File{*list}));
    };
    s->unite = [=](const std::optional<QByteArray>& payload) -> Expected<void, QString> {
        const SnippetStore store = snippets();
        store.ensureFileExists();
        auto local = store.loadChecked();
        if (!local && local.error() == StoredJSONFile::LoadError::Unreadable)
            return unexpected(StoredJSONFile::description(local.error()));
        // Comes after the check of the local file, so an unreadable file is reported even when the
        // folder has nothing to merge.
        if (!payload)
            return {};
        auto remote = SyncedStorePayload::decodeSnippets(*payload);
        if (!remote)
            return unexpected(kWrongShape);
        if (remote->size() > SnippetStore::maxImportCount)
            return unexpected(kTooMany);
        // An undecodable file unites as empty; its save keeps the old bytes aside.
        const auto merge =
            BackupBundle::mergeSnippets(*remote, local.valueOr(QList<SnippetStore::Snippet>()), clockPtr->now());
        // Nothing new means no write. If the folder's two snippets are both known here already,
        // added is 0 and the local file is left alone.
        if (merge.added == 0)
            return {};
        return saved(store.save(SnippetStore::File{merge.snippets}));
    };
    s->localIsUndecodable = [=] {
        const SnippetStore store = snippets();
        store.ensureFileExists();
        auto list = store.loadChecked();
        return !list && list.error() == StoredJSONFile::LoadError::Undecodable;
    };

    // --- Custom modes ---
    auto loadModes = [=]() -> Expected<QList<CustomFormatMode>, StoredJSONFile::LoadError> {
        auto loaded = StoredJSONFile::load<QList<CustomFormatMode>>(modesPath, &CustomFormatModeStore::decode);
        if (!loaded)
            return unexpected(loaded.error());
        // A load that succeeds without a value counts as an empty list. Only a failed load is
        // passed on as an error.
        return loaded.value().value_or(QList<CustomFormatMode>());
    };
    auto modesWritten = [](const Expected<void, CustomFormatModeStoreError>& result) -> Expected<void, QString> {
        if (!result)
            return unexpected(result.error().description());
        return {};
    };
    auto& m = m_ops[int(Store::Modes)];
    m = std::make_unique<StoreOps>();
    m->loadCanonical = [=]() -> Expected<QByteArray, StoredJSONFile::LoadError> {
        auto modes = loadModes();
        if (!modes)
            return unexpected(modes.error());
        return SyncedStorePayload::canonical(*modes);
    };
    m->remoteCanonical = [](const QByteArray& payload) -> std::optional<QByteArray> {
        auto modes = SyncedStorePayload::decodeModes(payload);
        if (!modes)
            return std::nullopt;
        return SyncedStorePayload::canonical(*modes);
    };
    m->adopt = [=](const QByteArray& payload) -> Expected<void, QString> {
        auto modes = SyncedStorePayload::decodeModes(payload);
        if (!modes)
            return unexpected(kWrongShape);
        if (modes->size() > BackupBundle::kMaxEntries)
            return unexpected(kTooMany);
        // The cleaned list is complete before the store is opened for writing, and replaceAll then
        // puts it in place of the local modes in one call.
        QList<CustomFormatMode> clean;
        for (const auto& mode : *modes)
            clean.append(BackupBundle::sanitized(mode));
        CustomFormatModeStore store(modesPath, *clockPtr, *notificationsPtr);
        return modesWritten(store.replaceAll(clean));
    };
    m->unite = [=](const std::optional<QByteArray>& payload) -> Expected<void, QString> {
        auto local = loadModes();
        if (!local && local.error() == StoredJSONFile::LoadError::Unreadable)
            return unexpected(StoredJSONFile::description(local.error()));
        if (!payload)
            return {};
        auto remote = SyncedStorePayload::decodeModes(*payload);
        if (!remote)
            return unexpected(kWrongShape);
        if (remote->size() > BackupBundle::kMaxEntries)
            return unexpected(kTooMany);
        // Undecodable unites as empty, as the store itself reads it; its
        // guarded write keeps the old file aside.
        const auto merge = BackupBundle::mergeModes(*remote, local.valueOr(QList<CustomFormatMode>()));
        // Unlike snippets, a merge of modes can also change entries that exist on both sides. With
        // added 0 and updated 1 the result still has to be written.
        if (merge.added == 0 && merge.updated == 0)
            return {};
        CustomFormatModeStore store(modesPath, *clockPtr, *notificationsPtr);
        return modesWritten(store.replaceAll(merge.modes));
    };
    // The reconcile's strict load already stops on an undecodable modes file.
    m->localIsUndecodable = [] { return false; };

    // Until the first union of all three stores is complete, each start begins with all of them
    // pending. The set lives in memory only: if the program ends after the dictionary was united
    // but before the modes were, all three are united again next time, which removes nothing.
    if (!m_defaults.boolValue(kInitializedKey).value_or(false))
        m_unionPending = {Store::Dictionary, Store::Snippets, Store::Modes};
    // Opened even while sync is off. Changes in the folder are observed only from activate on.
    m_kvs = m_makeStore(folder());
}

// Destroying a QMetaObject::Connection does not end the connection, so it is ended here before the
// members are destroyed.
CloudSyncManager::~CloudSyncManager()
{
    if (m_localObserver)
        QObject::disconnect(*m_localObserver);
}

// The enum's value is the index into m_ops. The constructor fills the entry of each of the three
// stores, so the pointer is set for all of them.
const CloudSyncManager::StoreOps& CloudSyncManager::ops(Store store) const
{
    return *m_ops[int(store)];
}

// These names are part of the keys in the settings and in the folder. Renaming one would lose the
// store's sync records and leave its shared value behind under the old key.
QString CloudSyncManager::storeName(Store store)
{
    switch (store) {
    case Store::Dictionary: return QStringLiteral("dictionary");
    case Store::Snippets: return QStringLiteral("snippets");
    case Store::Modes: return QStringLiteral("modes");
    }
    return {};
}

// The key in the shared folder, for example "sync.v1.dictionary", which has to be the same on
// every machine. The keys built by the functions below belong to this machine's own settings.
QString CloudSyncManager::cloudKey(Store store) { return QStringLiteral("sync.v1.") + storeName(store); }
// Holds the content hash at which this store and the folder were last in step. A local hash that
// differs from it means a local edit since then.
QString CloudSyncManager::hashKey(Store store) { return QStringLiteral("veskaro.cloudSync.hash.") + storeName(store); }
// Holds the time, in seconds, that belongs to the stored hash.
QString CloudSyncManager::timeKey(Store store)
{
    return QStringLiteral("veskaro.cloudSync.updatedAt.") + storeName(store);
}
// A flag that makes storeStep unite the store rather than reconcile it. It is removed once a union
// has gone through.
QString CloudSyncManager::recoveredKey(Store store)
{
    return QStringLiteral("veskaro.cloudSync.recovered.") + storeName(store);
}
// Holds the hash of this machine's last push until another device's value shows that it includes
// it.
QString CloudSyncManager::unconfirmedPushKey(Store store)
{
    return QStringLiteral("veskaro.cloudSync.unconfirmedPush.") + storeName(store);
}
// Holds the hashes of other devices' values already merged or adopted here. They travel with each
// push, so that those devices can tell their content was taken in.
QString CloudSyncManager::includesKey(Store store)
{
    return QStringLiteral("veskaro.cloudSync.includes.") + storeName(store);
}

bool CloudSyncManager::isEnabled() const { return m_defaults.boolValue(kEnabledKey).value_or(false); }
bool CloudSyncManager::isOversized() const { return m_defaults.boolValue(kOversizedKey).value_or(false); }
QString CloudSyncManager::folder() const { return m_defaults.stringValue(kFolderKey).value_or(QString()); }

// Seconds with the milliseconds as a fraction: 1,500 ms since the epoch gives 1.5. The envelopes
// and the stored times use the same unit.
double CloudSyncManager::nowSeconds() const
{
    return double(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
}

// Slot -1 holds the folder's problem and comes first. A store can add two lines, one for its own
// sync and one for its conflict copies. Content that is too large is not listed here but told
// through isOversized.
QString CloudSyncManager::problemText() const
{
    if (!isEnabled())
        return {};
    QStringList lines;
    if (m_problems.contains(-1))
        lines << m_problems.value(-1);
    for (Store store : kAllStores) {
        if (m_problems.contains(int(store)))
            lines << japaneseName(store) + QStringLiteral("：") + m_problems.value(int(store));
        if (m_conflictProblems.contains(int(store)))
            lines << japaneseName(store) + QStringLiteral("：") + m_conflictProblems.value(int(store));
    }
    return lines.join(u'\n');
}

// Without a store the text goes to slot -1, the folder's; without a text the slot is cleared.
// stateChanged is emitted only when something differs, so a failure repeated at each sync is
// announced once.
void CloudSyncManager::setProblem(std::optional<Store> store, std::optional<QString> text)
{
    const int slot = store ? int(*store) : -1;
    if (text) {
        if (m_problems.contains(slot) && m_problems.value(slot) == *text)
            return;
        m_problems.insert(slot, *text);
    } else if (m_problems.remove(slot) == 0) {
        return;
    }
    Q_EMIT stateChanged();
}

// The gate before any work on the folder, which also keeps the folder's problem line current: it
// appears when the folder is missing and goes away at the first look that finds it again. The
// steps behind it use m_kvs without a null check.
bool CloudSyncManager::storeUsable()
{
    if (m_kvs && m_kvs->isAvailable()) {
        setProblem(std::nullopt, std::nullopt);
        return true;
    }
    const QString chosen = folder();
    setProblem(std::nullopt, chosen.isEmpty()
                                 ? QStringLiteral("同期フォルダが選ばれていないため、同期していません。設定で同期フォルダを選んでください")
                                 : QStringLiteral("同期フォルダが見つからないため、同期していません（") + chosen +
                                       QStringLiteral("）"));
    return false;
}

// --- Switch, folder and activation ---

void CloudSyncManager::start()
{
    // A second call would connect another observer and sync again.
    if (m_started)
        return;
    m_started = true;
    QPointer<CloudSyncManager> self(this);
    m_localObserver = std::make_unique<QMetaObject::Connection>(
        connect(&m_notifications, &UserContentNotifications::veskaroUserContentDidChange, this,
                [self] {
                    if (self)
                        self->scheduleLocalPush();
                }));
    // No union is asked for, since the stored hashes still tell which side changed while the
    // program was not running. Stores left pending by the constructor are united all the same.
    if (isEnabled())
        activate(/*runUnion=*/false);
}

void CloudSyncManager::setEnabled(bool enabled)
{
    if (isEnabled() == enabled)
        return;
    // Stored before activate, because the handlers of local and external changes, and problemText,
    // all ask isEnabled. Switching on always unites, as both sides may have been edited while sync
    // was off.
    m_defaults.setBool(kEnabledKey, enabled);
    if (enabled)
        activate(/*runUnion=*/true);
    else
        deactivate();
    Q_EMIT stateChanged();
}

void CloudSyncManager::setFolder(const QString& chosen)
{
    if (chosen == folder())
        return;
    if (chosen.isEmpty())
        m_defaults.remove(kFolderKey);
    else
        m_defaults.setString(kFolderKey, chosen);
    // Read before the reset below, since the observer is what tells that sync was active.
    const bool active = m_kvsObserver != nullptr;
    // The observer belongs to the old key-value store and has to go before m_kvs is replaced.
    // Otherwise activate would find it set and not observe the new folder.
    m_kvsObserver.reset();
    m_blockedStores.clear();
    m_problems.clear();
    m_conflictProblems.clear();
    // What was pushed to or taken from the old folder says nothing of the new one.
    for (Store store : kAllStores) {
        m_defaults.remove(unconfirmedPushKey(store));
        m_defaults.remove(includesKey(store));
    }
    m_kvs = m_makeStore(chosen);
    // Another folder is another shared place: unite with what it holds.
    if (active || (m_started && isEnabled()))
        activate(/*runUnion=*/true);
    Q_EMIT stateChanged();
}

void CloudSyncManager::activate(bool runUnion)
{
    // Registers only once, so a repeated activation keeps the observer it has. The callback goes
    // through a QPointer because it may come after this object is gone.
    if (!m_kvsObserver && m_kvs) {
        QPointer<CloudSyncManager> self(this);
        m_kvsObserver = m_kvs->observeExternalChanges([self](const QStringList& keys) {
            if (self)
                self->handleExternalChange(keys);
        });
    }
    if (runUnion)
        m_unionPending = {Store::Dictionary, Store::Snippets, Store::Modes};
    runExclusive([this] {
        if (m_kvs)
            m_kvs->synchronize();
        // Pending stores are there either because the caller asked for a union or because the
        // first one was not completed. One pending store is enough to send all three through the
        // union.
        if (m_unionPending.empty())
            reconcileAll();
        else
            unionReconcileAll();
    });
}

// Stops the reactions to folder changes and drops a push still waiting. The content, the hashes
// and the pending unions stay as they are.
void CloudSyncManager::deactivate()
{
    m_kvsObserver.reset();
    m_pushWork.reset();
}

void CloudSyncManager::scheduleLocalPush()
{
    if (!isEnabled())
        return;
    QPointer<CloudSyncManager> self(this);
    // The new call takes the place of the one still waiting, so a burst of edits leads to one
    // reconcile. The switch is not asked again when the call runs; deactivate drops the call
    // instead.
    m_pushWork = m_clock.schedule(kDebounce, [self] {
        if (self)
            self->runExclusive([raw = self.data()] { raw->reconcileAll(); });
    });
}

void CloudSyncManager::syncNow()
{
    if (!isEnabled())
        return;
    runExclusive([this] {
        if (m_kvs)
            m_kvs->synchronize();
        reconcileAll();
    });
}

// An empty list of keys means that anything may have changed, so every store is looked at. With
// "sync.v1.modes" alone, only the modes are.
void CloudSyncManager::handleExternalChange(const QStringList& keys)
{
    if (!isEnabled())
        return;
    QList<Store> stores;
    for (Store store : kAllStores)
        if (keys.isEmpty() || keys.contains(cloudKey(store)))
            stores << store;
    // The stores are captured by value because the work may wait in the queue until after this
    // function has returned. The folder is checked when the work runs, not when it is queued.
    runExclusive([this, stores] {
        if (!storeUsable())
            return;
        for (Store store : stores)
            storeStep(store);
    });
}

// Runs one piece of sync work at a time. The flag guards against re-entry on the same thread, not
// against other threads: work asked for from inside a step is queued and run before the outermost
// call returns.
void CloudSyncManager::runExclusive(std::function<void()> work)
{
    // A store write or a look at the folder can report a change at once; it
    // waits until the step under way has finished.
    if (m_running) {
        m_queued.push_back(std::move(work));
        return;
    }
    m_running = true;
    work();
    while (!m_queued.empty()) {
        // Moved out and popped before it runs, as the work may itself add to the queue.
        auto next = std::move(m_queued.front());
        m_queued.pop_front();
        next();
    }
    m_running = false;
}

// --- Reconciling ---

void CloudSyncManager::reconcileAll()
{
    if (!storeUsable())
        return;
    for (Store store : kAllStores)
        storeStep(store);
}

// One store's turn: a union when its local file was recovered, is undecodable or still awaits its
// first union, otherwise a reconcile by hashes. Conflict copies come last, since they are merged
// only on top of a store without a problem. Callers check storeUsable first.
void CloudSyncManager::storeStep(Store store)
{
    const bool recovered = m_defaults.boolValue(recoveredKey(store)).value_or(false);
    if (recovered || m_unionPending.contains(store) || ops(store).localIsUndecodable()) {
        if (unionReconcile(store))
            m_notifications.postDidImport(contentStore(store));
        resolveConflictCopies(store);
        if (m_kvs)
            m_kvs->synchronize();
        return;
    }
    reconcile(store);
    resolveConflictCopies(store);
}

namespace {

// Decodes in two stages, the envelope and then the payload in it, and a failure of either gives
// Bad with a text for the user. The folder's main value and its conflict copies both go through
// here.
RemoteValue decodeRemote(const std::optional<QByteArray>& data, double now,
                         const std::function<std::optional<QByteArray>(const QByteArray&)>& remoteCanonical)
{
    RemoteValue remote;
    // No data is Absent and not Bad, so a new, empty folder can receive its first push.
    if (!data)
        return remote;
    auto decoded = SyncEnvelope::decode(*data, now);
    if (!decoded) {
        remote.kind = RemoteValue::Kind::Bad;
        remote.problem = decoded.error().description();
        return remote;
    }
    auto canonical = remoteCanonical(decoded->payloadJSON);
    if (!canonical) {
        remote.kind = RemoteValue::Kind::Bad;
        remote.problem = kWrongShape;
        return remote;
    }
    remote.kind = RemoteValue::Kind::Present;
    remote.envelope = std::move(*decoded);
    remote.canonical = std::move(*canonical);
    return remote;
}

// Reads the value once. The hash compared and the payload adopted or united later thus come from
// the same bytes, even if the folder changes in between.
RemoteValue readRemote(const CloudKeyValueStore& kvs, const QString& key, double now,
                       const std::function<std::optional<QByteArray>(const QByteArray&)>& remoteCanonical)
{
    return decodeRemote(kvs.data(key), now, remoteCanonical);
}

} // namespace

// Compares three states: the local content, the content last in step and the folder's value. If
// the stored hash is A and the local one B, the user edited here; if the folder's is C, another
// change was made there. settle picks the action, and the switch carries it out and records the
// new common state only after it succeeded.
void CloudSyncManager::reconcile(Store store)
{
    const double now = nowSeconds();
    auto local = ops(store).loadCanonical();
    if (!local) {
        setProblem(store, StoredJSONFile::description(local.error()) + QStringLiteral("。同期していません"));
        return;
    }
    const QString localHash = SyncedStorePayload::changeHash(*local);
    const auto storedHash = m_defaults.stringValue(hashKey(store));
    const double storedUpdatedAt = m_defaults.doubleValue(timeKey(store)).value_or(0);

    const RemoteValue remote = readRemote(*m_kvs, cloudKey(store), now, ops(store).remoteCanonical);
    if (remote.kind == RemoteValue::Kind::Bad) {
        // Neither side changes: pushing over it could undo a newer program's
        // data or a value still arriving.
        setProblem(store, remote.problem + QStringLiteral("。同期を止めています"));
        return;
    }
    std::optional<CloudSyncDecision::Remote> summary;
    if (remote.kind == RemoteValue::Kind::Present) {
        summary = CloudSyncDecision::Remote{SyncedStorePayload::changeHash(remote.canonical), remote.envelope.deviceID,
                                            remote.envelope.updatedAt, remote.envelope.includes};
        // Has to come before settle, which reads the unconfirmed push from the settings. A push
        // that this value already includes must not count as unconfirmed there.
        noteConfirmation(store, summary->deviceID, summary->hash, summary->includes);
    }
    const auto action = CloudSyncDecision::settle(localHash, storedHash, storedUpdatedAt, summary, m_deviceID,
                                                  m_defaults.stringValue(unconfirmedPushKey(store)));

    using Kind = CloudSyncDecision::Action::Kind;
    switch (action.kind) {
    case Kind::Converged:
        // The contents are already equal, so only the records are brought up to date. Here and in
        // Adopt summary is dereferenced, which relies on settle choosing these two only when the
        // folder has a value.
        m_defaults.setString(hashKey(store), summary->hash);
        m_defaults.setDouble(timeKey(store), action.updatedAt);
        takeIn(store, summary->deviceID, summary->hash, summary->includes);
        break;
    case Kind::Unite:
        // Edited on both sides since the last sync: neither edit is dropped.
        if (unionReconcile(store))
            m_notifications.postDidImport(contentStore(store));
        // Returns instead of breaking: unionReconcile sets or clears the problem itself, and the
        // clearing after the switch would wipe out a failure it has just reported.
        return;
    case Kind::Adopt: {
        auto adopted = ops(store).adopt(remote.envelope.payloadJSON);
        if (!adopted) {
            setProblem(store, QStringLiteral("同期フォルダの内容を取り込めませんでした（") + adopted.error() +
                                  QStringLiteral("）"));
            return;
        }
        // Recorded only now: a failed write is tried again at the next reconcile.
        m_defaults.setString(hashKey(store), summary->hash);
        m_defaults.setDouble(timeKey(store), action.updatedAt);
        takeIn(store, summary->deviceID, summary->hash, summary->includes);
        m_notifications.postDidImport(contentStore(store));
        break;
    }
    case Kind::Noop: break;
    case Kind::Push:
        // On failure the function returns before the problem is cleared, so a message set by push
        // stays visible.
        if (!push(store, *local, localHash, now))
            return;
        break;
    }
    // Reached after Converged, Adopt, Noop and a successful push: the store is in order, and an
    // earlier problem no longer holds.
    setProblem(store, std::nullopt);
}

// Merges the folder's value into the local store, then pushes the result. Returns true once the
// local merge has gone through, even if the push then failed, because callers use the result to
// announce changed content. A pending store stays pending until its push succeeds too.
bool CloudSyncManager::unionReconcile(Store store)
{
    // Announced before the local store is read, so that what a listener saves at once on hearing
    // it becomes part of the union.
    m_notifications.postWillImport();
    const RemoteValue remote = readRemote(*m_kvs, cloudKey(store), nowSeconds(), ops(store).remoteCanonical);
    if (remote.kind == RemoteValue::Kind::Bad) {
        setProblem(store, remote.problem + QStringLiteral("。同期を止めています"));
        return false;
    }
    auto united = ops(store).unite(remote.kind == RemoteValue::Kind::Present
                                       ? std::optional<QByteArray>(remote.envelope.payloadJSON)
                                       : std::nullopt);
    if (!united) {
        uniteFailed(store, united.error());
        return false;
    }
    // Noted before the push below, whose envelope then names the folder's value as included.
    // Without that, the device that wrote it could not see that its content was kept.
    if (remote.kind == RemoteValue::Kind::Present)
        takeIn(store, remote.envelope.deviceID, SyncedStorePayload::changeHash(remote.canonical),
               remote.envelope.includes);
    m_defaults.remove(recoveredKey(store));
    // Reads the folder again rather than writing straight away, as another value may have arrived
    // during the merge.
    if (pushCurrent(store)) {
        m_unionPending.erase(store);
        if (m_unionPending.empty())
            m_defaults.setBool(kInitializedKey, true);
        setProblem(store, std::nullopt);
    }
    return true;
}

// Merges the copies a sync engine leaves beside the value when two machines wrote at the same
// time, pushes the result and only then deletes the copies. Copies that cannot be merged stay and
// are reported in m_conflictProblems, apart from the store's own problem.
void CloudSyncManager::resolveConflictCopies(Store store)
{
    const QString key = cloudKey(store);
    const QStringList copies = m_kvs ? m_kvs->conflictCopies(key) : QStringList();
    // Only on top of a store in step with the folder: what is pushed below
    // then holds the folder's value, the local content and the copies.
    if (copies.isEmpty() || m_problems.contains(int(store))) {
        if (copies.isEmpty() && m_conflictProblems.remove(int(store)) > 0)
            Q_EMIT stateChanged();
        return;
    }
    // Kept for comparison after the merges, so that a copy whose content was already here causes
    // no reload.
    const auto before = ops(store).loadCanonical();
    const double now = nowSeconds();
    QStringList united;
    QStringList problems;
    bool willImportPosted = false;
    for (const QString& copy : copies) {
        const auto data = m_kvs->conflictCopyData(key, copy);
        if (!data)
            continue; // another machine took it in and removed it meanwhile
        const RemoteValue value = decodeRemote(data, now, ops(store).remoteCanonical);
        // Empty for a value that could be decoded. It then receives the error of the merge, if
        // there is one.
        QString problem = value.problem;
        if (value.kind == RemoteValue::Kind::Present) {
            // Announced once for all copies, and not at all when none can be decoded.
            if (!willImportPosted) {
                m_notifications.postWillImport();
                willImportPosted = true;
            }
            // Each copy is merged into the result of the ones before it, so the single push below
            // carries them all. A copy that fails does not keep the others from being merged.
            if (auto result = ops(store).unite(value.envelope.payloadJSON)) {
                united << copy;
                takeIn(store, value.envelope.deviceID, SyncedStorePayload::changeHash(value.canonical),
                       value.envelope.includes);
            } else {
                problem = result.error();
            }
        }
        // A damaged or newer copy stays where it is for the user (or a newer
        // program) to deal with.
        if (!problem.isEmpty())
            problems << QStringLiteral("同期ソフトが残した競合コピー「") + copy + QStringLiteral("」を取り込めませんでした（") +
                            problem + QStringLiteral("）。コピーはそのまま残しています");
    }
    if (!united.isEmpty()) {
        const auto after = ops(store).loadCanonical();
        // When the first load failed and this one succeeds, the content counts as changed.
        if (after && (!before || *before != *after))
            m_notifications.postDidImport(contentStore(store));
        // Removed only once their content is in the folder's value. Should the
        // engine still put another value over it, that push stays unconfirmed
        // and is united again, never adopted away.
        if (pushCurrent(store))
            for (const QString& copy : united)
                if (m_kvs->removeConflictCopy(key, copy))
                    DiagnosticLog::write(QStringLiteral("同期フォルダの競合コピーを取り込んで削除しました: ") + copy);
    }
    const QString text = problems.join(u'\n');
    // A missing entry reads as an empty text, so a store without conflict problems before and
    // after emits nothing.
    if (text != m_conflictProblems.value(int(store))) {
        if (text.isEmpty())
            m_conflictProblems.remove(int(store));
        else
            m_conflictProblems.insert(int(store), text);
        Q_EMIT stateChanged();
    }
}

// Pushes the local content after a last look at the folder, merging what arrived since. Returns
// true when the folder holds the local content afterwards, whether it was written now or was there
// already.
bool CloudSyncManager::pushCurrent(Store store)
{
    const double now = nowSeconds();
    const RemoteValue remote = readRemote(*m_kvs, cloudKey(store), now, ops(store).remoteCanonical);
    if (remote.kind == RemoteValue::Kind::Bad) {
        setProblem(store, remote.problem + QStringLiteral("。同期を止めています"));
        return false;
    }
    QString remoteHash;
    if (remote.kind == RemoteValue::Kind::Present) {
        remoteHash = SyncedStorePayload::changeHash(remote.canonical);
        noteConfirmation(store, remote.envelope.deviceID, remoteHash, remote.envelope.includes);
        // Another device's value that arrived since this store was last in step
        // (the engine may move one in at any moment) is united, not written over.
        const bool alreadyTaken =
            remoteHash == m_defaults.stringValue(hashKey(store)) || takenIn(store).contains(remoteHash);
        // Example: a union has just taken in value B. If the folder still holds B, its hash is
        // among those taken in and it is not merged twice. If C has arrived from another device
        // meanwhile, C is merged first and then pushed along.
        if (remote.envelope.deviceID != m_deviceID && !alreadyTaken) {
            m_notifications.postWillImport();
            if (auto united = ops(store).unite(remote.envelope.payloadJSON); !united) {
                uniteFailed(store, united.error());
                return false;
            }
            takeIn(store, remote.envelope.deviceID, remoteHash, remote.envelope.includes);
            m_notifications.postDidImport(contentStore(store));
        }
    }
    // Loaded only after the merge above, so that the pushed content includes it.
    auto local = ops(store).loadCanonical();
    if (!local) {
        setProblem(store, StoredJSONFile::description(local.error()) + QStringLiteral("。同期していません"));
        return false;
    }
    const QString hash = SyncedStorePayload::changeHash(*local);
    // Skipped when the folder already holds this content: a write of the same
    // content would only make work, and conflict copies, on the other machines.
    if (remote.kind == RemoteValue::Kind::Present && remoteHash == hash) {
        m_defaults.setString(hashKey(store), hash);
        // The time of the folder's value and not now, since nothing is written. For the same
        // reason no unconfirmed push is recorded.
        m_defaults.setDouble(timeKey(store), remote.envelope.updatedAt);
        takeIn(store, remote.envelope.deviceID, remoteHash, remote.envelope.includes);
        return true;
    }
    return push(store, *local, hash, now);
}

// Unites every store and announces the merged ones together in one postDidImport, where storeStep
// posts one for each store. A failure in one store does not stop the others.
void CloudSyncManager::unionReconcileAll()
{
    if (!storeUsable())
        return;
    UserContentNotifications::Stores saved;
    for (Store store : kAllStores) {
        if (unionReconcile(store))
            saved |= contentStore(store);
        resolveConflictCopies(store);
    }
    if (saved.toInt() != 0)
        m_notifications.postDidImport(saved);
    m_kvs->synchronize();
}

// Writes one store's content to the folder and records it as the state in step. With false the
// hash and time stay as they were, so the next reconcile still sees the local edit.
bool CloudSyncManager::push(Store store, const QByteArray& canonical, const QString& hash, double at)
{
    const QStringList includes = takenIn(store);
    const auto envelope = SyncEnvelope::make(canonical, at, m_deviceID, includes);
    if (!envelope)
        return false;
    // The size is that of the whole envelope, including the hashes of the values taken in, and not
    // of the content alone.
    if (envelope->size() > kSizeLimitPerKey || wouldExceedTotal(store, envelope->size())) {
        // Only this store is held back. The others go on syncing, and its name in the set keeps
        // the shared flag up when one of them is pushed.
        m_blockedStores.insert(store);
        if (!isOversized()) {
            m_defaults.setBool(kOversizedKey, true);
            Q_EMIT stateChanged();
        }
        return false;
    }
    if (!m_kvs->setData(cloudKey(store), *envelope)) {
        setProblem(store, QStringLiteral("同期フォルダに書き込めませんでした"));
        return false;
    }
    m_blockedStores.erase(store);
    // One flag stands for all stores. If the dictionary and the modes were both blocked and the
    // dictionary now fits, the modes are still in the set and the flag stays on.
    const bool oversized = !m_blockedStores.empty();
    if (oversized != isOversized()) {
        m_defaults.setBool(kOversizedKey, oversized);
        Q_EMIT stateChanged();
    }
    // Recorded only after the write succeeded. Recorded earlier, a failed write would look like a
    // finished sync and the edit would not be pushed again.
    m_defaults.setString(hashKey(store), hash);
    m_defaults.setDouble(timeKey(store), at);
    // The write alone does not prove that the value lasts, as a sync engine may still put another
    // one over it. The hash stays until noteConfirmation finds it in another device's value.
    m_defaults.setString(unconfirmedPushKey(store), hash);
    m_kvs->synchronize();
    return true;
}

QStringList CloudSyncManager::takenIn(Store store) const
{
    return m_defaults.stringListValue(includesKey(store)).value_or(QStringList());
}

void CloudSyncManager::uniteFailed(Store store, const QString& error)
{
    // The local store is as it was; pushing it would drop the folder's content.
    setProblem(store, QStringLiteral("同期フォルダの内容と合わせられませんでした（") + error + QStringLiteral("）"));
}

// Remembers that a device's value is now part of the local content, together with all that this
// value itself had taken in. This way a third machine's edit is known here even when it arrived
// through the second.
void CloudSyncManager::takeIn(Store store, const QString& writer, const QString& hash, const QStringList& includes)
{
    // Our own values are ours already; only other devices' are worth naming.
    if (writer == m_deviceID)
        return;
    QStringList known = takenIn(store);
    const QStringList before = known;
    // The writer's own hash comes after the ones it includes, as it is the newest. With A, B, X
    // known, a value D that includes A gives B, X, A, D: A moves up and is not listed twice.
    for (const QString& h : includes + QStringList{hash}) {
        if (h.isEmpty())
            continue;
        known.removeAll(h);
        known << h; // the most recent last
    }
    known = SyncEnvelope::newestIncludes(known);
    // Values seen again at each sync usually change nothing, and the settings are then not
    // written.
    if (known != before)
        m_defaults.setStringList(includesKey(store), known);
}

// Clears the unconfirmed push once another device's value is seen to include it. This machine's
// own value in the folder is no proof, since it only shows what was written here.
void CloudSyncManager::noteConfirmation(Store store, const QString& writer, const QString& hash,
                                        const QStringList& includes)
{
    const auto pushed = m_defaults.stringValue(unconfirmedPushKey(store));
    if (pushed && writer != m_deviceID &&
        CloudSyncDecision::includesPush(CloudSyncDecision::Remote{hash, writer, 0, includes}, *pushed))
        m_defaults.remove(unconfirmedPushKey(store));
}

// Adds the new size of this store to what the others take up in the folder now. The store's old
// value is left out because the push replaces it. New 300 KB beside 200 KB and 100 KB count as 600
// KB, whatever size the old value had.
bool CloudSyncManager::wouldExceedTotal(Store store, qsizetype size) const
{
    qsizetype total = size;
    for (Store other : kAllStores)
        if (other != store)
            total += m_kvs->data(cloudKey(other)).value_or(QByteArray()).size();
    // A total exactly at the limit still fits.
    return total > kTotalLimit;
}

} // namespace veskaro
