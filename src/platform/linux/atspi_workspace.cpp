// SPDX-License-Identifier: MIT
#include "platform/linux/atspi_workspace.h"

#include "core/shell/application_identity.h"
#include "platform/accessibility.h"
#include "platform/linux/process_identity.h"

namespace veskaro {

// Names the front application from the process that holds the accessibility focus, and takes the
// XWayland workspace's answer when there is no such process. The window list and the file manager
// requests are passed on to that workspace unchanged. Both objects are held by reference, so they
// must outlive this one.
AtspiWorkspace::AtspiWorkspace(Accessibility& accessibility, Workspace& xwayland)
    : m_accessibility(accessibility), m_xwayland(xwayland)
{
}

std::optional<FrontmostApplication> AtspiWorkspace::frontmostApplication()
{
    const auto pid = m_accessibility.focusedApplicationPid();
    // A pid of zero or less counts as no focus, so the process lookups below only see positive
    // pids.
    if (!pid || *pid <= 0)
        return m_xwayland.frontmostApplication();
    ApplicationIdentity::LinuxIdentity identity;
    identity.flatpakId = ProcessIdentity::flatpakIdOf(*pid);
    identity.desktopId = ProcessIdentity::desktopIdOf(*pid);
    // Wayland has no WM_CLASS; a native program's app id is its program
    // name in nearly every case ("firefox-esr", "gedit", "foot").
    identity.wmInstance = ProcessIdentity::programNameOf(*pid);
    identity.wmClass = identity.wmInstance;
    const auto named = ApplicationIdentity::identify(identity);
    FrontmostApplication app;
    app.pid = *pid;
    app.appId = named.appId;
    app.displayName = named.displayName;
    // The title is optional: without a focused element the application is still returned with its
    // identity.
    if (const auto focus = m_accessibility.focusedElement(); focus.element)
        app.windowTitle = focus.element->windowTitle();
    return app;
}

QList<FrontmostApplication> AtspiWorkspace::windowedApplications()
{
    return m_xwayland.windowedApplications();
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
