// SPDX-License-Identifier: MIT
// The user's cloud API keys, kept only in the desktop's key ring (Secret
// Service) as generic secrets identified by service and account. None is
// built in. The composition root builds the one key ring of the run over the
// Secret Service (a test over an in-memory double) and hands it to whatever
// reads or writes keys; without a store every call answers "not available"
// and nothing is ever written to disk in the clear.
//
// Every save and removal announces the service it touched, so that what
// depends on whether a key is stored (the learner's cloud notice) can keep the
// answer instead of asking the key ring on every repaint. Listeners on other
// threads get the announcement queued.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <QObject>
#include <QString>

#include "core/platform/secret_store.h"

namespace veskaro {

class KeyRing final : public QObject {
    Q_OBJECT
public:
    using Status = SecretStore::Status;

    static inline const QString kElevenLabsService = QStringLiteral("veskaro.elevenlabs");
    static inline const QString kAnthropicService = QStringLiteral("veskaro.anthropic");
    static inline const QString kAccount = QStringLiteral("veskaro");

    // The replaceable store operations of a save.
    struct Operations {
        std::function<Status(const SecretQuery&, const QByteArray&)> add;
        std::function<Status(const SecretQuery&, const QByteArray&)> update;
        std::function<Status(const SecretQuery&)> remove;
    };

    // `store` is not owned and may be null (no Secret Service).
    explicit KeyRing(SecretStore* store, QObject* parent = nullptr);

    // Whether a key is stored: an item whose text is empty or blank is none,
    // as it could only ever be sent as an empty key.
    [[nodiscard]] bool exists(const QString& service, const QString& account) const;
    // The stored text, trimmed of white space and line breaks; nullopt when
    // absent, blank, unreadable or not UTF-8.
    [[nodiscard]] std::optional<QString> read(const QString& service, const QString& account) const;
    // Creates or replaces the item; the value is stored as given, untrimmed.
    [[nodiscard]] Status save(const QString& value, const QString& service, const QString& account);
    [[nodiscard]] Status save(const QString& value, const QString& service, const QString& account,
                              const Operations& operations);
    // Removes the item; a missing item is success.
    [[nodiscard]] Status deleteItem(const QString& service, const QString& account);

    // This key ring's store operations.
    [[nodiscard]] Operations operations() const;

    // A Japanese description of a failed status, for the settings window.
    [[nodiscard]] static QString statusMessage(Status status);

Q_SIGNALS:
    void changed(const QString& service);

private:
    void remember(const SecretQuery& query, bool usable) const;

    SecretStore* m_store;
    // The items a read found holding a key. Presence is asked often, and
    // the store answers it without reading the secret: an item is read once
    // to tell a key from a blank, and again after a save or removal here.
    // A blank one is read at each ask, so a key put in its place shows.
    mutable std::mutex m_mutex;
    mutable std::set<std::pair<QString, QString>> m_usable;
};

} // namespace veskaro
