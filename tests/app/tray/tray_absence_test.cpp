// SPDX-License-Identifier: MIT
// Without a tray the program is never running unseen: a late tray host gets
// the icon, and once the wait is over a window shows where the program is.
#include <gtest/gtest.h>

#include <optional>

#include "app/tray/tray_absence.h"
#include "core/kit/clock.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;

struct Seen {
    std::optional<std::chrono::milliseconds> iconShownAt;
    int iconShown = 0;
    int firstRunOpened = 0;
    int menuWindowOpened = 0;
    int trayMenuPoppedUp = 0;
};

struct Desk {
    VirtualClock clock;
    std::optional<std::chrono::milliseconds> trayFrom; // none: never a tray
    bool firstRunDue = false;
    Seen seen;
    std::chrono::milliseconds elapsed{0};
    TrayAbsence absence{clock, TrayAbsence::Actions{
                                   .showIcon = [this] { return trayFrom && elapsed >= *trayFrom; },
                                   .iconShown =
                                       [this] {
                                           ++seen.iconShown;
                                           seen.iconShownAt = elapsed;
                                       },
                                   .openFirstRunSetupIfDue =
                                       [this] {
                                           if (!firstRunDue)
                                               return false;
                                           firstRunDue = false; // at most once per launch
                                           ++seen.firstRunOpened;
                                           return true;
                                       },
                                   .openMenuWindow = [this] { ++seen.menuWindowOpened; },
                                   .popUpTrayMenu = [this] { ++seen.trayMenuPoppedUp; },
                               }};
    void advance(std::chrono::milliseconds by)
    {
        for (auto step = 0ms; step < by; step += 100ms) {
            elapsed += 100ms;
            clock.advance(100ms);
        }
    }
};

TEST(TrayAbsenceTest, WaitsForALateTrayThenShowsAWindowOnceAndStillTakesATrayThatComesLater)
{
    struct Row {
        const char* name;
        bool shownAtStart;
        std::optional<std::chrono::milliseconds> trayFrom;
        bool firstRunDue;
        // After 20 s:
        std::optional<std::chrono::milliseconds> iconShownAt;
        int firstRunOpened;
        int menuWindowOpened;
    };
    const Row rows[] = {
        // A tray at the start: nothing else.
        {.name = "icon at start", .shownAtStart = true, .trayFrom = 0ms, .firstRunDue = false,
         .iconShownAt = 0ms, .firstRunOpened = 0, .menuWindowOpened = 0},
        {.name = "tray host started a moment later", .shownAtStart = false, .trayFrom = 3000ms,
         .firstRunDue = true, .iconShownAt = 3000ms, .firstRunOpened = 0, .menuWindowOpened = 0},
        // No tray after the wait: one window, which one depends on the checklist being due.
        {.name = "no tray, first start", .shownAtStart = false, .trayFrom = std::nullopt, .firstRunDue = true,
         .iconShownAt = std::nullopt, .firstRunOpened = 1, .menuWindowOpened = 0},
        {.name = "no tray, a later start", .shownAtStart = false, .trayFrom = std::nullopt, .firstRunDue = false,
         .iconShownAt = std::nullopt, .firstRunOpened = 0, .menuWindowOpened = 1},
        // The extension turned on after the window: the icon still goes up.
        {.name = "tray after the window", .shownAtStart = false, .trayFrom = 12000ms, .firstRunDue = false,
         .iconShownAt = 12000ms, .firstRunOpened = 0, .menuWindowOpened = 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Desk desk;
        desk.trayFrom = row.trayFrom;
        desk.firstRunDue = row.firstRunDue;
        desk.absence.start(row.shownAtStart);
        desk.advance(TrayAbsence::kWait - 100ms);
        EXPECT_EQ(desk.seen.firstRunOpened + desk.seen.menuWindowOpened, 0) << "a window before the wait is over";
        desk.advance(20s - TrayAbsence::kWait + 100ms);
        EXPECT_EQ(desk.seen.iconShownAt, row.iconShownAt);
        EXPECT_LE(desk.seen.iconShown, 1);
        EXPECT_EQ(desk.seen.firstRunOpened, row.firstRunOpened);
        EXPECT_EQ(desk.seen.menuWindowOpened, row.menuWindowOpened);
        EXPECT_EQ(desk.absence.iconShown(), row.iconShownAt.has_value());
    }
}

TEST(TrayAbsenceTest, AStartAgainOpensTheTrayMenuOrWithoutATrayTheMenuWindow)
{
    Desk withTray;
    withTray.trayFrom = 0ms;
    withTray.absence.start(/*shownAtStart=*/true);
    withTray.absence.raiseRequested();
    EXPECT_EQ(withTray.seen.trayMenuPoppedUp, 1);
    EXPECT_EQ(withTray.seen.menuWindowOpened, 0);

    // Before the wait is over as well: the user asked to see the program.
    Desk noTray;
    noTray.absence.start(/*shownAtStart=*/false);
    noTray.advance(1s);
    noTray.absence.raiseRequested();
    EXPECT_EQ(noTray.seen.menuWindowOpened, 1);
    EXPECT_EQ(noTray.seen.trayMenuPoppedUp, 0);
    noTray.advance(10s);
    noTray.absence.raiseRequested();
    EXPECT_EQ(noTray.seen.menuWindowOpened, 3); // the wait's own window, then the second start's
}

TEST(TrayAbsenceTest, TheWindowSaysHowToReachTheMenuAgainAndHowThisDesktopGetsATray)
{
    const QString gnome = TrayAbsence::menuWindowNotice(DesktopKind::Gnome);
    EXPECT_TRUE(gnome.contains(QStringLiteral("アプリの一覧から Veskaro を起動")));
    EXPECT_TRUE(gnome.contains(QStringLiteral("gnome-shell-extension-appindicator")));
    const QString other = TrayAbsence::menuWindowNotice(DesktopKind::Other);
    EXPECT_TRUE(other.contains(QStringLiteral("アプリの一覧から Veskaro を起動")));
    EXPECT_FALSE(other.contains(QStringLiteral("GNOME")));
}

} // namespace
} // namespace veskaro
