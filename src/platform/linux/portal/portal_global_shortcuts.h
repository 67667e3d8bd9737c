// SPDX-License-Identifier: MIT
// The desktop portal's global shortcuts (KDE Plasma 5.27+, GNOME 48+,
// Hyprland): a session of ours in which the desktop binds our shortcuts to
// keys the user agrees to, once; the portal keeps the binding, so a later
// start finds it listed and asks nothing. A bound shortcut reports its press
// (Activated) and its release (Deactivated). Main thread only.
#pragma once

#include <set>
#include <vector>

#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <QString>

namespace veskaro {

class DesktopPortal;

class PortalGlobalShortcuts final : public QObject {
    Q_OBJECT
public:
    static const QString kInterface;    // "org.freedesktop.portal.GlobalShortcuts"
    static const QString kSessionToken; // the session_handle_token of every start

    struct Shortcut {
        QString id;
        QString description;      // shown by the desktop in its consent dialog
        QString preferredTrigger; // a suggestion such as "CTRL+ALT+space"; empty: the user picks
    };
    enum class State {
        Idle,        // start() not called yet
        Starting,    // the portal is being asked (the consent dialog may be open)
        Bound,       // the shortcuts deliver presses
        Refused,     // the user declined the binding
        Unavailable, // no portal, or one without global shortcuts
        Failed,      // the portal answered with an error
    };

    PortalGlobalShortcuts(DesktopPortal& portal, std::vector<Shortcut> shortcuts, QObject* parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // Creates the session and binds what the portal does not already keep.
    // Calling it again after a failure or a lost portal starts afresh.
    void start();

    [[nodiscard]] State state() const { return m_state; }
    // What the user can do, in Japanese; empty while Bound or Starting.
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool isHeld(const QString& id) const { return m_held.count(id) != 0; }
    // Whether the user still holds the keys of any of them.
    [[nodiscard]] bool anyHeld() const { return !m_held.empty(); }

Q_SIGNALS:
    void activated(const QString& id);
    void deactivated(const QString& id);
    void stateChanged();

private Q_SLOTS:
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);
    void onPortalGone();

private:
    void createSession();
    void closeSession();
    void listShortcuts();
    void bindShortcuts();
    void setState(State state);
    void releaseAll();
    void listenForKeys(bool on);

    DesktopPortal& m_portal;
    std::vector<Shortcut> m_shortcuts;
    State m_state = State::Idle;
    QString m_session;
    std::set<QString> m_held;
    quint64 m_generation = 0;
    bool m_listening = false;
    bool m_lostPortal = false;
};

} // namespace veskaro
