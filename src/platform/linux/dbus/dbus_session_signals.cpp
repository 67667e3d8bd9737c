// SPDX-License-Identifier: MIT
#include "platform/linux/dbus/dbus_session_signals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace veskaro {

namespace {
// Turns D-Bus signals from logind, the screensavers and Mutter into Signal values for a watcher,
// and keeps the lock state that isLocked() reads. The constructor subscribes through
// connectBuses(), and from then on D-Bus delivery calls the private slots. A slot updates its
// flag, picks a Signal or does both, and send() passes the Signal on to m_slot. logind's lock and
// the screensaver have separate flags, so the end of one doesn't clear the other.
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
// logind's name for "the session this process belongs to".
const QString kOwnSessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kMutterDisplayConfig = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString kMutterDisplayConfigPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
} // namespace

DBusSessionSignals::DBusSessionSignals() : DBusSessionSignals(QDBusConnection::systemBus(), QDBusConnection::sessionBus())
{
}

DBusSessionSignals::DBusSessionSignals(const QDBusConnection& system, const QDBusConnection& session)
{
    connectBuses(system, session);
}

DBusSessionSignals::~DBusSessionSignals() = default;

// The SLOT() strings are matched at run time: after renaming a slot or changing its parameters
// this still compiles, but the signal no longer connects.
void DBusSessionSignals::connectBuses(const QDBusConnection& systemBus, const QDBusConnection& sessionBus)
{
    // connect() and call() aren't const, hence the copies; a copy refers to the same underlying
    // connection.
    QDBusConnection system = systemBus;
    QDBusConnection session = sessionBus;
    if (system.isConnected()) {
        // Only logind may send these: the match names it as the sender.
        system.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
        system.connect(kLogind, kOwnSessionPath, kSession, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
        system.connect(kLogind, kOwnSessionPath, kSession, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
        system.connect(kLogind, kOwnSessionPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                       SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        // The lock state at start.
        QDBusMessage get = QDBusMessage::createMethodCall(kLogind, kOwnSessionPath, kProperties, QStringLiteral("Get"));
        get << kSession << QStringLiteral("LockedHint");
        // The wait is capped at 500 ms because it blocks the constructor. On an error or timeout
        // m_logindLocked stays false. The value is stored without send(), since nobody can be
        // watching yet.
        const QDBusMessage reply = system.call(get, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_logindLocked = reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    }
    if (session.isConnected()) {
        // Both services feed one slot and one flag, so the latest report counts, whichever of them
        // sent it.
        for (const auto& [service, path, interface] :
             {std::tuple{QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver")},
              std::tuple{QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                         QStringLiteral("org.gnome.ScreenSaver")}})
            session.connect(QString(), path, interface, QStringLiteral("ActiveChanged"), this,
                            SLOT(screensaverActiveChanged(bool)));
        // GNOME turns the monitors off and on through its display
        // configuration; only the owner of its name is listened to.
        session.connect(kMutterDisplayConfig, kMutterDisplayConfigPath, kProperties,
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(displayPropertiesChanged(QString, QVariantMap, QStringList)));
    }
}

// The state at start is never sent to the callback; a caller reads it with isLocked().
std::unique_ptr<Subscription> DBusSessionSignals::watch(std::function<void(Signal)> onSignal)
{
    return m_slot.subscribe(std::move(onSignal));
}

// The lock flags are already updated when a slot gets here, so a watcher that calls isLocked()
// sees the state after the change.
void DBusSessionSignals::send(Signal signal)
{
    m_slot.notify(signal);
}

void DBusSessionSignals::prepareForSleep(bool start)
{
    // logind sends this signal twice: true before the sleep and false after the resume.
    send(start ? Signal::WillSleep : Signal::DidWake);
}

void DBusSessionSignals::sessionLocked()
{
    // Locking sends no Signal; it shows only through isLocked().
    m_logindLocked = true;
}

void DBusSessionSignals::sessionUnlocked()
{
    m_logindLocked = false;
    // Sent on each call, whatever the flag held before. isLocked() may still be true here if the
    // screensaver is active.
    send(Signal::Unlocked);
}

void DBusSessionSignals::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                  const QStringList&)
{
    // PropertiesChanged is shared by all interfaces of an object, and the first argument says
    // whose properties changed.
    if (interface != kSession)
        return;
    if (const auto it = changed.find(QStringLiteral("LockedHint")); it != changed.end()) {
        const bool locked = it->toBool();
        // The Unlock signal may already have told us.
        if (!locked && m_logindLocked)
            sessionUnlocked();
        // Records the locking direction too, which sends nothing.
        m_logindLocked = locked;
    }
    if (const auto it = changed.find(QStringLiteral("Active")); it != changed.end()) {
        const bool active = it->toBool();
        // Only the step from inactive to active counts. The flag starts as true, so a first report
        // of true sends nothing, while false and then true sends one signal.
        if (active && !m_sessionActive)
            send(Signal::SessionBecameActive);
        m_sessionActive = active;
    }
}

void DBusSessionSignals::screensaverActiveChanged(bool active)
{
    m_screensaverActive = active;
    if (!active)
        send(Signal::ScreensaverStopped);
}

void DBusSessionSignals::displayPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                  const QStringList&)
{
    if (interface != kMutterDisplayConfig)
        return;
    // 0 is on; 1 to 3 are standby, suspend and off. The property only
    // announces a change, so 0 means the monitors were saving power.
    if (const auto it = changed.find(QStringLiteral("PowerSaveMode")); it != changed.end() && it->toInt() == 0)
        screensWoke();
}

void DBusSessionSignals::screensWoke()
{
    // No state is kept here: two sources that report the same wake cause two sends.
    send(Signal::ScreensDidWake);
}

} // namespace veskaro
