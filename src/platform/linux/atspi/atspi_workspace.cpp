// SPDX-License-Identifier: MIT
#include "platform/linux/atspi/atspi_workspace.h"

#include <utility>

#include <QHash>
#include <QSet>

#include "core/platform/accessibility.h"
#include "core/shell/application_identity.h"
#include "platform/linux/process/process_identity.h"

namespace veskaro {

// Answers which application is in front by trying three sources in order: the accessibility focus,
// the compositor callback, then the XWayland workspace. A pid from either of the first two goes
// through describe(), which builds the application from the process alone, and the accessibility
// route then adds a window title. The window list starts from XWayland's entries and gains the
// accessibility windows whose pid is not among them. Both objects are held by reference, so they
// must outlive this one.
AtspiWorkspace::AtspiWorkspace(Accessibility& accessibility, Workspace& xwayland, NativeFocus nativeFocus)
    : m_accessibility(accessibility), m_xwayland(xwayland), m_nativeFocus(std::move(nativeFocus))
{
}

// An unset callback, a missing pid and a pid of zero or less all come out as nullopt, so callers
// can use a returned value without checking it again.
std::optional<qint32> AtspiWorkspace::nativeFocus() const
{
    if (!m_nativeFocus)
        return std::nullopt;
    const auto pid = m_nativeFocus();
    return pid && *pid > 0 ? pid : std::nullopt;
}

FrontmostApplication AtspiWorkspace::describe(qint32 pid)
{
    ApplicationIdentity::LinuxIdentity identity;
    identity.flatpakId = ProcessIdentity::flatpakIdOf(pid);
    identity.desktopId = ProcessIdentity::desktopIdOf(pid);
    // Wayland has no WM_CLASS; a native program's app id is its program
    // name in nearly every case ("firefox-esr", "gedit", "foot").
    identity.wmInstance = ProcessIdentity::programNameOf(pid);
    identity.wmClass = identity.wmInstance;
    const auto named = ApplicationIdentity::identify(identity);
    FrontmostApplication app;
    app.pid = pid;
    app.appId = named.appId;
    app.displayName = named.displayName;
    app.terminal = named.terminal;
    return app;
}

std::optional<FrontmostApplication> AtspiWorkspace::frontmostApplication()
{
    const auto pid = m_accessibility.focusedApplicationPid();
    if (!pid || *pid <= 0) {
        if (const auto native = nativeFocus())
            return describe(*native);
        return m_xwayland.frontmostApplication();
    }
    FrontmostApplication app = describe(*pid);
    // This is a second query, separate from the one for the pid; when it yields no element, the
    // application is still returned, only without a title from here.
    if (const auto focus = m_accessibility.focusedElement(); focus.element)
        app.windowTitle = focus.element->windowTitle();
    return app;
}

// Keeps the same order of sources as frontmostApplication(), so that the two agree on the process
// in front; change them together.
std::optional<qint32> AtspiWorkspace::frontmostProcess()
{
    if (const auto pid = m_accessibility.focusedApplicationPid(); pid && *pid > 0)
        return pid;
    if (const auto native = nativeFocus())
        return native;
    return m_xwayland.frontmostProcess();
}

QList<FrontmostApplication> AtspiWorkspace::windowedApplications()
{
    QList<FrontmostApplication> out = m_xwayland.windowedApplications();
    // An XWayland program with accessibility shows in both lists: XWayland's
    // entry stands, with its WM_CLASS-based identity.
    QSet<qint32> listed;
    for (const FrontmostApplication& app : out)
        if (app.pid > 0)
            listed.insert(app.pid);
    QHash<qint32, FrontmostApplication> described;
    for (const Accessibility::ApplicationWindow& window : m_accessibility.applicationWindows()) {
        if (window.pid <= 0 || listed.contains(window.pid))
            continue;
        // Each pid is described once per call: a program with three windows costs one describe()
        // and gives three entries. The entry is copied before its title is set, so the stored one
        // stays free of any window's title.
        auto found = described.constFind(window.pid);
        if (found == described.constEnd())
            found = described.insert(window.pid, describe(window.pid));
        FrontmostApplication app = *found;
        app.windowTitle = window.title;
        out.append(app);
    }
    return out;
}

bool AtspiWorkspace::revealFiles(const QStringList& paths)
{
    return m_xwayland.revealFiles(paths);
}

bool AtspiWorkspace::openFolder(const QString& path)
{
    return m_xwayland.openFolder(path);
}

} // namespace veskaro
