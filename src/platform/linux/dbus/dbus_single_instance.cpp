// SPDX-License-Identifier: MIT
#include "platform/linux/dbus/dbus_single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <unistd.h>

namespace veskaro {

const QString DBusSingleInstance::objectPath = QStringLiteral("/jp/orvendel/veskaro/Instance");
const QString DBusSingleInstance::interfaceName = QStringLiteral("jp.orvendel.veskaro.Instance");

namespace {
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;
constexpr int kRaiseTimeoutMs = 3000;
} // namespace

DBusSingleInstance::DBusSingleInstance(QString serviceName, QDBusConnection bus)
    : m_serviceName(std::move(serviceName)), m_bus(std::move(bus))
{
}

DBusSingleInstance::~DBusSingleInstance()
{
    if (m_registered)
        m_bus.unregisterObject(objectPath);
}

SingleInstance::Claim DBusSingleInstance::claim()
{
    if (!m_bus.isConnected())
        return Claim::Unavailable;
    // The object is in place before the name is taken: a later start that
    // sees the name can call it at once.
    if (!m_registered)
        m_registered = m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    auto request = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("RequestName"));
    request << m_serviceName << kDoNotQueue;
    const QDBusReply<uint> reply = m_bus.call(request);
    if (!reply.isValid())
        return Claim::Unavailable;
    if (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner)
        return Claim::First;
    m_bus.unregisterObject(objectPath);
    m_registered = false;
    return Claim::AlreadyRunning;
}

bool DBusSingleInstance::raiseRunning()
{
    return callRunning(QStringLiteral("Raise"));
}

bool DBusSingleInstance::sendToRunning(Command command)
{
    return callRunning(command == Command::Toggle ? QStringLiteral("Toggle") : QStringLiteral("Cancel"));
}

bool DBusSingleInstance::callRunning(const QString& method)
{
    if (!m_bus.isConnected())
        return false;
    auto call = QDBusMessage::createMethodCall(m_serviceName, objectPath, interfaceName, method);
    // The wait keeps the event loop running, so a copy in this same process
    // (a test) can answer.
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui, kRaiseTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool DBusSingleInstance::callerIsOurUser()
{
    // A session bus is the user's own, but another user's process may still
    // reach it (a shared address): only our own user may open the menu or
    // start a recording of this user's microphone.
    if (!calledFromDBus())
        return true;
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (!uid.isValid() || uid.value() != ::getuid()) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not the session's user"));
        return false;
    }
    return true;
}

void DBusSingleInstance::Raise()
{
    if (callerIsOurUser() && onRaiseRequested)
        onRaiseRequested();
}

void DBusSingleInstance::Toggle()
{
    if (callerIsOurUser() && onCommand)
        onCommand(Command::Toggle);
}

void DBusSingleInstance::Cancel()
{
    if (callerIsOurUser() && onCommand)
        onCommand(Command::Cancel);
}

} // namespace veskaro
