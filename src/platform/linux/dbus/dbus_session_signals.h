// SPDX-License-Identifier: MIT
// Sleep, wake, lock and screensaver on a Linux desktop, from D-Bus: logind's
// PrepareForSleep and our session's Lock/Unlock and LockedHint/Active on the
// system bus, the screensaver's ActiveChanged on the session bus
// (freedesktop and GNOME names), and the screens waking from power saving:
// GNOME's display configuration (Mutter's PowerSaveMode back to on) and any
// other source handed to screensWoke() (the X server's own screen saver,
// X11ScreenWake). A bus or service that is missing just sends nothing.
#pragma once

#include <memory>

#include <QObject>

#include "core/platform/session_signals.h"

class QDBusConnection;

namespace veskaro {

class DBusSessionSignals final : public QObject, public SessionSignals {
    Q_OBJECT
public:
    DBusSessionSignals();
    // For tests: the buses to listen on.
    DBusSessionSignals(const QDBusConnection& system, const QDBusConnection& session);
    ~DBusSessionSignals() override;

    bool isLocked() const override { return m_logindLocked || m_screensaverActive; }
    std::unique_ptr<Subscription> watch(std::function<void(Signal)> onSignal) override;

public Q_SLOTS:
    // The screens came back from a blank or power-saving state.
    void screensWoke();

private Q_SLOTS:
    void prepareForSleep(bool start);
    void sessionLocked();
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void screensaverActiveChanged(bool active);
    void displayPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    void connectBuses(const QDBusConnection& system, const QDBusConnection& session);
    void send(Signal signal);

    bool m_logindLocked = false;
    bool m_screensaverActive = false;
    bool m_sessionActive = true;
    SubscriberSlot<Signal> m_slot;
};

} // namespace veskaro
