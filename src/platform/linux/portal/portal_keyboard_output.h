// SPDX-License-Identifier: MIT
// Synthetic keys on GNOME and KDE under Wayland, through the desktop portal's
// remote desktop keyboard: the paste and undo shortcuts, and typing where
// paste is impossible. The desktop asks the user once; the restore token it
// hands back is kept, so later starts get the keyboard without asking (the
// token is single-use: each start keeps the new one). Until the keyboard is
// granted nothing is sent, and the reason is in statusText(). Main thread only.
//
// A key the user still holds adds to ours: Ctrl+V with Shift held is
// Ctrl+Shift+V. Unlike XTest, the portal's keyboard cannot let go of the
// user's keys (GNOME ignores the release of a key its device did not press),
// so keys wait while the user holds this program's own shortcut (the
// start/stop keys a moment after the stop), at most kReleaseLimit, and
// kReleaseSettle after its release: the desktop tells of the release of its
// key, and the modifiers held with it come up a moment later.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "core/kit/clock.h"

#include "core/platform/keyboard_output.h"

namespace veskaro {

class DesktopPortal;
class PortalGlobalShortcuts;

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

    // The keys go out once the user has let go of these shortcuts' keys.
    void waitForReleaseOf(const PortalGlobalShortcuts& shortcuts, Clock& clock);
    static constexpr std::chrono::milliseconds kReleaseLimit{1000};
    static constexpr std::chrono::milliseconds kReleaseSettle{250};
    ~PortalKeyboardOutput() override;

    // Asks for the keyboard (the desktop's dialog, or the kept token). Called
    // again after a failure or a closed session, it asks afresh.
    void start();
    [[nodiscard]] State state() const { return m_state; }
    // What the user can do, in Japanese; empty while Ready or Starting.
    [[nodiscard]] QString statusText() const;

    void pressPaste(std::function<void(bool)> done = {}) override;
    void pressTerminalPaste(std::function<void(bool)> done = {}) override;
    void pressTerminalClipboardPaste(std::function<void(bool)> done = {}) override;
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
        bool started = false;
        bool waitedEnough = false; // for the user's keys' release
    };
    struct QueuedKey {
        KeyEvent event;
        std::shared_ptr<Batch> batch;
        bool last = false;
    };
    // A modifier held around one key, by keysym.
    bool pressWith(std::initializer_list<quint32> modifiers, quint32 keysym, std::function<void(bool)> done);
    void send(const std::vector<KeyEvent>& events, std::function<void(bool)> done);
    void sendNextKey();
    // Whether the batch may go out now; if not, it is asked again later.
    [[nodiscard]] bool userLetGo(const std::shared_ptr<Batch>& batch);
    void dropQueuedKeys();
    void forgetSession();

    DesktopPortal& m_portal;
    TokenStore m_tokens;
    State m_state = State::Idle;
    QString m_session;
    quint64 m_generation = 0;
    std::deque<QueuedKey> m_keys;
    bool m_keyInFlight = false;
    const PortalGlobalShortcuts* m_shortcuts = nullptr;
    Clock* m_clock = nullptr;
    std::unique_ptr<ScheduledCall> m_releaseLimit;
    std::shared_ptr<Batch> m_waitingFor; // the batch m_releaseLimit is for
    std::optional<std::chrono::nanoseconds> m_lastRelease;
    std::unique_ptr<ScheduledCall> m_settle;
};

} // namespace veskaro
