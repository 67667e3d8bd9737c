// SPDX-License-Identifier: MIT
// The desktop on Wayland, where the display server tells no client which
// window is in front: the application in front is the one that holds the
// accessibility focus, named from its process, with its window's title from
// the accessibility tree. Where no accessible application has the focus, a
// compositor that names its focused window (Sway) names a native program
// without accessibility (foot, Alacritty); otherwise (programs without
// accessibility on XWayland) the X11 answer stands. The
// window list is XWayland's windows and, since Wayland names no windows to
// clients, the windows of the accessibility tree's applications; a program
// that appears in both is listed as XWayland sees it. The file manager is the
// session bus's as before.
#pragma once

#include <functional>

#include "core/platform/workspace.h"

namespace veskaro {

class Accessibility;

class AtspiWorkspace final : public Workspace {
public:
    // The process of the native Wayland window that has the keyboard focus,
    // where the compositor tells it; nothing for an XWayland window or none.
    using NativeFocus = std::function<std::optional<qint32>()>;

    AtspiWorkspace(Accessibility& accessibility, Workspace& xwayland, NativeFocus nativeFocus = {});

    std::optional<FrontmostApplication> frontmostApplication() override;
    // One accessibility call, rather than the walk up to the window's title.
    std::optional<qint32> frontmostProcess() override;
    QList<FrontmostApplication> windowedApplications() override;
    bool revealFiles(const QStringList& paths) override;
    bool openFolder(const QString& path) override;

private:
    // The application of a process, named as the routing tables name it.
    [[nodiscard]] static FrontmostApplication describe(qint32 pid);

    [[nodiscard]] std::optional<qint32> nativeFocus() const;

    Accessibility& m_accessibility;
    Workspace& m_xwayland;
    NativeFocus m_nativeFocus;
};

} // namespace veskaro
