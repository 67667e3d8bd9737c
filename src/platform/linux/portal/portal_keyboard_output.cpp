// SPDX-License-Identifier: MIT
#include "platform/linux/portal/portal_keyboard_output.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QTimer>

#include "core/shell/diagnostic_log.h"
#include "platform/linux/portal/desktop_portal.h"
#include "platform/linux/portal/portal_global_shortcuts.h"

namespace veskaro {

// Drives the desktop portal's remote desktop keyboard over D-Bus. start() runs a chain of
// asynchronous calls, each begun from the answer to the one before: version, device types,
// CreateSession, SelectDevices, Start, and only then Ready. Shortcuts and typed text become
// batches of key events in one queue, which sendNextKey() empties one portal answer at a time,
// once userLetGo() has cleared the batch at its head. m_generation ties each answer to the attempt
// that asked for it: start(), a closed session and a lost portal raise it, so late answers are
// ignored.
const QString PortalKeyboardOutput::kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

namespace {
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
constexpr uint kKeyboardDevice = 1;
constexpr uint kPersistUntilRevoked = 2;
constexpr quint32 kControlL = 0xffe3;
constexpr quint32 kShiftL = 0xffe1;
constexpr quint32 kInsert = 0xff63;
constexpr quint32 kReturn = 0xff0d;
constexpr quint32 kTab = 0xff09;
// The keysyms of the lowercase letters: where Shift is wanted, it is pressed as a key of its own.
constexpr quint32 kKeysymV = 0x76;
constexpr quint32 kKeysymZ = 0x7a;

// Latin-1 characters are their own keysyms; every other character has the
// Unicode keysym 0x1000000 + its code point.
quint32 keysymFor(char32_t codePoint)
{
    // Newline and tab are tested first; the last rule would turn them into 0x100000a and 0x1000009
    // instead of the Return and Tab keys.
    if (codePoint == U'\n')
        return kReturn;
    if (codePoint == U'\t')
        return kTab;
    // 'A' (0x41) stays 0x41 and 'é' (0xe9) stays 0xe9, while 'あ' (U+3042) becomes 0x1003042. The
    // control codes 0x7f to 0x9f fall between the two ranges and take the Unicode form.
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
        return codePoint;
    return 0x1000000 + codePoint;
}
} // namespace

PortalKeyboardOutput::PortalKeyboardOutput(DesktopPortal& portal, TokenStore tokens, QObject* parent)
    : QObject(parent), m_portal(portal), m_tokens(std::move(tokens))
{
    // Only the loss of the portal's bus name is watched. Its return starts nothing by itself; the
    // next shortcut press or start() does.
    auto* watcher = new QDBusServiceWatcher(DesktopPortal::kService, m_portal.bus(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &PortalKeyboardOutput::onPortalGone);
}

// Without this call the keys go out with no waiting. Both objects are kept as plain pointers, not
// owned, so they must outlive the sending of keys.
void PortalKeyboardOutput::waitForReleaseOf(const PortalGlobalShortcuts& shortcuts, Clock& clock)
{
    m_shortcuts = &shortcuts;
    m_clock = &clock;
    // A release wakes a batch that userLetGo() held back. The time is stored first, so the
    // sendNextKey() that follows measures kReleaseSettle from this very release.
    connect(&shortcuts, &PortalGlobalShortcuts::deactivated, this, [this] {
        m_lastRelease = m_clock->monotonic();
        sendNextKey();
    });
}

PortalKeyboardOutput::~PortalKeyboardOutput()
{
    // The desktop shows a remote-control indicator while the session lives.
    if (!m_session.isEmpty())
        m_portal.bus().send(
            QDBusMessage::createMethodCall(DesktopPortal::kService, m_session, kSessionInterface, QStringLiteral("Close")));
    // Comes after the Close message, which needs the session handle that this clears.
    forgetSession();
}

// Begins a new attempt from any state but Starting and Ready, Refused and Unavailable included.
void PortalKeyboardOutput::start()
{
    if (m_state == State::Starting || m_state == State::Ready)
        return;
    // Raised before forgetSession(), which marks no key as in flight: the answer to a key of the
    // old session must already count as stale by then.
    ++m_generation;
    forgetSession();
    setState(State::Starting);
    const quint64 generation = m_generation;
    m_portal.version(kInterface, this, [this, generation](uint version) {
        if (generation != m_generation)
            return;
        if (version == 0) {
            DiagnosticLog::write(QStringLiteral("ポータル: リモートデスクトップのキーボードはこのデスクトップにありません"));
            setState(State::Unavailable);
            return;
        }
        m_portal.property(kInterface, QStringLiteral("AvailableDeviceTypes"), this,
                          [this, generation](const QVariant& types) {
                              if (generation != m_generation)
                                  return;
                              // The property is a bit mask. A value that does not convert to a
                              // number reads as 0 and ends as Unavailable too.
                              if (!(types.toUInt() & kKeyboardDevice)) {
                                  DiagnosticLog::write(QStringLiteral("ポータル: リモートデスクトップにキーボードがありません"));
                                  setState(State::Unavailable);
                                  return;
                              }
                              QVariantMap options{{QStringLiteral("session_handle_token"), m_portal.newToken()}};
                              m_portal.request(kInterface, QStringLiteral("CreateSession"), {}, options, this,
                                               [this, generation](DesktopPortal::Answer answer) {
                                                   if (generation != m_generation)
                                                       return;
                                                   if (answer.outcome != DesktopPortal::Outcome::Success) {
                                                       DiagnosticLog::write(QStringLiteral(
                                                           "ポータル: キーボードのセッションを作れません %1")
                                                                                .arg(answer.error));
                                                       setState(State::Failed);
                                                       return;
                                                   }
                                                   m_session = DesktopPortal::sessionHandleOf(answer.results);
                                                   // Connected before the devices are selected, so a
                                                   // session closed while the user still looks at the
                                                   // dialog is noticed as well. The slot is looked up
                                                   // by its name at run time, and forgetSession() must
                                                   // name the same signal and slot to undo it.
                                                   m_portal.bus().connect(DesktopPortal::kService, m_session,
                                                                          kSessionInterface, QStringLiteral("Closed"),
                                                                          this, SLOT(onSessionClosed()));
                                                   selectDevices();
                                               });
                          });
    });
}

void PortalKeyboardOutput::selectDevices()
{
    QVariantMap options{{QStringLiteral("types"), kKeyboardDevice},
                        {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
    // Either function of the token store may be unset. With no token the request goes out without
    // restore_token.
    const QString token = m_tokens.load ? m_tokens.load() : QString();
    if (!token.isEmpty())
        options.insert(QStringLiteral("restore_token"), token);
    const quint64 generation = m_generation;
    // The session handle goes out as a D-Bus object path, not as a string; the two are different
    // types in the call's signature.
    m_portal.request(kInterface, QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(m_session))},
                     options, this, [this, generation](DesktopPortal::Answer answer) {
                         if (generation != m_generation)
                             return;
                         if (answer.outcome != DesktopPortal::Outcome::Success) {
                             DiagnosticLog::write(QStringLiteral("ポータル: キーボードを選べません %1").arg(answer.error));
                             // The difference matters later: pressWith() starts again from Failed
                             // but not from Refused, so a user who declined is not asked anew at
                             // each shortcut.
                             setState(answer.outcome == DesktopPortal::Outcome::Cancelled ? State::Refused
                                                                                          : State::Failed);
                             return;
                         }
                         startSession();
                     });
}

void PortalKeyboardOutput::startSession()
{
    const quint64 generation = m_generation;
    // The empty string is the parent window: the dialog belongs to no window of ours.
    m_portal.request(
        kInterface, QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {}, this,
        [this, generation](DesktopPortal::Answer answer) {
            if (generation != m_generation)
                return;
            if (answer.outcome == DesktopPortal::Outcome::Cancelled) {
                DiagnosticLog::write(QStringLiteral("ポータル: キーボードの操作は許可されませんでした"));
                setState(State::Refused);
                return;
            }
            if (answer.outcome != DesktopPortal::Outcome::Success) {
                DiagnosticLog::write(QStringLiteral("ポータル: キーボードのセッションを始められません %1").arg(answer.error));
                setState(State::Failed);
                return;
            }
            if (!(answer.results.value(QStringLiteral("devices")).toUInt() & kKeyboardDevice)) {
                // The user unticked the keyboard in the dialog.
                DiagnosticLog::write(QStringLiteral("ポータル: キーボードが許可されませんでした"));
                setState(State::Refused);
                return;
            }
            // Single-use: the next start needs this new one.
            const QString token = answer.results.value(QStringLiteral("restore_token")).toString();
            // An answer without a token leaves the stored one as it is.
            if (!token.isEmpty() && m_tokens.save)
                m_tokens.save(token);
            DiagnosticLog::write(QStringLiteral("ポータル: キーボードが使えます"));
            setState(State::Ready);
        });
}

QString PortalKeyboardOutput::statusText() const
{
    // Idle gives no text either: a closed session ends there, and the next shortcut press asks for
    // it again.
    switch (m_state) {
    case State::Idle:
    case State::Starting:
    case State::Ready:
        return {};
    case State::Refused:
        return QStringLiteral("キーボードの操作が許可されなかったため、文字を入力できません。Veskaro を起動し直し、"
                              "デスクトップの確認で「許可」を選んでください。");
    case State::Unavailable:
        return QStringLiteral("このデスクトップにはリモートデスクトップのポータルがないため、ほかのアプリに文字を入力できません。"
                              "xdg-desktop-portal（GNOME・KDE 用）を入れてください。");
    case State::Failed:
        break;
    }
    return QStringLiteral("キーボードの操作を始められませんでした。Veskaro を起動し直してください。");
}

void PortalKeyboardOutput::pressPaste(std::function<void(bool)> done)
{
    pressWith({kControlL}, kKeysymV, std::move(done));
}

// Undo passes no callback, so a failure shows only in the log, and there only when the keyboard is
// not ready.
void PortalKeyboardOutput::pressUndo()
{
    pressWith({kControlL}, kKeysymZ, {});
}

void PortalKeyboardOutput::pressTerminalPaste(std::function<void(bool)> done)
{
    pressWith({kShiftL}, kInsert, std::move(done));
}

void PortalKeyboardOutput::pressTerminalClipboardPaste(std::function<void(bool)> done)
{
    pressWith({kControlL, kShiftL}, kKeysymV, std::move(done));
}

// Modifiers go down in the given order and come up in reverse: {Ctrl, Shift} with V gives Ctrl
// down, Shift down, V down, V up, Shift up, Ctrl up. True means only that the events were queued;
// done learns the outcome.
bool PortalKeyboardOutput::pressWith(std::initializer_list<quint32> modifiers, quint32 keysym,
                                     std::function<void(bool)> done)
{
    // A shortcut pressed before Ready is not kept for later: it fails now, even if start() then
    // succeeds.
    if (m_state != State::Ready) {
        DiagnosticLog::write(QStringLiteral("ポータル: キーボードが使えないためキーを送れません"));
        // A closed or failed session is asked for again, for the next time.
        if (m_state == State::Failed || m_state == State::Idle)
            start();
        // Reported from the event loop, so done never runs inside the caller's own call.
        if (done)
            QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
        return false;
    }
    std::vector<KeyEvent> events;
    for (const quint32 modifier : modifiers)
        events.push_back({modifier, true});
    events.push_back({keysym, true});
    events.push_back({keysym, false});
    for (auto modifier = std::rbegin(modifiers); modifier != std::rend(modifiers); ++modifier)
        events.push_back({*modifier, false});
    send(events, std::move(done));
    return true;
}

// Unlike pressWith(), this does not start a session when the keyboard is not ready; it only logs
// and reports false.
void PortalKeyboardOutput::type(const QString& text, std::function<void(bool)> done)
{
    std::vector<KeyEvent> events;
    if (m_state == State::Ready) {
        // UTF-32 makes a surrogate pair one code point: U+1F600 is typed as the single keysym
        // 0x101f600.
        for (const char32_t codePoint : text.toStdU32String()) {
            // "\r\n" thus gives one Return, not two.
            if (codePoint == U'\r')
                continue;
            const quint32 keysym = keysymFor(codePoint);
            events.push_back({keysym, true});
            events.push_back({keysym, false});
        }
    } else {
        DiagnosticLog::write(QStringLiteral("ポータル: キーボードが使えないため文字を送れません"));
    }
    // Reached when not ready, and also when ready with nothing to type, as for an empty text; the
    // latter counts as success.
    if (events.empty()) {
        if (done)
            QTimer::singleShot(0, this, [done, ready = m_state == State::Ready] { done(ready); });
        return;
    }
    send(events, std::move(done));
}

// Expects at least one event: done hangs on the one marked last, and an empty batch would never
// report.
void PortalKeyboardOutput::send(const std::vector<KeyEvent>& events, std::function<void(bool)> done)
{
    auto batch = std::make_shared<Batch>(Batch{true, std::move(done)});
    for (size_t i = 0; i < events.size(); ++i)
        m_keys.push_back({events[i], batch, i + 1 == events.size()});
    sendNextKey();
}

// One key event at a time, the next only once the portal has answered the
// last: the portal (xdg-desktop-portal 1.16 at least) handles each call on a
// thread of its own, so events sent together reach the desktop shuffled —
// Ctrl released before V is pressed pastes nothing and types a "v".
void PortalKeyboardOutput::sendNextKey()
{
    // Callers may ask at any time: while a key is unanswered this does nothing, and the answer
    // continues the queue.
    if (m_keyInFlight || m_keys.empty())
        return;
    const auto batch = m_keys.front().batch;
    // The wait applies only before a batch's first event. Stopping in the middle could leave our
    // own Ctrl held down.
    if (!batch->started) {
        if (!userLetGo(batch))
            return;
        batch->started = true;
    }
    const KeyEvent event = m_keys.front().event;
    auto message = QDBusMessage::createMethodCall(DesktopPortal::kService, DesktopPortal::kPath, kInterface,
                                                  QStringLiteral("NotifyKeyboardKeysym"));
    message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << int(event.keysym)
            << uint(event.pressed ? 1 : 0);
    message.setAutoStartService(false);
    m_keyInFlight = true;
    auto* pending = new QDBusPendingCallWatcher(m_portal.bus().asyncCall(message), this);
    const quint64 generation = m_generation;
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, generation] {
        pending->deleteLater();
        // The session ended meanwhile: what was queued for it is gone.
        if (generation != m_generation)
            return;
        // The key stays at the front of the queue until its answer, so that dropQueuedKeys() still
        // finds its callback if the session ends first.
        m_keyInFlight = false;
        if (m_keys.empty())
            return;
        QueuedKey key = std::move(m_keys.front());
        m_keys.pop_front();
        // A failed event does not stop the batch: the remaining ones, modifier releases among
        // them, are still sent, and done gets false.
        if (pending->isError())
            key.batch->ok = false;
        // done may queue more keys at once. By now this key is off the queue and none is in
        // flight, so such a call can send directly, and the sendNextKey() below then returns
        // early.
        if (key.last && key.batch->done)
            key.batch->done(key.batch->ok);
        sendNextKey();
    });
}

