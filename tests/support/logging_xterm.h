// SPDX-License-Identifier: MIT
// An xterm running `script` (sh, with the log file as $0) under a window
// title, focused by the test's own way of giving a window the keyboard:
// every byte the terminal hands the program in it is in the log. Killed
// with this object.
#pragma once

#include <functional>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "support/wait.h"

namespace veskaro::testing {

class LoggingXterm {
public:
    // Gives the window titled so the keyboard; false when it could not.
    using Focus = std::function<bool(const QString& title)>;

    LoggingXterm(const QString& title, const QString& script, const Focus& focus)
    {
        m_process.start(QStringLiteral("xterm"), {QStringLiteral("-u8"), QStringLiteral("-title"), title,
                                                  QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                  script, logPath()});
        m_ready = m_process.waitForStarted() && focus(title)
            && waitFor([&] { return QFile::exists(logPath()); }, 10000);
    }
    ~LoggingXterm()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    LoggingXterm(const LoggingXterm&) = delete;
    LoggingXterm& operator=(const LoggingXterm&) = delete;

    // Running, focused, its program writing the log.
    [[nodiscard]] bool ready() const { return m_ready; }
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

} // namespace veskaro::testing
