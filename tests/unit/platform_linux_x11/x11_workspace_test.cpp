// SPDX-License-Identifier: MIT
// The desktop's windows as X11Workspace lists them, on the X server of
// scripts/test (no window manager: the root's mapped top-level windows).
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/linux/x11_workspace.h"
#include "support/fields_window_process.h"

namespace veskaro {
namespace {

TEST(X11WorkspaceTest, ListsTheWindowOfAnotherProgramWithItsProcessAndIdentity)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the X server of scripts/test";
    X11Workspace workspace;
    testing::FieldsWindow fields;
    ASSERT_TRUE(fields.waitReady());
    QList<FrontmostApplication> apps;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            apps = workspace.windowedApplications();
            return std::any_of(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == fields.pid(); });
        },
        3000));
    const auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == fields.pid(); });
    ASSERT_TRUE(it->appId.has_value());
    EXPECT_FALSE(it->appId->isEmpty());
}

// The insertion asks only for the process: it must name the same program
// as the whole description does.
TEST(X11WorkspaceTest, TheProcessInFrontIsTheFocusedWindowsProgram)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the X server of scripts/test";
    X11Workspace workspace;
    testing::FieldsWindow fields;
    ASSERT_TRUE(fields.waitReady());
    // Without a window manager the window takes the focus itself once shown.
    ASSERT_TRUE(testing::waitFor([&] { return workspace.frontmostProcess() == fields.pid(); }, 5000));
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, fields.pid());
    EXPECT_TRUE(front->appId.has_value());
}

} // namespace
} // namespace veskaro
