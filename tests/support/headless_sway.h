// SPDX-License-Identifier: MIT
// A real Sway compositor without a screen (wlroots' headless backend), for
// tests of the Wayland layers and of the program on a Wayland desktop. It
// runs in a runtime folder of its own; Sway refuses to run as root, so under
// root it runs as the unprivileged "nobody" user, and root's clients still
// reach its sockets. Tests skip when Sway is not installed.
#pragma once

#include <functional>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include "support/wait.h"

namespace veskaro::testing {

struct HeadlessSwayOptions {
    bool xwayland = false;
    QStringList configLines; // bindings, rules
};

class HeadlessSway {
public:
    using Options = HeadlessSwayOptions;

    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty(); }

    explicit HeadlessSway(Options options = {})
    {
        if (!installed() || !m_dir.isValid())
            return;
        const QString root = m_dir.path();
        QStringList config{options.xwayland ? QStringLiteral("xwayland force") : QStringLiteral("xwayland disable"),
                           QStringLiteral("output HEADLESS-1 resolution 1280x800"),
                           QStringLiteral("default_border none"),
                           // Where the tests learn XWayland's display, once
                           // root's clients may use it (XWayland lets in its
                           // own user only).
                           QStringLiteral("exec %2echo $DISPLAY > %1/display.tmp && mv %1/display.tmp %1/display")
                               .arg(root, ::geteuid() == 0 && options.xwayland
                                              ? QStringLiteral("xhost +si:localuser:root >/dev/null && ")
                                              : QString())};
        config += options.configLines;
        QFile file(root + QStringLiteral("/config"));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(config.join(u'\n').toUtf8() + '\n');
        file.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "WAYLAND_SOCKET"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(root + QStringLiteral("/sway.log"));
        m_process.setStandardErrorFile(root + QStringLiteral("/sway.log"));
        QStringList arguments{QStringLiteral("-c"), root + QStringLiteral("/config")};
        if (::geteuid() == 0) {
            // The folder and its files become the compositor's.
            if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), root}) != 0)
                return;
            arguments.prepend(QStringLiteral("sway"));
            arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups")}
                + arguments;
            m_process.start(QStringLiteral("setpriv"), arguments);
        } else {
            m_process.start(QStringLiteral("sway"), arguments);
        }
        if (!m_process.waitForStarted(5000))
            return;
        waitFor([&] { return !socketPath().isEmpty() && !ipcPath().isEmpty(); }, 10000);
        if (options.xwayland)
            waitFor([&] { return !xDisplay().isEmpty(); }, 10000);
    }

    ~HeadlessSway()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running && !socketPath().isEmpty(); }
    [[nodiscard]] QString root() const { return m_dir.path(); }

    // The compositor's socket, as an absolute path (clients connect to it
    // through WAYLAND_DISPLAY or wl_display_connect).
    [[nodiscard]] QString socketPath() const
    {
        const QStringList sockets =
            QDir(m_dir.path()).entryList({QStringLiteral("wayland-*")}, QDir::System | QDir::Files);
        for (const QString& name : sockets)
            if (!name.endsWith(QLatin1String(".lock")))
                return m_dir.path() + u'/' + name;
        return {};
    }
    [[nodiscard]] QString ipcPath() const
    {
        const QStringList sockets = QDir(m_dir.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        return sockets.isEmpty() ? QString() : m_dir.path() + u'/' + sockets.first();
    }
    // XWayland's display (":1"), once it runs.
    [[nodiscard]] QString xDisplay() const
    {
        QFile file(m_dir.path() + QStringLiteral("/display"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

    // The environment of a client of this compositor.
    [[nodiscard]] QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath());
        // GTK opens no Wayland display without a runtime folder, even for an
        // absolute socket path.
        if (env.value(QStringLiteral("XDG_RUNTIME_DIR")).isEmpty())
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root());
        env.insert(QStringLiteral("SWAYSOCK"), ipcPath());
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
        if (const QString x = xDisplay(); !x.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), x);
        else
            env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    // A client that runs natively on Wayland, Qt and GTK alike.
    [[nodiscard]] QProcessEnvironment nativeClientEnvironment() const
    {
        QProcessEnvironment env = clientEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    // A command over Sway's own socket; its answer (JSON), empty on failure.
    QByteArray message(const QStringList& arguments, const QString& type = {}) const
    {
        QProcess swaymsg;
        QStringList all{QStringLiteral("-s"), ipcPath()};
        if (!type.isEmpty())
            all << QStringLiteral("-t") << type;
        swaymsg.start(QStringLiteral("swaymsg"), all + arguments);
        if (!swaymsg.waitForFinished(5000) || swaymsg.exitCode() != 0)
            return {};
        return swaymsg.readAllStandardOutput();
    }

    // The process id of the window that has the keyboard focus, 0 for none.
    [[nodiscard]] qint64 focusedPid() const
    {
        const QJsonDocument tree = QJsonDocument::fromJson(message({}, QStringLiteral("get_tree")));
        std::function<qint64(const QJsonObject&)> find = [&find](const QJsonObject& node) -> qint64 {
            if (node.value(QStringLiteral("focused")).toBool() && node.contains(QStringLiteral("pid")))
                return node.value(QStringLiteral("pid")).toInteger();
            for (const char* list : {"nodes", "floating_nodes"})
                for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
                    if (const qint64 pid = find(child.toObject()))
                        return pid;
            return 0;
        };
        return find(tree.object());
    }
    bool waitForFocus(qint64 pid, int ms = 10000) const
    {
        return waitFor([&] { return focusedPid() == pid; }, ms);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace veskaro::testing
