// SPDX-License-Identifier: MIT
// Machine-wide notices over the session bus. Every program of the family
// owns its application id as a bus name ("jp.orvendel.veskaro",
// "jp.orvendel.quorlin") and sends each notice as the signal
//   jp.orvendel.tarnu.Notifications.Posted(s name, a{sv} userInfo)
// from the object /jp/orvendel/tarnu/Notifications.
//
// A signal can be sent by any program on the bus, so a notice counts only
// when its sender is the connection that owns the application's name at that
// moment; anything else is dropped and logged without its contents.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include "core/platform/distributed_notifications.h"

namespace veskaro {

class DBusDistributedNotifications final : public QObject, public DistributedNotifications {
    Q_OBJECT
public:
    static const QString objectPath;    // "/jp/orvendel/tarnu/Notifications"
    static const QString interfaceName; // "jp.orvendel.tarnu.Notifications"
    static const QString signalName;    // "Posted"

    // Claims `ownApplication` as a bus name, so that peers can tell notices
    // from this program.
    explicit DBusDistributedNotifications(const QString& ownApplication,
                                          QDBusConnection bus = QDBusConnection::sessionBus());
    ~DBusDistributedNotifications() override;

    void post(const QString& name, const QVariantMap& userInfo = {}) override;
    std::unique_ptr<Registration> observe(const QString& name, const QString& fromApplication,
                                          std::function<void(const QVariantMap&)> handler) override;
    bool isApplicationRunning(const QString& application) override;

    // Notices dropped because their sender was not the application named.
    [[nodiscard]] int rejectedCount() const { return m_rejected; }
    [[nodiscard]] bool ownsName() const { return m_ownsName; }

private Q_SLOTS:
    void onPosted(const QDBusMessage& message);

private:
    struct Observer {
        QString name;
        QString from;
        std::function<void(const QVariantMap&)> handler;
    };
    struct Peer {
        QString owner;     // unique connection name; empty while not running
        bool known = false; // the first owner lookup has answered
        std::vector<QDBusMessage> waiting;
    };
    Peer& watch(const QString& application);
    void dispatch(const QDBusMessage& message);

    QDBusConnection m_bus;
    bool m_ownsName = false;
    bool m_connected = false;
    int m_rejected = 0;
    std::vector<std::shared_ptr<Observer>> m_observers;
    std::map<QString, Peer> m_peers;
};

} // namespace veskaro
