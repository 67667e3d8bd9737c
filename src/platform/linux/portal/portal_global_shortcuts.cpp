// SPDX-License-Identifier: MIT
#include "platform/linux/portal/portal_global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>

#include "core/shell/diagnostic_log.h"
#include "platform/linux/portal/desktop_portal.h"

namespace veskaro {

namespace {
// One entry of the a(sa{sv}) the portal takes and answers with.
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};
using ShortcutEntries = QList<ShortcutEntry>;

// Reads the fields in the order of the (sa{sv}) structure, id before properties. The writing
// operator below must keep the same order, since D-Bus derives the signature from it.
const QDBusArgument& operator>>(const QDBusArgument& argument, ShortcutEntry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ShortcutEntry& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}
} // namespace
} // namespace veskaro

// The macro has to stand at global scope, which is why the namespace is closed before it and
// opened again after.
Q_DECLARE_METATYPE(veskaro::ShortcutEntry)

namespace veskaro {

const QString PortalGlobalShortcuts::kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString PortalGlobalShortcuts::kSessionToken = QStringLiteral("veskaro_shortcuts");

namespace {
// Collects the ids from a portal answer's shortcut list. Nested structures arrive as an undecoded
// QDBusArgument; a missing key or a value of another type gives an empty set, which the callers
// read as nothing bound.
std::set<QString> listedIds(const QVariant& shortcuts)
{
    std::set<QString> ids;
    if (!shortcuts.canConvert<QDBusArgument>())
        return ids;
    ShortcutEntries entries;
    shortcuts.value<QDBusArgument>() >> entries;
    for (const auto& entry : entries)
        ids.insert(entry.id);
    return ids;
}
} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(DesktopPortal& portal, std::vector<Shortcut> shortcuts, QObject* parent)
    : QObject(parent), m_portal(portal), m_shortcuts(std::move(shortcuts))
{
    // Both types must be known to Qt's D-Bus layer before the list is first sent, the entry as
    // well as the list holding it.
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<ShortcutEntries>();
    // A portal that restarts forgets our session: keys held then are released
    // for us, and the session is made again once the portal is back (the
    // binding is the desktop's, so that asks nothing).
    auto* watcher = new QDBusServiceWatcher(DesktopPortal::kService, m_portal.bus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &PortalGlobalShortcuts::onPortalGone);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        // Restarts only after a loss that onPortalGone() recorded. A portal that merely appears
        // for the first time starts nothing, and the exchange lets one loss cause one restart.
        if (std::exchange(m_lostPortal, false))
            start();
    });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    listenForKeys(false);
}

// Runs the chain of asynchronous steps: version check, CreateSession, ListShortcuts and, unless
// all shortcuts are already kept, BindShortcuts. It does nothing while a chain is running or has
// succeeded; from any other state it begins again from scratch.
void PortalGlobalShortcuts::start()
{
    if (m_state == State::Starting || m_state == State::Bound)
        return;
    // Marks answers still on their way as stale. If the portal goes away during attempt 1,
    // onPortalGone() raises the number to 2 and the restart to 3, so a late answer that captured 1
    // is dropped instead of changing the new attempt's state.
    ++m_generation;
    // A session left by a failed attempt holds the token the new one needs.
    listenForKeys(false);
    closeSession();
    setState(State::Starting);
    const quint64 generation = m_generation;
    m_portal.version(kInterface, this, [this, generation](uint version) {
        if (generation != m_generation)
            return;
        // Zero stands for a missing portal as well as a missing interface, so both end as
        // Unavailable without a session being tried.
        if (version == 0) {
            DiagnosticLog::write(QStringLiteral("ポータル: 全体のショートカットはこのデスクトップにありません"));
            setState(State::Unavailable);
            return;
        }
        createSession();
    });
}

namespace {
// Builds the list that both CreateSession and BindShortcuts send, so the two offer the same
// shortcuts. A shortcut without a suggested key leaves preferred_trigger out altogether and
// carries only its description.
ShortcutEntries entriesOf(const std::vector<PortalGlobalShortcuts::Shortcut>& shortcuts)
{
    ShortcutEntries entries;
    for (const auto& shortcut : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        entries.append(ShortcutEntry{shortcut.id, properties});
    }
    return entries;
}
} // namespace

