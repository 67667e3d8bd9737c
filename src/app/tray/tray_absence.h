// SPDX-License-Identifier: MIT
// What the program does while no tray shows its icon: a tray host that
// starts after the programs of a session gets a few seconds, and the icon
// goes up as soon as one runs; until then, and for good on a desktop without
// a tray (GNOME without its AppIndicator extension), the program is never
// running unseen. Once the wait is over it opens the first-run checklist when
// that is due (its tray step says how to get a tray), otherwise a window with
// the menu's actions; starting the program again opens the menu at the icon,
// or without one that window. The dictation keys work throughout. Main thread
// only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "core/platform/desktop_settings.h"

namespace veskaro {

class Clock;
class ScheduledCall;

class TrayAbsence final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{1000};
    // Long enough for a tray host started with the session's programs.
    static constexpr std::chrono::milliseconds kWait{5000};

    struct Actions {
        std::function<bool()> showIcon;               // true once the tray holds the icon
        std::function<void()> iconShown;              // the icon went up (once)
        std::function<bool()> openFirstRunSetupIfDue; // true when it opened the checklist
        std::function<void()> openMenuWindow;
        std::function<void()> popUpTrayMenu;
    };

    TrayAbsence(Clock& clock, Actions actions, QObject* parent = nullptr);
    ~TrayAbsence() override;

    // `shownAtStart`: the icon went up before the services were made.
    void start(bool shownAtStart);
    // The program was started again (from the launcher, a second `veskaro`).
    void raiseRequested();
    [[nodiscard]] bool iconShown() const { return m_shown; }

    // The line above the menu's rows in the window that stands in for the
    // tray: why the menu is there, how to reach it again, and how this
    // desktop gets a tray.
    [[nodiscard]] static QString menuWindowNotice(DesktopKind desktop);

private:
    void poll();
    void showFound();

    Clock& m_clock;
    Actions m_actions;
    bool m_shown = false;
    bool m_waitOver = false;
    std::chrono::milliseconds m_waited{0};
    std::unique_ptr<ScheduledCall> m_next;
};

} // namespace veskaro
