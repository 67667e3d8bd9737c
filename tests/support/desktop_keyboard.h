// SPDX-License-Identifier: MIT
// A test's own keyboard on a Wayland desktop that offers the remote desktop
// portal (KDE's): its keys enter the compositor as a keyboard's would, so
// they reach global shortcuts and the focused window alike.
#pragma once

#include <deque>
#include <utility>
#include <vector>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

#include "platform/linux/portal/desktop_portal.h"
#include "platform/linux/portal/portal_keyboard_output.h"
#include "support/wait.h"

namespace veskaro::testing {

// The user's hands: keys that enter KWin as a keyboard's would, through a
// remote desktop session of the test's own.
class DesktopKeyboard {
public:
    explicit DesktopKeyboard(QDBusConnection bus) : m_portal(std::move(bus))
    {
        m_portal.request(PortalKeyboardOutput::kInterface, QStringLiteral("CreateSession"), {},
                         {{QStringLiteral("session_handle_token"), m_portal.newToken()}}, &m_context,
                         [this](DesktopPortal::Answer answer) {
                             m_session = DesktopPortal::sessionHandleOf(answer.results);
                             const QVariantList session{QVariant::fromValue(QDBusObjectPath(m_session))};
                             m_portal.request(PortalKeyboardOutput::kInterface, QStringLiteral("SelectDevices"), session,
                                              {{QStringLiteral("types"), 1u}}, &m_context, [this, session](auto) {
                                                  m_portal.request(PortalKeyboardOutput::kInterface, QStringLiteral("Start"),
                                                                   session + QVariantList{QString()}, {}, &m_context,
                                                                   [this](DesktopPortal::Answer started) {
                                                                       m_ready = started.outcome
                                                                                 == DesktopPortal::Outcome::Success;
                                                                   });
                                              });
                         });
    }
    bool waitReady() { return waitFor([this] { return m_ready; }, 10000); }
    // Presses the keys in order and releases them in reverse, each event
    // once the portal has taken the last: it would shuffle them otherwise.
    void chord(const std::vector<int>& keysyms)
    {
        for (const int keysym : keysyms)
            m_queue.push_back({keysym, true});
        for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
            m_queue.push_back({*it, false});
        sendNext();
    }
    // Whether every key sent has been taken: keys left down would stay
    // down on the desktop for whatever runs next.
    bool waitSent() { return waitFor([this] { return !m_sending && m_queue.empty(); }, 5000); }

private:
    void sendNext()
    {
        if (m_sending || m_queue.empty())
            return;
        const auto [keysym, pressed] = m_queue.front();
        m_queue.pop_front();
        m_sending = true;
        m_portal.call(PortalKeyboardOutput::kInterface, QStringLiteral("NotifyKeyboardKeysym"),
                      {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), keysym, uint(pressed ? 1 : 0)},
                      &m_context, [this](bool, const QString&) {
                          m_sending = false;
                          sendNext();
                      });
    }

    std::deque<std::pair<int, bool>> m_queue;
    bool m_sending = false;
    DesktopPortal m_portal;
    QObject m_context;
    QString m_session;
    bool m_ready = false;
};

} // namespace veskaro::testing