bool PortalKeyboardOutput::userLetGo(const std::shared_ptr<Batch>& batch)
{
    if (!m_shortcuts)
        return true;
    // Whatever the desktop lost of a release, the keys go out at the limit.
    if (m_shortcuts->anyHeld() && !batch->waitedEnough) {
        // One limit per batch: further calls during the wait, say when more text is queued, do not
        // push it back.
        if (m_waitingFor != batch) {
            m_waitingFor = batch;
            m_releaseLimit = m_clock->schedule(kReleaseLimit, [this, batch] {
                if (batch->started)
                    return;
                batch->waitedEnough = true;
                sendNextKey();
            });
        }
        return false;
    }
    // Released 100 ms ago, a batch waits another 150 ms. Rounding up keeps the timer from firing
    // just short of kReleaseSettle, and the check is made again when it fires.
    if (m_lastRelease) {
        const auto since = m_clock->monotonic() - *m_lastRelease;
        if (since < kReleaseSettle) {
            m_settle = m_clock->schedule(std::chrono::ceil<Clock::Duration>(kReleaseSettle - since),
                                         [this] { sendNextKey(); });
            return false;
        }
    }
    return true;
}

// Fails each batch with keys still queued exactly once, through its last key. Callers that go on
// using the object raise m_generation first.
void PortalKeyboardOutput::dropQueuedKeys()
{
    m_keyInFlight = false;
    std::vector<std::function<void(bool)>> dones;
    for (auto& key : std::exchange(m_keys, {}))
        if (key.last && key.batch->done)
            dones.push_back(std::move(key.batch->done));
    for (auto& done : dones)
        QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
}

// Ends in Idle, not Failed: no error text is shown, and the next shortcut press opens a new
// session.
void PortalKeyboardOutput::onSessionClosed()
{
    DiagnosticLog::write(QStringLiteral("ポータル: キーボードのセッションが閉じられました"));
    ++m_generation;
    forgetSession();
    setState(State::Idle);
}

// Refused and Unavailable also return to Idle here, so a portal that comes back is asked again.
void PortalKeyboardOutput::onPortalGone()
{
    if (m_state == State::Idle)
        return;
    ++m_generation;
    forgetSession();
    setState(State::Idle);
}

// Drops the keys even without a session, and sends no Close. The handle is cleared last because
// the disconnect needs it.
void PortalKeyboardOutput::forgetSession()
{
    dropQueuedKeys();
    if (m_session.isEmpty())
        return;
    m_portal.bus().disconnect(DesktopPortal::kService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                              SLOT(onSessionClosed()));
    m_session.clear();
}

void PortalKeyboardOutput::setState(State state)
{
    if (m_state == state)
        return;
    // Set before the signal, so that listeners reading state() or statusText() see the new one.
    m_state = state;
    Q_EMIT stateChanged();
}

} // namespace veskaro
