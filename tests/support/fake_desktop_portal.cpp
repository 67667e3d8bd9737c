// SPDX-License-Identifier: MIT
#include "support/fake_desktop_portal.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace veskaro::testing {

namespace {
// Answers D-Bus calls from one virtual object: handleMessage sorts them by interface, and the
// branch that takes a call sends the reply itself. Calls that go through a Request end in respond,
// which sends the handle and then the Response signal. A BindShortcuts or Start is parked in
// m_heldDialog until answerDialog finishes it, with the script read at that moment. Kept shortcuts
// and issued tokens stay in the object when the name is given up, and m_startedSession decides
// which key events are accepted.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRemote = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Turns the caller's unique bus name into a path element: ":1.42" becomes "1_42". Clients work out
// their request path by the same rule.
QString senderPart(const QDBusMessage& call)
{
    QString sender = call.service();
    return sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Takes the options from the last argument, where the portal methods handled here carry them. A
// map off the wire arrives as an undecoded QDBusArgument and needs the cast; a call without
// arguments gives an empty map.
QVariantMap optionsOf(const QDBusMessage& call)
{
    const QVariant last = call.arguments().value(call.arguments().size() - 1);
    if (last.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(last.value<QDBusArgument>());
    return last.toMap();
}

QString pathArgument(const QDBusMessage& call, int index)
{
    return call.arguments().value(index).value<QDBusObjectPath>().path();
}
} // namespace

const QDBusArgument& operator>>(const QDBusArgument& argument, FakeShortcutEntry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

// Must write the fields in the order operator>> reads them. The D-Bus signature of the type is
// derived from this sequence too, so a change here alters what clients receive.
QDBusArgument& operator<<(QDBusArgument& argument, const FakeShortcutEntry& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

FakeDesktopPortal::FakeDesktopPortal()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-desktop-portal")))
{
    // Has to happen before a list of entries is put into a reply, as QtDBus cannot marshal a type
    // it does not know.
    qDBusRegisterMetaType<FakeShortcutEntry>();
    qDBusRegisterMetaType<FakeShortcutEntries>();
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    disappear();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop-portal"));
}

bool FakeDesktopPortal::appear()
{
    // The object goes up before the name is claimed, so a client that reacts to the name finds
    // something to call. SubPath also brings in calls to the session paths below kPath, which
    // Close needs.
    if (!m_registered)
        m_registered = m_bus.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
    return m_registered && m_bus.registerService(kService);
}

void FakeDesktopPortal::disappear()
{
    m_bus.unregisterService(kService);
    if (m_registered)
        m_bus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
    m_registered = false;
}

QString FakeDesktopPortal::introspect(const QString&) const
{
    return {};
}

bool FakeDesktopPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    // Recorded before the sorting, so property reads and calls that end in an error are listed as
    // well.
    m_calls << message.member();
    if (message.interface() == kProperties) {
        handleProperty(message);
    } else if (message.interface() == kShortcuts) {
        handleGlobalShortcuts(message);
    } else if (message.interface() == kRemote) {
        handleRemoteDesktop(message);
    } else if (message.interface() == QLatin1String("org.freedesktop.host.portal.Registry")) {
        m_registeredAppId = message.arguments().value(0).toString();
        m_bus.send(message.createReply());
    } else if (message.interface() == kSession && message.member() == QLatin1String("Close")) {
        // Closing some other session leaves the started one accepting keys.
        if (message.path() == m_startedSession)
            m_startedSession.clear();
        m_bus.send(message.createReply());
    } else {
        // Tells QtDBus that the call was not handled here, and it then answers with an error of
        // its own.
        return false;
    }
    return true;
}

void FakeDesktopPortal::handleProperty(const QDBusMessage& message)
{
    const QString interface = message.arguments().value(0).toString();
    const QString name = message.arguments().value(1).toString();
    // An interface scripted with version 0 and one that is unknown both end up as 0, so a client
    // cannot tell them apart.
    const uint version = interface == kShortcuts ? script.globalShortcutsVersion
                         : interface == kRemote  ? script.remoteDesktopVersion
                                                 : 0;
    if (version == 0) {
        m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                            QStringLiteral("no such interface")));
        return;
    }
    QVariant value;
    if (name == QLatin1String("version"))
        value = version;
    else if (name == QLatin1String("AvailableDeviceTypes") && interface == kRemote)
        value = script.availableDeviceTypes;
    if (!value.isValid()) {
        m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                            QStringLiteral("no such property")));
        return;
    }
    // Properties.Get returns a variant, hence the QDBusVariant wrapper; without it the bare number
    // would be sent, with a different signature.
    m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
}

