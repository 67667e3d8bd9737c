// SPDX-License-Identifier: MIT
// Stand-in xdg-mime and xdg-open on PATH: what the desktop answers for a
// scheme, and the link handed over as one argument.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/linux/xdg/xdg_url_launcher.h"
#include "support/path_prefix.h"
#include "support/wait.h"

namespace veskaro {
namespace {

// Stands shell scripts in for the desktop's tools and checks what the launcher makes of their
// answers. writeScript puts an executable into a temporary directory, which has to be on PATH
// before the launcher is asked. What the opening script was given comes back through a file in
// that directory, so the two sides share nothing else.
void writeScript(const QString& path, const QByteArray& body)
{
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(XdgUrlLauncherTest, AsksTheDesktopForAHandlerAndOpensTheLinkAsOneArgument)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QByteArray dir = QFile::encodeName(bin.path());
    // Names a mail program for mailto only, as `xdg-mime query default` does.
    writeScript(bin.path() + QStringLiteral("/xdg-mime"),
                "[ \"$3\" = x-scheme-handler/mailto ] && echo thunderbird.desktop\nexit 0\n");
    // Each argument goes on a line of its own, so a link split in two would leave two lines.
    writeScript(bin.path() + QStringLiteral("/xdg-open"), "printf '%s\\n' \"$@\" > '" + dir + "/opened'\n");
    veskaro::testing::PathPrefix path(bin.path());

    XdgUrlLauncher launcher;
    EXPECT_TRUE(launcher.hasHandler(QStringLiteral("mailto")));
    EXPECT_FALSE(launcher.hasHandler(QStringLiteral("webcal")));

    // The characters &, ; and $( ) mean something to a shell; one that read the link would change
    // the recorded text.
    const QString link = QStringLiteral("mailto:a@b.c?subject=Veskaro%20Linux%201.0&body=こんにちは;%20$(touch%20x)");
    EXPECT_TRUE(launcher.open(link));
    // A file not there yet reads as empty, which keeps the wait going until the script has
    // written.
    const auto opened = [&] {
        QFile f(bin.path() + QStringLiteral("/opened"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return !opened().isEmpty(); }));
    EXPECT_EQ(opened(), link + QLatin1Char('\n'));
}

TEST(XdgUrlLauncherTest, WithoutTheToolsThereIsNoHandler)
{
    QTemporaryDir empty;
    const QByteArray old = qgetenv("PATH");
    // PATH is replaced, not extended, so tools installed on the machine are not found either.
    qputenv("PATH", QFile::encodeName(empty.path()));
    XdgUrlLauncher launcher;
    EXPECT_FALSE(launcher.hasHandler(QStringLiteral("mailto")));
    EXPECT_FALSE(launcher.open(QStringLiteral("https://example.com/")));
    qputenv("PATH", old);
}

} // namespace
} // namespace veskaro
