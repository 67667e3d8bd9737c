// SPDX-License-Identifier: MIT
#include "platform/linux/dbus/dbus_key_ring_status.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace veskaro {

namespace {
const QString kService = QStringLiteral("org.freedesktop.secrets");
constexpr int kTimeoutMs = 500;
} // namespace

KeyRingState DBusKeyRingStatus::state()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return KeyRingState::Missing;
    // A key ring that is installed but not running yet is started by the bus
    // on the first call, as the key store itself would do.
    QDBusInterface service(kService, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), bus);
    service.setTimeout(kTimeoutMs);
    const QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!alias.isValid())
        return KeyRingState::Missing;
    // No default collection yet: saving a key would have to ask the user to make one.
    if (alias.value().path() == QStringLiteral("/"))
        return KeyRingState::Locked;
    QDBusInterface properties(kService, alias.value().path(), QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    properties.setTimeout(kTimeoutMs);
    const QDBusReply<QDBusVariant> locked =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"),
                        QStringLiteral("Locked"));
    if (!locked.isValid())
        return KeyRingState::Missing;
    return locked.value().variant().toBool() ? KeyRingState::Locked : KeyRingState::Ready;
}

} // namespace veskaro
