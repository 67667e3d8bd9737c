// SPDX-License-Identifier: MIT
// Whether the test session's key ring (gnome-keyring on the private D-Bus
// session of scripts/test) answers; tests against it skip without one.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace veskaro::test {

inline bool secretServiceRunning()
{
    auto bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

} // namespace veskaro::test
