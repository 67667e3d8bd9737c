// SPDX-License-Identifier: MIT
#include "ui/composition/program_start.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>

#include "core/shell/diagnostic_log.h"
#include "platform/linux/dbus/dbus_single_instance.h"
#include "ui/command_line/command_line.h"
#include "ui/command_line/running_copy_command.h"

namespace veskaro {

// Settles whether this process goes on to build the program. An empty optional means carry on, and
// a number is the exit code to end with.
std::optional<int> endWithoutStarting(int& argc, char** argv)
{
    // Answered before anything touches the display or the session bus.
    if (const auto answer = commandLineAnswer(argc, argv, VESKARO_VERSION)) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    if (const auto command = runningCopyCommand(argc, argv)) {
        // Needed for the session bus call; a core application connects to no display.
        QCoreApplication app(argc, argv);
        DBusSingleInstance running(QStringLiteral("jp.orvendel.veskaro"));
        return handOverToRunningCopy(running, *command, stderr);
    }
    return std::nullopt;
}

std::optional<int> yieldToRunningCopy(SingleInstance& instance)
{
    // Any other outcome of the claim lets the start go on.
    if (instance.claim() != SingleInstance::Claim::AlreadyRunning)
        return std::nullopt;
    const bool raised = instance.raiseRunning();
    DiagnosticLog::write(raised ? QStringLiteral("二重起動: 起動中の Veskaro のメニューを開いて終了します")
                                : QStringLiteral("二重起動: 起動中の Veskaro が応答しないため終了します"));
    // The exit code is 1 when the running copy did not respond.
    return raised ? 0 : 1;
}

QString takeLauncher()
{
    const QString launcher = qEnvironmentVariable("VESKARO_LAUNCHER");
    // Removed before the checks, so a rejected value is not inherited either. A relative path such
    // as `bin/veskaro` yields an empty string.
    qunsetenv("VESKARO_LAUNCHER");
    const QFileInfo file(launcher);
    return file.isAbsolute() && file.isFile() && file.isExecutable() ? launcher : QString();
}

} // namespace veskaro
