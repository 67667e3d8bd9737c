// SPDX-License-Identifier: MIT
#include "support/own_runtime_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include <QFile>
#include <QFileInfo>

namespace veskaro::testing {

namespace {

// Set once, by the first test program of a chain: a test program started by
// another keeps the session's folder, not its parent's.
constexpr char kSessionRuntime[] = "VESKARO_TEST_SESSION_RUNTIME_DIR";

void setUnlessSet(const char* name, const QByteArray& value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

} // namespace

bool useOwnRuntimeFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // The program trusts a runtime folder only when no one else may enter it.
    if (::chmod(path.constData(), 0700) != 0)
        return false;

    const QByteArray session = qgetenv("XDG_RUNTIME_DIR");
    if (!session.isEmpty()) {
        setUnlessSet(kSessionRuntime, session);
        // libpulse looks for the server's socket in the runtime folder, and
        // would start a server of its own where it finds none.
        setUnlessSet("PULSE_SERVER", "unix:" + session + "/pulse/native");
        // libdbus and GDBus fall back to the runtime folder's bus socket.
        if (QFileInfo::exists(QFile::decodeName(session + "/bus")))
            setUnlessSet("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + session + "/bus");
        // A Wayland socket's bare name is resolved against the runtime folder.
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        if (!wayland.isEmpty() && !wayland.startsWith('/'))
            qputenv("WAYLAND_DISPLAY", QByteArray(session + '/' + wayland));
    }
    qputenv("XDG_RUNTIME_DIR", path);
    return true;
}

QString sessionRuntimeFolder()
{
    const QString recorded = qEnvironmentVariable(kSessionRuntime);
    return recorded.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR") : recorded;
}

} // namespace veskaro::testing
