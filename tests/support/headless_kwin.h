// SPDX-License-Identifier: MIT
// A real KDE Plasma Wayland desktop without a screen, for tests of the portal
// layers: KWin's virtual backend (with kglobalaccel inside it), KDE's portal
// backend and the desktop portal, all on a session bus of their own, so the
// portal's name never clashes with another test's fake one. Its config
// folder is fresh, as on a first login. Tests skip when a piece is missing.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <list>
#include <memory>

#include <sys/prctl.h>

#include "support/wait.h"

namespace veskaro::testing {

class HeadlessKwin {
public:
    // Why this machine cannot run the desktop; empty when it can.
    static QString missing()
    {
        if (kwin().isEmpty())
            return QStringLiteral("kwin_wayland is not installed");
        if (portal().isEmpty())
            return QStringLiteral("xdg-desktop-portal is not installed");
        if (kdePortal().isEmpty())
            return QStringLiteral("xdg-desktop-portal-kde is not installed");
        if (qt5WaylandPlugin().isEmpty())
            return QStringLiteral("KDE's portal backend needs Qt 5's Wayland plugin (qtwayland5)");
        return {};
    }

    // Own: a bus of its own, beside whatever else the test runs. Session: the
    // test's session bus, so a program started there (its key ring, its
    // accessibility bus) finds the desktop's portal; nothing else may own a
    // portal there meanwhile.
    enum class Bus { Own, Session };

    explicit HeadlessKwin(Bus bus = Bus::Own)
    {
        if (!missing().isEmpty() || !m_dir.isValid())
            return;
        const QString root = m_dir.path();
        QDir().mkpath(root + QStringLiteral("/config"));
        m_busAddress = bus == Bus::Own ? QStringLiteral("unix:path=%1/bus").arg(root)
                                       : qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "SWAYSOCK"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("Q")); // no GPU: QPainter

        // A bus that starts no service on demand: the document portal would
        // mount a FUSE folder in the runtime folder, which a test cannot remove.
        QDir().mkpath(root + QStringLiteral("/services"));
        QFile config(root + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>%1</listen>"
                                    "<servicedir>%2/services</servicedir>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(m_busAddress, root)
                         .toUtf8());
        config.close();
        if (bus == Bus::Own
            && (!launch(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                         QStringLiteral("--nopidfile"), QStringLiteral("--nosyslog")},
                        env, QStringLiteral("bus"))
                || !waitFor([&] { return QFile::exists(root + QStringLiteral("/bus")); }, 5000)))
            return;
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_busAddress, connectionName()));
        if (!m_bus->isConnected())
            return;

        // kwin_wayland carries a file capability (to raise its file limit)
        // that a container's bounding set may lack, and then exec fails with
        // EPERM. A copy has no capabilities and runs without them (through
        // the dynamic loader KWin cannot load its own platform plugin).
        const QString copy = root + QStringLiteral("/kwin_wayland");
        if (!QFile::copy(kwin(), copy))
            return;
        if (!launch(copy,
                    {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"), QStringLiteral("--socket"),
                     QStringLiteral("wayland-0"), QStringLiteral("--width"), QStringLiteral("1280"),
                     QStringLiteral("--height"), QStringLiteral("800")},
                    env, QStringLiteral("kwin"))
            || !waitFor([&] { return QFile::exists(socketPath()) && hasName(QStringLiteral("org.kde.kglobalaccel")); },
                        20000))
            return;

        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        if (!launch(kdePortal(), {}, env, QStringLiteral("portal-kde"))
            || !waitFor([&] { return hasName(QStringLiteral("org.freedesktop.impl.portal.desktop.kde")); }, 20000))
            return;
        if (!launch(portal(), {}, env, QStringLiteral("portal"))
            || !waitFor([&] { return hasName(QStringLiteral("org.freedesktop.portal.Desktop")); }, 20000))
            return;
        m_running = true;
    }

    ~HeadlessKwin()
    {
        if (m_bus)
            QDBusConnection::disconnectFromBus(connectionName());
        // Newest first: the portals before the compositor and the bus.
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            QProcess& process = *it;
            if (process.state() == QProcess::NotRunning)
                continue;
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    HeadlessKwin(const HeadlessKwin&) = delete;
    HeadlessKwin& operator=(const HeadlessKwin&) = delete;

    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] QString socketPath() const { return m_dir.path() + QStringLiteral("/wayland-0"); }
    [[nodiscard]] QString busAddress() const { return m_busAddress; }
    // What each service wrote, for a failure's message.
    [[nodiscard]] QString logs() const
    {
        QString text;
        for (const char* name : {"kwin", "portal-kde", "portal"}) {
            QFile file(m_dir.path() + QStringLiteral("/%1.log").arg(QString::fromLatin1(name)));
            if (file.open(QIODevice::ReadOnly))
                text += QStringLiteral("--- %1\n%2").arg(QString::fromLatin1(name), QString::fromUtf8(file.readAll().right(3000)));
        }
        return text;
    }
    // A new connection to the desktop's bus, as a program started there has;
    // `name` must be unique in the process.
    [[nodiscard]] QDBusConnection connect(const QString& name) const
    {
        return QDBusConnection::connectToBus(m_busAddress, connectionName() + u'-' + name);
    }
    // Closes a connection connect() made.
    void disconnect(const QString& name) const { QDBusConnection::disconnectFromBus(connectionName() + u'-' + name); }

    // A Qt client running natively on this desktop.
    [[nodiscard]] QProcessEnvironment nativeClientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        return env;
    }

private:
    static QString kwin() { return QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")); }
    static QString firstExisting(const QStringList& paths)
    {
        for (const QString& path : paths)
            if (QFile::exists(path))
                return path;
        return {};
    }
    static QString portal()
    {
        return firstExisting({QStringLiteral("/usr/libexec/xdg-desktop-portal"),
                              QStringLiteral("/usr/lib/xdg-desktop-portal")});
    }
    static QString kdePortal()
    {
        return firstExisting({QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                              QStringLiteral("/usr/lib/aarch64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                              QStringLiteral("/usr/libexec/xdg-desktop-portal-kde")});
    }
    static QString qt5WaylandPlugin()
    {
        return firstExisting({QStringLiteral("/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so"),
                              QStringLiteral("/usr/lib/aarch64-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so")});
    }
    QString connectionName() const { return QStringLiteral("headless-kwin-") + m_dir.path(); }

    bool launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, const QString& log)
    {
        QProcess& process = m_processes.emplace_back();
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_dir.path());
        process.setStandardOutputFile(m_dir.path() + u'/' + log + QStringLiteral(".log"));
        process.setStandardErrorFile(m_dir.path() + u'/' + log + QStringLiteral(".log"));
        // A test that crashes takes the desktop with it.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start(program, arguments);
        return process.waitForStarted(5000);
    }
    bool hasName(const QString& name) const
    {
        return m_bus && m_bus->interface() && m_bus->interface()->isServiceRegistered(name).value();
    }

    QTemporaryDir m_dir;
    QString m_busAddress;
    std::unique_ptr<QDBusConnection> m_bus;
    std::list<QProcess> m_processes;
    bool m_running = false;
};

} // namespace veskaro::testing