void PortalGlobalShortcuts::createSession()
{
    const quint64 generation = m_generation;
    // The same token at every start: KDE keeps the keys the user chose under
    // the application and this token, so a fresh one would lose them. KDE
    // Plasma 5 binds the shortcuts given here (its BindShortcuts only opens
    // the settings); other portals ignore the option.
    QVariantMap options{{QStringLiteral("session_handle_token"), kSessionToken},
                        {QStringLiteral("shortcuts"), QVariant::fromValue(entriesOf(m_shortcuts))}};
    m_portal.request(kInterface, QStringLiteral("CreateSession"), {}, options, this,
                     [this, generation](DesktopPortal::Answer answer) {
                         if (generation != m_generation)
                             return;
                         if (answer.outcome != DesktopPortal::Outcome::Success) {
                             DiagnosticLog::write(
                                 QStringLiteral("ポータル: ショートカットのセッションを作れません %1").arg(answer.error));
                             setState(State::Failed);
                             return;
                         }
                         // The handle must be stored before the next two steps: listShortcuts()
                         // sends it, and the key handlers compare incoming signals with it.
                         m_session = DesktopPortal::sessionHandleOf(answer.results);
                         // Subscribing before the state reaches Bound means no key signal is
                         // missed once it does; onActivated() drops presses that come earlier.
                         listenForKeys(true);
                         listShortcuts();
                     });
}

// Sends Close without waiting for a reply. Clearing the handle makes a second call do nothing and
// keeps late signals of the old session from matching.
void PortalGlobalShortcuts::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_portal.bus().send(QDBusMessage::createMethodCall(DesktopPortal::kService, m_session,
                                                       QStringLiteral("org.freedesktop.portal.Session"),
                                                       QStringLiteral("Close")));
    m_session.clear();
}

void PortalGlobalShortcuts::listShortcuts()
{
    const quint64 generation = m_generation;
    m_portal.request(kInterface, QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
                     this, [this, generation](DesktopPortal::Answer answer) {
                         if (generation != m_generation)
                             return;
                         // A failed listing is not an error here: it counts as nothing kept, and
                         // the chain goes on to bind.
                         const std::set<QString> kept = answer.outcome == DesktopPortal::Outcome::Success
                                                            ? listedIds(answer.results.value(QStringLiteral("shortcuts")))
                                                            : std::set<QString>{};
                         // One missing id is enough to bind again, and then with the whole list.
                         // If three of four shortcuts are listed, all four are sent; listed ids
                         // that are not ours are ignored.
                         const bool allKept = std::all_of(m_shortcuts.begin(), m_shortcuts.end(),
                                                          [&kept](const Shortcut& s) { return kept.count(s.id) != 0; });
                         // Bound with the user's consent at an earlier start: asking again
                         // would show the dialog at every login.
                         if (allKept) {
                             DiagnosticLog::write(QStringLiteral("ポータル: 全体のショートカットは登録済みです"));
                             setState(State::Bound);
                             return;
                         }
                         bindShortcuts();
                     });
}

void PortalGlobalShortcuts::bindShortcuts()
{
    const quint64 generation = m_generation;
    m_portal.request(kInterface, QStringLiteral("BindShortcuts"),
                     {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(entriesOf(m_shortcuts)), QString()}, {}, this,
                     [this, generation](DesktopPortal::Answer answer) {
                         if (generation != m_generation)
                             return;
                         // GNOME 48 answers "ended" although the user pressed
                         // Add and the keys fire: what it lists as bound counts.
                         const bool listedBound = answer.outcome == DesktopPortal::Outcome::Ended
                                                  && !listedIds(answer.results.value(QStringLiteral("shortcuts"))).empty();
                         // Ended with at least one listed id is treated as Success and gives
                         // Bound; Ended with an empty list gives Failed. Unlike the check in
                         // listShortcuts(), this one does not ask for all ids. Only a cancelled
                         // dialog becomes Refused, which has its own advice in statusText().
                         switch (listedBound ? DesktopPortal::Outcome::Success : answer.outcome) {
                         case DesktopPortal::Outcome::Success:
                             DiagnosticLog::write(QStringLiteral("ポータル: 全体のショートカットを登録しました"));
                             setState(State::Bound);
                             return;
                         case DesktopPortal::Outcome::Cancelled:
                             DiagnosticLog::write(QStringLiteral("ポータル: ショートカットの登録は許可されませんでした"));
                             setState(State::Refused);
                             return;
                         case DesktopPortal::Outcome::Ended:
                         case DesktopPortal::Outcome::CallFailed:
                             DiagnosticLog::write(QStringLiteral("ポータル: ショートカットを登録できません %1").arg(answer.error));
                             setState(State::Failed);
                             return;
                         }
                     });
}

