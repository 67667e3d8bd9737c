// SPDX-License-Identifier: MIT
// The single running copy over the D-Bus session bus: the first start owns
// the well-known name (never queued for it) and serves the methods Raise,
// Toggle and Cancel on the object below; a later start calls one and ends.
// Only a caller of the same user is heard.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include "core/platform/single_instance.h"

namespace veskaro {

class DBusSingleInstance final : public QObject, public SingleInstance, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "jp.orvendel.veskaro.Instance")
public:
    static const QString objectPath;    // "/jp/orvendel/veskaro/Instance"
    static const QString interfaceName; // "jp.orvendel.veskaro.Instance"

    explicit DBusSingleInstance(QString serviceName, QDBusConnection bus = QDBusConnection::sessionBus());
    ~DBusSingleInstance() override;

    Claim claim() override;
    bool raiseRunning() override;
    bool sendToRunning(Command command) override;

public Q_SLOTS:
    Q_SCRIPTABLE void Raise();
    Q_SCRIPTABLE void Toggle();
    Q_SCRIPTABLE void Cancel();

private:
    bool callRunning(const QString& method);
    bool callerIsOurUser();

    QString m_serviceName;
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace veskaro
