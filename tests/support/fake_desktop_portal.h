// SPDX-License-Identifier: MIT
// A desktop portal for tests: owns org.freedesktop.portal.Desktop on the
// test's session bus through a connection of its own and answers the global
// shortcuts and remote desktop calls as a desktop would, Request objects and
// all. It keeps what a desktop keeps between starts (bound shortcuts, issued
// restore tokens), so two clients one after the other stand for two starts.
// Consent is scripted; a dialog can be held open until the test answers it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

namespace veskaro::testing {

// One shortcut of the a(sa{sv}) lists.
struct FakeShortcutEntry {
    QString id;
    QVariantMap properties;
};
using FakeShortcutEntries = QList<FakeShortcutEntry>;
const QDBusArgument& operator>>(const QDBusArgument& argument, FakeShortcutEntry& entry);
QDBusArgument& operator<<(QDBusArgument& argument, const FakeShortcutEntry& entry);

class FakeDesktopPortal final : public QDBusVirtualObject {
    Q_OBJECT
public:
    // Response codes: 0 granted, 1 cancelled by the user, 2 ended otherwise.
    struct Script {
        uint globalShortcutsVersion = 1; // 0: the interface is absent
        uint remoteDesktopVersion = 2;   // 0: the interface is absent
        uint availableDeviceTypes = 7;   // keyboard | pointer | touchscreen
        uint bindResponse = 0;
        uint startResponse = 0;
        uint grantedDevices = 1;         // what Start says the user allowed
        bool holdConsentDialogs = false; // answer BindShortcuts and a fresh Start only on answerDialog()
        // As KDE Plasma 5's portal: the shortcuts given to CreateSession are
        // bound there without a dialog and listed in its answer; BindShortcuts
        // binds nothing (it opens the desktop's shortcut settings).
        bool bindsInCreateSession = false;
        // As GNOME 48's portal: BindShortcuts lists what it bound, whatever
        // its response code.
        bool bindListsShortcuts = false;
    };
    struct KeyEvent {
        int keysym = 0;
        bool pressed = false;
        friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
    };

    FakeDesktopPortal();
    ~FakeDesktopPortal() override;

    // Takes the portal's name; false when the bus refused.
    bool appear();
    // Gives the name up, as a portal that exits.
    void disappear();

    Script script;

    // --- What the clients did ---
    [[nodiscard]] const QStringList& calls() const { return m_calls; }
    [[nodiscard]] int dialogsShown() const { return m_dialogsShown; }
    // The last BindShortcuts: id → its properties.
    [[nodiscard]] const std::map<QString, QVariantMap>& boundRequest() const { return m_boundRequest; }
    [[nodiscard]] const QVariantMap& lastSelectDevicesOptions() const { return m_selectOptions; }
    [[nodiscard]] const std::vector<KeyEvent>& keys() const { return m_keys; }
    // Key events sent with a session handle that was not a started one.
    [[nodiscard]] int keysOutsideSession() const { return m_keysOutsideSession; }
    [[nodiscard]] QString lastGlobalShortcutsSession() const { return m_shortcutSession; }
    [[nodiscard]] QString lastRemoteDesktopSession() const { return m_remoteSession; }
    // The application id a host program registered before its first call.
    [[nodiscard]] QString registeredAppId() const { return m_registeredAppId; }

    // --- The desktop's side ---
    // Answers the dialog held open with the script's response.
    void answerDialog();
    void emitActivated(const QString& shortcutId, const QString& session = {});
    void emitDeactivated(const QString& shortcutId, const QString& session = {});
    // The desktop closes the remote desktop session (the user stopped it).
    void closeRemoteSession();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void respond(const QDBusMessage& call, uint response, const QVariantMap& results);
    QString newSession(const QDBusMessage& call);
    void handleProperty(const QDBusMessage& message);
    void handleGlobalShortcuts(const QDBusMessage& message);
    void handleRemoteDesktop(const QDBusMessage& message);
    void emitShortcutSignal(const QString& name, const QString& id, const QString& session);

    QDBusConnection m_bus;
    bool m_registered = false;
    QStringList m_calls;
    QString m_registeredAppId;
    int m_dialogsShown = 0;
    std::set<QString> m_keptShortcuts; // kept by "the desktop" across starts
    std::map<QString, QVariantMap> m_boundRequest;
    std::set<QString> m_validTokens;
    int m_tokenCount = 0;
    int m_sessionCount = 0;
    QVariantMap m_selectOptions;
    bool m_restoring = false;
    QString m_shortcutSession;
    QString m_remoteSession;
    QString m_startedSession;
    std::vector<KeyEvent> m_keys;
    long m_unansweredKeys = 0;
    int m_keysOutsideSession = 0;
    std::optional<QDBusMessage> m_heldDialog;
};

} // namespace veskaro::testing

Q_DECLARE_METATYPE(veskaro::testing::FakeShortcutEntry)
