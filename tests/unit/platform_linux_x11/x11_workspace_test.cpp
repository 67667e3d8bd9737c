// SPDX-License-Identifier: MIT
// The desktop's windows as X11Workspace lists them, on the X server of
// scripts/test (no window manager: the root's mapped top-level windows).
#include <gtest/gtest.h>

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/formatting/mode_routing.h"
#include "platform/linux/x11/x11_workspace.h"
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

// A sandboxed program (Flatpak, Firejail) names its window's process as its
// own namespace counts it: that number is no process here, or another
// one's, and must not be taken for the program in front.
TEST(X11WorkspaceTest, AWindowNamingAProcessCountedInASandboxNamesNone)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the X server of scripts/test";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xdotool or xprop missing";
    X11Workspace workspace;
    testing::FieldsWindow fields;
    ASSERT_TRUE(fields.waitReady());
    ASSERT_TRUE(testing::waitFor([&] { return workspace.frontmostProcess() == fields.pid(); }, 5000));

    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess p;
        p.start(program, arguments);
        return p.waitForFinished(5000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
    };
    const QStringList windows = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                                                QString::number(fields.pid())})
                                    .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(windows.isEmpty());
    // A number no process has here, as a sandbox's own count gives.
    QFile maxFile(QStringLiteral("/proc/sys/kernel/pid_max"));
    ASSERT_TRUE(maxFile.open(QIODevice::ReadOnly));
    qint64 sandboxPid = maxFile.readAll().trimmed().toLongLong() - 1;
    while (sandboxPid > 1 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(sandboxPid)))
        --sandboxPid;
    for (const QString& window : windows)
        (void)run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("-f"),
                                            QStringLiteral("_NET_WM_PID"), QStringLiteral("32c"), QStringLiteral("-set"),
                                            QStringLiteral("_NET_WM_PID"), QString::number(sandboxPid)});

    EXPECT_TRUE(testing::waitFor([&] { return workspace.frontmostProcess() == 0; }, 5000));
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, 0);
}

// Debian's browsers as a user runs them: their windows are named as the
// routing tables know them, so the automatic mode reads the page's title.
TEST(X11WorkspaceTest, DebiansBrowsersAreKnownByTheirWindows)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the X server of scripts/test";
    QTemporaryDir profiles;
    ASSERT_TRUE(profiles.isValid());
    struct Row {
        const char* name;
        QString program;
        QStringList arguments;
        QString appId;
        QString displayName;
    };
    const QString firefoxProfile = profiles.filePath(QStringLiteral("firefox"));
    QDir().mkpath(firefoxProfile);
    const Row rows[] = {
        {"Firefox ESR", QStringLiteral("firefox-esr"),
         {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"), firefoxProfile,
          QStringLiteral("about:blank")},
         QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox ESR")},
        // Its sandbox does not run as root, as the tests do.
        {"Chromium", QStringLiteral("chromium"),
         {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"), QStringLiteral("--disable-gpu"),
          QStringLiteral("--password-store=basic"), QStringLiteral("--ozone-platform=x11"),
          QStringLiteral("--user-data-dir=") + profiles.filePath(QStringLiteral("chromium")),
          QStringLiteral("about:blank")},
         QStringLiteral("com.google.Chrome"), QStringLiteral("Chromium")},
    };
    X11Workspace workspace;
    int seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString program = QStandardPaths::findExecutable(row.program);
        if (program.isEmpty()) {
            std::fprintf(stderr, "%s is not installed here: its window is not checked\n", row.name);
            continue;
        }
        QProcess browser;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        browser.setProcessEnvironment(environment);
        browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        browser.setStandardOutputFile(QProcess::nullDevice());
        browser.start(program, row.arguments);
        ASSERT_TRUE(browser.waitForStarted());
        const auto stop = qScopeGuard([&] {
            browser.kill();
            browser.waitForFinished(10000);
        });
        // The program's own window, by its process (the launcher execs it).
        std::optional<FrontmostApplication> window;
        ASSERT_TRUE(testing::waitFor(
            [&] {
                for (const FrontmostApplication& app : workspace.windowedApplications())
                    if (app.pid == qint32(browser.processId()))
                        window = app;
                return window.has_value();
            },
            60000))
            << "no window of the browser";
        ++seen;
        EXPECT_EQ(window->appId, row.appId);
        EXPECT_EQ(window->displayName, row.displayName);
        EXPECT_TRUE(ModeRouter::isBrowser(window->appId, window->displayName));
        EXPECT_EQ(ModeRouter::autoMode(window->appId, window->displayName, QStringLiteral("受信トレイ - Gmail")),
                  FormatMode::Mail);
    }
    if (seen == 0)
        GTEST_SKIP() << "no browser installed";
}

} // namespace
} // namespace veskaro