QString PortalGlobalShortcuts::statusText() const
{
    // States that need nothing from the user give an empty text, which callers take as no line to
    // show. Failed leaves the switch for the return at the end.
    switch (m_state) {
    case State::Idle:
    case State::Starting:
    case State::Bound:
        return {};
    case State::Refused:
        return QStringLiteral("全体のショートカットの登録が許可されませんでした。デスクトップのショートカットの設定で "
                              "veskaro --toggle を割り当てるか、Veskaro を起動し直して許可してください。");
    case State::Unavailable:
        return QStringLiteral("このデスクトップには全体のショートカットのポータルがありません。デスクトップのショートカットの"
                              "設定で veskaro --toggle を割り当ててください。");
    case State::Failed:
        break;
    }
    return QStringLiteral("全体のショートカットを登録できませんでした。デスクトップのショートカットの設定で "
                          "veskaro --toggle を割り当ててください。");
}

// The bus finds this slot by the signature text in listenForKeys(), so the parameter types must
// stay in step with it. The unnamed parameters are part of that signature although their values
// are not used.
void PortalGlobalShortcuts::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    // Only our own session's keys, and only while it is the current one.
    if (session.path() != m_session || m_state != State::Bound)
        return;
    // A held key may repeat its Activated on some desktops: one press only.
    if (!m_held.insert(id).second)
        return;
    Q_EMIT activated(id);
}

void PortalGlobalShortcuts::onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                          const QVariantMap&)
{
    // Needs no check for Bound, because m_held is filled only in that state and emptied on leaving
    // it. An id that is not held is ignored, so a release already sent by releaseAll() is not sent
    // twice.
    if (session.path() != m_session || m_held.erase(id) == 0)
        return;
    Q_EMIT deactivated(id);
}

void PortalGlobalShortcuts::onPortalGone()
{
    // Without a start there is no session to lose, and a returning portal should not start one by
    // itself.
    if (m_state == State::Idle)
        return;
    DiagnosticLog::write(QStringLiteral("ポータル: デスクトップのポータルが終了しました"));
    // Raised first, so that answers still pending from the lost portal cannot move the state any
    // more.
    ++m_generation;
    listenForKeys(false);
    // Only cleared, not closed with a call: the session went away with the portal that held it.
    m_session.clear();
    releaseAll();
    // Set before the state changes, so it already holds when listeners of stateChanged run.
    m_lostPortal = true;
    setState(State::Unavailable);
}

void PortalGlobalShortcuts::releaseAll()
{
    // Takes the set out before emitting, so m_held is already empty if a listener gets back into
    // this class, and no id is released twice. Without these signals a push-to-talk key held at
    // that moment would seem pressed for good.
    for (const QString& id : std::exchange(m_held, {}))
        Q_EMIT deactivated(id);
}

void PortalGlobalShortcuts::setState(State state)
{
    // Setting the same state again emits nothing, so stateChanged stands for a real change.
    if (m_state == state)
        return;
    // The new state is stored before any signal goes out, so listeners that ask for it see the new
    // one. When Bound is left, the releases come first and stateChanged last.
    m_state = state;
    if (state != State::Bound)
        releaseAll();
    Q_EMIT stateChanged();
}

void PortalGlobalShortcuts::listenForKeys(bool on)
{
    // Keeps connects and disconnects paired: start() and the destructor may switch off without
    // knowing whether anything was on, and a repeated switch-on cannot subscribe twice.
    if (on == m_listening)
        return;
    m_listening = on;
    QDBusConnection bus = m_portal.bus();
    // These texts must match the slots' parameter lists exactly, and connect and disconnect must
    // use the same ones. The signals are taken from the portal's common object path rather than
    // from a session's own, which is why the handlers check the session themselves.
    const char* activated = SLOT(onActivated(QDBusObjectPath,QString,qulonglong,QVariantMap));
    const char* deactivated = SLOT(onDeactivated(QDBusObjectPath,QString,qulonglong,QVariantMap));
    if (on) {
        bus.connect(DesktopPortal::kService, DesktopPortal::kPath, kInterface, QStringLiteral("Activated"), this, activated);
        bus.connect(DesktopPortal::kService, DesktopPortal::kPath, kInterface, QStringLiteral("Deactivated"), this,
                    deactivated);
    } else {
        bus.disconnect(DesktopPortal::kService, DesktopPortal::kPath, kInterface, QStringLiteral("Activated"), this,
                       activated);
        bus.disconnect(DesktopPortal::kService, DesktopPortal::kPath, kInterface, QStringLiteral("Deactivated"), this,
                       deactivated);
    }
}

} // namespace veskaro
