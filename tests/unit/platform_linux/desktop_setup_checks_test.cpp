// SPDX-License-Identifier: MIT
// The checks of the first-run checklist against the test session: its key
// ring (gnome-keyring, unlocked) and the desktop's name.
#include <gtest/gtest.h>

#include "platform/linux/dbus/dbus_key_ring_status.h"
#include "platform/linux/xdg/xdg_desktop_settings.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

TEST(XdgDesktopSettingsTest, KnowsGnomeAndKdeByTheirNamesInTheList)
{
    struct Row {
        QString currentDesktop;
        DesktopKind expected;
    };
    const Row rows[] = {
        {u"GNOME"_s, DesktopKind::Gnome},     {u"ubuntu:GNOME"_s, DesktopKind::Gnome},
        {u"GNOME-Classic:GNOME"_s, DesktopKind::Gnome}, {u"KDE"_s, DesktopKind::Kde},
        {u"XFCE"_s, DesktopKind::Other},      {u""_s, DesktopKind::Other},
        {u"X-Cinnamon"_s, DesktopKind::Other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.currentDesktop.toStdString());
        EXPECT_EQ(XdgDesktopSettings::kindOf(row.currentDesktop), row.expected);
    }
    // An unknown desktop has no settings to open: the hints say what to do instead.
    XdgDesktopSettings other(u"XFCE"_s);
    EXPECT_FALSE(other.open(SettingsPane::Sound));
}

TEST(DBusKeyRingStatusTest, TheSessionsUnlockedKeyRingIsReady)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs the session bus of scripts/test";
    DBusKeyRingStatus status;
    EXPECT_EQ(status.state(), KeyRingState::Ready);
}

} // namespace
} // namespace veskaro
