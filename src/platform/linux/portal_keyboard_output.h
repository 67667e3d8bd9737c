// SPDX-License-Identifier: MIT
// Synthetic keys on GNOME and KDE under Wayland, through the desktop portal's
// remote desktop keyboard: the paste and undo shortcuts, and typing where
// paste is impossible. The desktop asks the user once; the restore token it
// hands back is kept, so later starts get the keyboard without asking (the
// token is single-use: each start keeps the new one). Until the keyboard is
// granted nothing is sent, and the reason is in statusText(). Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "core/platform/keyboard_output.h"

namespace veskaro {

class DesktopPortal;

class PortalKeyboardOutput final : public QObject, public KeyboardOutput {
    Q_OBJECT
public:
    static const QString kInterface; // "org.freedesktop.portal.RemoteDesktop"

    // Where the restore token lives between starts.
    struct TokenStore {
        std::function<QString()> load;
        std::function<void(const QString&)> save;
    };
    enum class State { Idle, Starting, Ready, Refused, Unavailable, Failed };

    PortalKeyboardOutput(DesktopPortal& portal, TokenStore tokens, QObject* parent = nullptr);
    ~PortalKeyboardOutput() override;

    // Asks for the keyboard (the desktop's dialog, or the kept token). Called
    // again after a failure or a closed session, it asks afresh.
    void start();
    [[nodiscard]] State state() const { return m_state; }
    // What the user can do, in Japanese; empty while Ready or Starting.
    [[nodiscard]] QString statusText() const;

    void pressPaste(std::function<void(bool)> done = {}) override;
    void pressUndo() override;
    void type(const QString& text, std::function<void(bool sent)> done = {}) override;
    [[nodiscard]] std::optional<double> secondsSinceLastUserInput() override { return std::nullopt; }

Q_SIGNALS:
    void stateChanged();

private Q_SLOTS:
    void onSessionClosed();
    void onPortalGone();

private:
    void selectDevices();
    void startSession();
    void setState(State state);
    struct KeyEvent {
        quint32 keysym = 0;
        bool pressed = false;
    };
    // Key events that go out together; `done` learns whether all were taken.
    struct Batch {
        bool ok = true;
        std::function<void(bool)> done;
    };
    struct QueuedKey {
        KeyEvent event;
        std::shared_ptr<Batch> batch;
        bool last = false;
    };
    // Ctrl held around one key, by keysym.
    bool pressWithControl(quint32 keysym, std::function<void(bool)> done);
    void send(const std::vector<KeyEvent>& events, std::function<void(bool)> done);
    void sendNextKey();
    void dropQueuedKeys();
    void forgetSession();

    DesktopPortal& m_portal;
    TokenStore m_tokens;
    State m_state = State::Idle;
    QString m_session;
    quint64 m_generation = 0;
    std::deque<QueuedKey> m_keys;
    bool m_keyInFlight = false;
};

} // namespace veskaro
