// SPDX-License-Identifier: MIT
// A terminal running `script` (sh, with the log file as $0), focused by the
// test's own way of giving a window the keyboard: every byte the terminal
// hands the program in it is in the log. Killed with this object. An xterm
// under a window title (X11), or foot (a native Wayland terminal that is not
// on the accessibility bus).
#pragma once

#include <functional>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/wait.h"

namespace veskaro::testing {

class LoggingTerminal {
public:
    // Gives the terminal's window the keyboard; false when it could not.
    using Focus = std::function<bool(qint64 pid)>;

    // `options`: the terminal's own, up to the command it runs.
    LoggingTerminal(const QString& program, const QStringList& options, const QString& script, const Focus& focus,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, options + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script, logPath()});
        m_ready = m_process.waitForStarted() && focus(m_process.processId())
            && waitFor([&] { return QFile::exists(logPath()); }, 10000);
    }
    ~LoggingTerminal()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    LoggingTerminal(const LoggingTerminal&) = delete;
    LoggingTerminal& operator=(const LoggingTerminal&) = delete;

    // Running, focused, its program writing the log.
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] QByteArray log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    [[nodiscard]] QString logPath() const { return m_dir.filePath(QStringLiteral("input")); }
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ready = false;
};

class LoggingXterm : public LoggingTerminal {
public:
    // Gives the window titled so the keyboard; false when it could not.
    using FocusTitled = std::function<bool(const QString& title)>;

    LoggingXterm(const QString& title, const QString& script, const FocusTitled& focus)
        : LoggingTerminal(QStringLiteral("xterm"), {QStringLiteral("-u8"), QStringLiteral("-title"), title, QStringLiteral("-e")},
                          script, [focus, title](qint64) { return focus(title); })
    {
    }
};

// foot on the compositor `environment` names (WAYLAND_DISPLAY).
class LoggingFoot : public LoggingTerminal {
public:
    LoggingFoot(const QString& script, const Focus& focus, const QProcessEnvironment& environment)
        : LoggingTerminal(QStringLiteral("foot"), {}, script, focus, environment)
    {
    }
};

} // namespace veskaro::testing
