// SPDX-License-Identifier: MIT
// The announcements about user content (dictionary, snippets, custom modes):
// a store wrote its standard file, content came in from an import, a backup
// or sync, or an import is about to read a store. The program builds one and
// hands it to every store, importer and listener, so that a test's stores
// announce only to that test; posting is synchronous on the caller's thread,
// as the stores rely on.
//
// Each change and import carries the origin of the writer: an editor that
// saves inside its own OriginScope recognises its own notification and
// ignores it, while a save by anyone else (the learner, a sync merge, another
// window) reaches it with a different origin. 0 is "no particular origin".
//
// Each change and import also names the stores it touched, so that a window
// over one store does not reload when another store is saved. A message that
// names none concerns every store. The announcements stay inside this
// process (Qt signals, nothing bridges them): a listener that takes only the
// origin, or nothing, still connects and hears every message.
#pragma once

#include <functional>

#include <QObject>

namespace veskaro {

class UserContentNotifications final : public QObject {
    Q_OBJECT
public:
    using Origin = quint64;

    enum class Store : quint8 { Dictionary = 0x1, Snippets = 0x2, CustomModes = 0x4 };
    Q_DECLARE_FLAGS(Stores, Store)
    [[nodiscard]] static constexpr Stores allStores()
    {
        return Stores(Store::Dictionary) | Store::Snippets | Store::CustomModes;
    }

    explicit UserContentNotifications(QObject* parent = nullptr) : QObject(parent) {}

    // Raw names, for the diagnostic log and anything that bridges them.
    static constexpr const char* kDidChangeName = "jp.orvendel.veskaro.userContentDidChange";
    static constexpr const char* kDidImportName = "jp.orvendel.veskaro.userContentDidImport";

    // A fresh origin, distinct from every other one handed out in this process.
    [[nodiscard]] static Origin newOrigin();
    // The origin of the writes made on this thread right now.
    [[nodiscard]] static Origin currentOrigin();

    // While alive, the notifications posted on this thread carry `origin`.
    class OriginScope {
    public:
        explicit OriginScope(Origin origin);
        ~OriginScope();
        OriginScope(const OriginScope&) = delete;
        OriginScope& operator=(const OriginScope&) = delete;

    private:
        Origin m_previous;
    };

    void postDidChange(Stores stores = allStores()) { Q_EMIT veskaroUserContentDidChange(currentOrigin(), stores); }
    void postDidImport(Stores stores = allStores()) { Q_EMIT veskaroUserContentDidImport(currentOrigin(), stores); }
    // Before an import or a merge reads a store: open editors write their
    // pending edits first, so that the merge starts from them.
    void postWillImport() { Q_EMIT veskaroUserContentWillImport(); }

    // Calls `onChange` with the origin of each change and import that names
    // `store`, in `context`'s thread, for as long as `context` lives.
    void observe(Store store, const QObject* context, std::function<void(Origin)> onChange)
    {
        const auto ofStore = [store, onChange = std::move(onChange)](Origin origin, Stores stores) {
            if (stores.testFlag(store))
                onChange(origin);
        };
        connect(this, &UserContentNotifications::veskaroUserContentDidChange, context, ofStore);
        connect(this, &UserContentNotifications::veskaroUserContentDidImport, context, ofStore);
    }

Q_SIGNALS:
    void veskaroUserContentDidChange(quint64 origin, veskaro::UserContentNotifications::Stores stores);
    void veskaroUserContentDidImport(quint64 origin, veskaro::UserContentNotifications::Stores stores);
    void veskaroUserContentWillImport();
};

Q_DECLARE_OPERATORS_FOR_FLAGS(UserContentNotifications::Stores)

} // namespace veskaro