// The counter keeps handles apart when a client reuses its token: token "abc" from ":1.42" ends in
// "1_42/abc_1" the first time and "1_42/abc_2" the next. A client therefore has to read the handle
// from the answer and cannot build it from the token.
QString FakeDesktopPortal::newSession(const QDBusMessage& call)
{
    const QString token = optionsOf(call).value(QStringLiteral("session_handle_token")).toString();
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2_%3")
        .arg(senderPart(call), token)
        .arg(++m_sessionCount);
}

void FakeDesktopPortal::respond(const QDBusMessage& call, uint response, const QVariantMap& results)
{
    const QString token = optionsOf(call).value(QStringLiteral("handle_token")).toString();
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderPart(call), token);
    // As a portal does: the handle first, the answer after.
    m_bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    // Follows the reply at once, so a client that subscribes to the path only after reading the
    // handle may miss it.
    QDBusMessage signal = QDBusMessage::createSignal(path, kRequest, QStringLiteral("Response"));
    signal << response << results;
    m_bus.send(signal);
}

void FakeDesktopPortal::handleGlobalShortcuts(const QDBusMessage& message)
{
    const QString method = message.member();
    FakeShortcutEntries kept;
    for (const QString& id : m_keptShortcuts)
        kept.append(FakeShortcutEntry{id, {{QStringLiteral("description"), id}}});
    if (method == QLatin1String("CreateSession")) {
        m_shortcutSession = newSession(message);
        QVariantMap results{{QStringLiteral("session_handle"), m_shortcutSession}};
        if (script.bindsInCreateSession) {
            FakeShortcutEntries given;
            const QVariant option = optionsOf(message).value(QStringLiteral("shortcuts"));
            if (option.canConvert<QDBusArgument>())
                option.value<QDBusArgument>() >> given;
            // The answer names just what this call handed in, while m_keptShortcuts grows. With
            // "a" kept from before and "b" given now, the answer lists "b" and a later
            // ListShortcuts lists both.
            kept.clear();
            for (const auto& entry : given) {
                m_keptShortcuts.insert(entry.id);
                kept.append(FakeShortcutEntry{entry.id, {{QStringLiteral("description"), entry.id}}});
            }
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(kept));
        }
        respond(message, 0, results);
    } else if (method == QLatin1String("ListShortcuts")) {
        respond(message, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(kept)}});
    } else if (method == QLatin1String("BindShortcuts") && script.bindsInCreateSession) {
        // It only opens the desktop's shortcut settings.
        respond(message, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(kept)}});
    } else if (method == QLatin1String("BindShortcuts")) {
        // Replaced as a whole and before consent, so boundRequest shows what was asked even if the
        // dialog is then refused.
        m_boundRequest.clear();
        FakeShortcutEntries entries;
        message.arguments().value(1).value<QDBusArgument>() >> entries;
        for (const auto& entry : entries)
            m_boundRequest[entry.id] = entry.properties;
        ++m_dialogsShown;
        // Shortcuts and remote desktop share this one slot. A held dialog must be answered before
        // another opens, or the earlier call never gets its Response.
        m_heldDialog = message;
        if (!script.holdConsentDialogs)
            answerDialog();
    } else {
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, method));
    }
}

