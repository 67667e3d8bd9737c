// SPDX-License-Identifier: MIT
// The start into the tray. Tray hosts often start after the programs of a
// session: without one at the start, the program waits a moment for one,
// then shows itself in a window (the first-run checklist when due, else the
// menu's rows). The first-run window otherwise opens once the icon is in
// place. What a first dictation needs and the icon does not is warmed up a
// moment after the icon is shown (or at once without a tray): the tray host
// embeds the icon some time after it is asked to (a few hundred ms on a busy
// machine), and a library loaded beside its first paint would slow that
// down. Part of the composition root.
#pragma once

#include <functional>
#include <memory>

namespace veskaro {

class AppController;
class Clock;
class SceneRegistry;
class SingleInstance;
class TrayAbsence;
class TrayIcon;

class TrayStart {
public:
    struct Services {
        Clock& clock;
        TrayIcon& icon;
        AppController& controller;
        SceneRegistry& scenes;
        SingleInstance& instance; // a second start asks this copy to show itself
        std::function<void()> warmUpForFirstDictation;
    };
    // `iconShownAtStart`: whether the icon went up at once.
    TrayStart(Services services, bool iconShownAtStart);
    ~TrayStart();
    TrayStart(const TrayStart&) = delete;
    TrayStart& operator=(const TrayStart&) = delete;

private:
    bool openFirstRunSetupIfDue();
    void warmUpSoon();

    Services m_services;
    std::unique_ptr<TrayAbsence> m_absence;
};

} // namespace veskaro
