// SPDX-License-Identifier: MIT
#include "platform/linux/dbus/dbus_distributed_notifications.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include "core/shell/diagnostic_log.h"

namespace veskaro {

// Sends named notices as a session bus signal and hands incoming ones to observers only if the
// sender currently owns the expected application's bus name. The constructor claims this program's
// own name and subscribes; each arrival then goes through dispatch(), which checks it against a
// Peer record kept per application. watch() creates that record and starts an asynchronous owner
// lookup; notices that come before the answer wait in the record and are dispatched again
// afterwards. Replies and signals are delivered by Qt's event loop, so nothing is settled until it
// runs.
const QString DBusDistributedNotifications::objectPath = QStringLiteral("/jp/orvendel/tarnu/Notifications");
const QString DBusDistributedNotifications::interfaceName = QStringLiteral("jp.orvendel.tarnu.Notifications");
const QString DBusDistributedNotifications::signalName = QStringLiteral("Posted");

namespace {
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
} // namespace

DBusDistributedNotifications::DBusDistributedNotifications(const QString& ownApplication, QDBusConnection bus)
    : m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // DBUS_NAME_FLAG_DO_NOT_QUEUE: a second copy of the program does not wait
    // in line for the name; its notices simply do not count.
    auto request = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("RequestName"));
    request << ownApplication << 4u;
    // The call does not block; m_ownsName stays false until the reply has been handled.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(request), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        QDBusPendingReply<uint> reply = *pending;
        // 1: primary owner, 4: already the owner.
        m_ownsName = !reply.isError() && (reply.value() == 1 || reply.value() == 4);
        if (!m_ownsName)
            DiagnosticLog::write(QStringLiteral("兄弟アプリとの通知: セッションバスの名前を取れなかった（二重起動？）"));
        pending->deleteLater();
    });
    // The empty service name subscribes to this signal from any sender, which is why dispatch()
    // has to compare the sender itself.
    m_connected = m_bus.connect(QString(), objectPath, interfaceName, signalName, this,
                                SLOT(onPosted(QDBusMessage)));
}

DBusDistributedNotifications::~DBusDistributedNotifications()
{
    if (m_connected)
        m_bus.disconnect(QString(), objectPath, interfaceName, signalName, this, SLOT(onPosted(QDBusMessage)));
}

void DBusDistributedNotifications::post(const QString& name, const QVariantMap& userInfo)
{
    if (!m_bus.isConnected())
        return;
    auto signal = QDBusMessage::createSignal(objectPath, interfaceName, signalName);
    signal << name << userInfo;
    m_bus.send(signal);
}

// Returns the record for an application, setting up its tracking on first use only. The reference
// stays valid while other peers are added, because std::map does not move its elements.
DBusDistributedNotifications::Peer& DBusDistributedNotifications::watch(const QString& application)
{
    auto it = m_peers.find(application);
    if (it != m_peers.end())
        return it->second;
    Peer& peer = m_peers[application];
    // Without a bus no answer can ever come, so the peer is settled at once as known and not
    // running.
    if (!m_bus.isConnected()) {
        peer.known = true;
        return peer;
    }
    // Watching starts before the lookup is sent, so an owner change during the lookup is not
    // missed. When the name is given up, newOwner is empty and the peer counts as not running.
    auto* watcher = new QDBusServiceWatcher(application, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& service, const QString&, const QString& newOwner) {
                Peer& p = m_peers[service];
                p.owner = newOwner;
                p.known = true;
            });
    auto lookup = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"));
    lookup << application;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(lookup), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, application, pending] {
        QDBusPendingReply<QString> reply = *pending;
        Peer& p = m_peers[application];
        if (!p.known) // an owner change seen meanwhile is newer
            p.owner = reply.isError() ? QString() : reply.value();
        // Must be set before the waiting notices are dispatched again, or dispatch() would queue
        // them once more. An error reply settles the peer too, with an empty owner.
        p.known = true;
        auto waiting = std::move(p.waiting);
        p.waiting.clear();
        for (const auto& m : waiting)
            dispatch(m);
        pending->deleteLater();
    });
    return peer;
}

std::unique_ptr<Registration> DBusDistributedNotifications::observe(const QString& name,
                                                                    const QString& fromApplication,
                                                                    std::function<void(const QVariantMap&)> handler)
{
    // Starts the owner lookup now, so that the answer is likely there before the first notice
    // arrives.
    watch(fromApplication);
    auto entry = std::make_shared<Observer>(Observer{name, fromApplication, std::move(handler)});
    m_observers.push_back(entry);
    struct Watch final : Registration {
        std::shared_ptr<Observer> observer;
        // Clearing the handler is what ends the observation, since dispatch() skips entries
        // without one. The shared pointer keeps the entry valid even if the registration outlives
        // this object.
        ~Watch() override { observer->handler = nullptr; }
    };
    auto w = std::make_unique<Watch>();
    w->observer = entry;
    return w;
}

// Answers from what is known so far and does not wait: on a connected bus, the first question
// about an application starts the lookup and gets false until the reply is in.
bool DBusDistributedNotifications::isApplicationRunning(const QString& application)
{
    const Peer& p = watch(application);
    return !p.owner.isEmpty();
}

void DBusDistributedNotifications::onPosted(const QDBusMessage& message)
{
    dispatch(message);
}

void DBusDistributedNotifications::dispatch(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 1)
        return;
    const QString name = args.at(0).toString();
    QVariantMap userInfo;
    // A map sent over the bus arrives still marshalled as a QDBusArgument and has to be unpacked;
    // a notice without one reaches the handler with an empty map.
    if (args.size() >= 2 && args.at(1).canConvert<QDBusArgument>())
        userInfo = qdbus_cast<QVariantMap>(args.at(1));
    const QString sender = message.service();
    bool rejected = false;
    // The loop runs over a copy because a handler may call observe(), and growing m_observers
    // would invalidate the iteration.
    auto observers = m_observers;
    for (const auto& o : observers) {
        if (o->name != name || !o->handler)
            continue;
        Peer& peer = watch(o->from);
        if (!peer.known) {
            // Who owns the name is not known yet: decide once it is.
            peer.waiting.push_back(message);
            return;
        }
        // Both sides are unique connection names: with owner ":1.42", a notice from ":1.57" is
        // refused. An empty owner means the application is not running, so no sender can speak for
        // it.
        if (peer.owner.isEmpty() || sender != peer.owner) {
            rejected = true;
            continue;
        }
        o->handler(userInfo);
    }
    // Counted and logged once per pass, however many observers refused the notice.
    if (rejected) {
        ++m_rejected;
        DiagnosticLog::write(QStringLiteral("兄弟アプリを名乗る通知を無視した（送り主がそのアプリではない）"));
    }
}

} // namespace veskaro