void FakeDesktopPortal::handleRemoteDesktop(const QDBusMessage& message)
{
    const QString method = message.member();
    if (method == QLatin1String("CreateSession")) {
        m_remoteSession = newSession(message);
        respond(message, 0, {{QStringLiteral("session_handle"), m_remoteSession}});
    } else if (method == QLatin1String("SelectDevices")) {
        m_selectOptions = optionsOf(message);
        // A token is good once: the one handed in is used up either way.
        const QString token = m_selectOptions.value(QStringLiteral("restore_token")).toString();
        // Without a restore_token the lookup is for an empty string, which is never issued, so the
        // next Start asks for consent.
        m_restoring = m_validTokens.erase(token) != 0;
        respond(message, 0, {});
    } else if (method == QLatin1String("Start")) {
        m_heldDialog = message;
        // A restored session is answered at once even while dialogs are being held, and does not
        // count as a dialog shown.
        if (m_restoring) {
            answerDialog();
            return;
        }
        ++m_dialogsShown;
        if (!script.holdConsentDialogs)
            answerDialog();
    } else if (method == QLatin1String("NotifyKeyboardKeysym")) {
        // The check for an empty session matters when none is started: a call without a path would
        // otherwise match it. Such keys still get a normal reply and are only counted.
        if (pathArgument(message, 0) != m_startedSession || m_startedSession.isEmpty()) {
            ++m_keysOutsideSession;
            m_bus.send(message.createReply());
            return;
        }
        // As xdg-desktop-portal, which handles each call on a thread of its
        // own: a key sent before the last one was answered may overtake it
        // (here always does), and the answer comes on a later turn.
        const KeyEvent event{message.arguments().value(2).toInt(), message.arguments().value(3).toUInt() == 1};
        // The unanswered events are the last ones in m_keys, and a new one goes in front of them.
        // Keys 1, 2, 3 sent without waiting end up as 3, 2, 1; sent one per answer, they stay in
        // order.
        m_keys.insert(m_keys.end() - m_unansweredKeys, event);
        ++m_unansweredKeys;
        QTimer::singleShot(0, this, [this, message] {
            --m_unansweredKeys;
            m_bus.send(message.createReply());
        });
    } else {
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, method));
    }
}

void FakeDesktopPortal::answerDialog()
{
    if (!m_heldDialog)
        return;
    // Emptied before the answer goes out, so a second answerDialog does nothing instead of
    // responding twice.
    const QDBusMessage call = *std::exchange(m_heldDialog, std::nullopt);
    if (call.interface() == kShortcuts) {
        FakeShortcutEntries bound;
        // With bindListsShortcuts set, even a response of 1 keeps and lists the shortcuts. Without
        // it, a response of 0 keeps them but the results carry no list, and other codes keep
        // nothing.
        if (script.bindResponse == 0 || script.bindListsShortcuts)
            for (const auto& [id, properties] : m_boundRequest) {
                m_keptShortcuts.insert(id);
                bound.append(FakeShortcutEntry{id, properties});
            }
        QVariantMap results;
        if (script.bindListsShortcuts)
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
        respond(call, script.bindResponse, results);
        return;
    }
    // A restored session is granted what it had, without asking.
    const uint response = m_restoring ? 0 : script.startResponse;
    QVariantMap results;
    if (response == 0) {
        results.insert(QStringLiteral("devices"), m_restoring ? 1u : script.grantedDevices);
        // Since a token is used up by SelectDevices, a restored session needs a new one here: a
        // client that came with "token-1" leaves with "token-2", provided it asked for
        // persist_mode 2 again.
        if (m_selectOptions.value(QStringLiteral("persist_mode")).toUInt() == 2) {
            const QString token = QStringLiteral("token-%1").arg(++m_tokenCount);
            m_validTokens.insert(token);
            results.insert(QStringLiteral("restore_token"), token);
        }
        // From here on keys sent with this handle are accepted. A refused Start leaves the field
        // as it was.
        m_startedSession = pathArgument(call, 0);
    }
    respond(call, response, results);
}

void FakeDesktopPortal::emitShortcutSignal(const QString& name, const QString& id, const QString& session)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, name);
    // An empty session stands for the latest shortcuts session; a test names another to see
    // whether the client ignores it. The explicit types fix the signature, as a plain 1000 would
    // go out as a 32-bit integer.
    signal << QVariant::fromValue(QDBusObjectPath(session.isEmpty() ? m_shortcutSession : session)) << id
           << qulonglong(1000) << QVariantMap();
    m_bus.send(signal);
}

void FakeDesktopPortal::emitActivated(const QString& shortcutId, const QString& session)
{
    emitShortcutSignal(QStringLiteral("Activated"), shortcutId, session);
}

void FakeDesktopPortal::emitDeactivated(const QString& shortcutId, const QString& session)
{
    emitShortcutSignal(QStringLiteral("Deactivated"), shortcutId, session);
}

void FakeDesktopPortal::closeRemoteSession()
{
    // Cleared before the signal is sent, so keys that arrive afterwards count as outside the
    // session. A session must have been started, because its path is the one that emits Closed.
    const QString session = std::exchange(m_startedSession, QString());
    m_bus.send(QDBusMessage::createSignal(session, kSession, QStringLiteral("Closed")));
}

} // namespace veskaro::testing
