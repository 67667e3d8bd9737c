// SPDX-License-Identifier: MIT
#include "platform/linux/x11/x11_workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "core/shell/application_identity.h"
#include "platform/linux/process/process_identity.h"

// X11 headers last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace veskaro {

namespace {

// The header keeps the connection as void*, so that files including it get no X11 macros; the X
// calls here cast it back through this.
Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}

// Reads the first item of a 32-bit property. A property that is missing, of another type or in
// another format gives nullopt; with another type the server reports the real type but sends no
// items, which the count check catches.
std::optional<unsigned long> cardinalProperty(Display* d, Window w, const char* name, Atom type)
{
    // True asks only for an atom that exists already: a name no client has interned can be on no
    // window, so the property request is spared.
    const Atom atom = XInternAtom(d, name, True);
    if (atom == None)
        return std::nullopt;
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> out;
    // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit systems, so the data is
    // read as unsigned long and not as a 32-bit integer.
    if (XGetWindowProperty(d, w, atom, 0, 1, False, type, &actualType, &format, &items, &after, &data) == Success
        && data && items == 1 && format == 32)
        out = *reinterpret_cast<unsigned long*>(data);
    // Freed outside the check above, since Xlib also allocates a buffer when the reply holds no
    // items.
    if (data)
        XFree(data);
    return out;
}

QString stringProperty(Display* d, Window w, const char* name)
{
    const Atom atom = XInternAtom(d, name, True);
    if (atom == None)
        return {};
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    QString out;
    // The length counts 32-bit units, so 256 reads at most 1024 bytes and a longer text is cut
    // there. AnyPropertyType accepts whichever text type the client chose, as long as it is 8-bit.
    if (XGetWindowProperty(d, w, atom, 0, 256, False, AnyPropertyType, &actualType, &format, &items, &after, &data)
            == Success
        && data && format == 8)
        out = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(items));
    if (data)
        XFree(data);
    return out;
}

bool hasWmClass(Display* d, Window w)
{
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return false;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

// The client window at or below `w` (the window that carries WM_CLASS).
Window clientWindow(Display* d, Window w, int depth = 0)
{
    if (hasWmClass(d, w))
        return w;
    // Depth starts at 0, so `w` and three levels below it are tested: a window at depth 3 is still
    // checked for WM_CLASS above, but its children are not queried.
    if (depth > 2)
        return None;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return None;
    Window found = None;
    // The server lists children from the bottom of the stack to the top, and the first match ends
    // the search.
    for (unsigned int i = 0; i < count && found == None; ++i)
        found = clientWindow(d, children[i], depth + 1);
    if (children)
        XFree(children);
    return found;
}

// The top-level window holding `w`; `isClient` says it carries WM_CLASS
// itself, so that no one asks the server again.
Window topLevel(Display* d, Window w, bool& isClient)
{
    isClient = false;
    // Climbs one parent per round, at most 50, so that the walk ends even if the tree changes
    // meanwhile.
    for (int i = 0; i < 50; ++i) {
        if (hasWmClass(d, w)) {
            isClient = true;
            return w;
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        // A parent that is the root makes `w` a top-level window; no parent at all means `w` is
        // the root itself.
        if (parent == root || parent == None)
            return w;
        w = parent;
    }
    return w;
}

Window frontWindow(Display* d)
{
    const Window root = DefaultRootWindow(d);
    // A window manager may set the property to None when nothing is active; that goes on to the
    // input focus as if the property were missing.
    if (auto active = cardinalProperty(d, root, "_NET_ACTIVE_WINDOW", XA_WINDOW); active && *active != None)
        return clientWindow(d, static_cast<Window>(*active));
    // No window manager: the input focus, or the window under the pointer
    // when the focus follows it.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == PointerRoot || focus == None || focus == root) {
        Window rootReturn = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        // The child reported is the root's direct child under the pointer, often a window
        // manager's frame, hence the search below it; None means the pointer is over the bare
        // root.
        if (!XQueryPointer(d, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) || child == None)
            return None;
        return clientWindow(d, child);
    }
    bool isClient = false;
    const Window top = topLevel(d, focus, isClient);
    // A top-level window without WM_CLASS may still hold the client somewhere below, beside the
    // branch the focus was in, so it is searched downwards.
    return top == None ? None : isClient ? top : clientWindow(d, top);
}

} // namespace

X11Workspace::X11Workspace(QObject* parent) : QObject(parent) {}

X11Workspace::~X11Workspace()
{
    std::lock_guard lock(m_lock);
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

// Call with m_lock held. A failed open leaves the member null, so the next call tries again.
void* X11Workspace::display()
{
    if (!m_display)
        m_display = XOpenDisplay(nullptr);
    return m_display;
}

namespace {

// The identity of the application behind a window, for the tables.
X11Workspace::Identity identityOf(Display* d, Window w, std::optional<unsigned long> pid)
{
    ApplicationIdentity::LinuxIdentity identity;
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
        identity.wmInstance = QString::fromLocal8Bit(hint.res_name);
        identity.wmClass = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    X11Workspace::Identity out;
    // Without a process the pid stays 0, the same value describe() compares with, so such a window
    // is found in the cache too.
    if (pid) {
        out.pid = static_cast<qint32>(*pid);
        identity.flatpakId = ProcessIdentity::flatpakIdOf(out.pid);
        identity.desktopId = ProcessIdentity::desktopIdOf(out.pid);
    }
    // The window's own claim counts only where the process gave no desktop id.
    if (identity.desktopId.isEmpty())
        identity.desktopId = stringProperty(d, w, "_GTK_APPLICATION_ID");
    const auto named = ApplicationIdentity::identify(identity);
    out.appId = named.appId;
    out.displayName = named.displayName;
    out.terminal = named.terminal;
    return out;
}

// The UTF-8 title comes first, the older property second; an empty title counts as none.
std::optional<QString> titleOf(Display* d, Window w)
{
    if (QString title = stringProperty(d, w, "_NET_WM_NAME"); !title.isEmpty())
        return title;
    if (QString title = stringProperty(d, w, "WM_NAME"); !title.isEmpty())
        return title;
    return std::nullopt;
}

QList<Window> clientList(Display* d)
{
    const Window root = DefaultRootWindow(d);
    QList<Window> out;
    const Atom atom = XInternAtom(d, "_NET_CLIENT_LIST", True);
    if (atom != None) {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, root, atom, 0, 4096, False, XA_WINDOW, &actualType, &format, &items, &after, &data)
                == Success
            && data && format == 32) {
            const auto* windows = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < items; ++i)
                out.append(static_cast<Window>(windows[i]));
        }
        if (data)
            XFree(data);
        // An empty list is treated like a missing one and falls through to the root's children.
        if (!out.isEmpty())
            return out;
    }
    // No window manager: the mapped top-level windows.
    Window rootReturn = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &rootReturn, &parent, &children, &count))
        return out;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // Override-redirect windows are menus, tooltips and the like, which bypass the window
        // manager.
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.override_redirect)
            continue;
        if (const Window client = clientWindow(d, children[i]); client != None)
            out.append(client);
    }
    if (children)
        XFree(children);
    return out;
}

} // namespace

namespace {

// The window's process as its _NET_WM_PID names it, where that is one of
// this user's programs here: a sandboxed program names its process as its
// own namespace counts it, which would match, or wrongly not match, the
// process the accessibility bus gives for the window's focus.
std::optional<unsigned long> windowProcess(Display* d, Window w)
{
    const auto pid = cardinalProperty(d, w, "_NET_WM_PID", XA_CARDINAL);
    if (!pid || !ProcessIdentity::isOwnUsersProgram(static_cast<qint32>(*pid)))
        return std::nullopt;
    return pid;
}

} // namespace

// Needs m_lock held and the display open. Only the process id and the title are asked each time;
// the rest comes from the cache when window and process both match. If a window was stored with
// process 1200 and now reports 3400, its identity is read again and replaces the old entry.
FrontmostApplication X11Workspace::describe(unsigned long window)
{
    Display* d = dpy(m_display);
    const Window w = static_cast<Window>(window);
    const auto pid = windowProcess(d, w);
    const qint32 process = pid ? static_cast<qint32>(*pid) : 0;
    auto known = m_identities.constFind(window);
    // A window id that comes back with another process is another window.
    if (known == m_identities.constEnd() || known->pid != process) {
        // Entries of closed windows are not removed one by one, so the whole table is dropped once
        // it holds 257; clearing before the insert keeps the new iterator valid.
        if (m_identities.size() > 256)
            m_identities.clear();
        known = m_identities.insert(window, identityOf(d, w, pid));
    }
    FrontmostApplication app;
    app.pid = known->pid;
    app.appId = known->appId;
    app.displayName = known->displayName;
    app.terminal = known->terminal;
    app.windowTitle = titleOf(d, w);
    return app;
}

std::optional<FrontmostApplication> X11Workspace::frontmostApplication()
{
    std::lock_guard lock(m_lock);
    Display* d = dpy(display());
    const Window w = d ? frontWindow(d) : None;
    if (w == None)
        return std::nullopt;
    return describe(w);
}

// Nullopt means no window is in front; 0 means there is one, but its process could not be
// established.
std::optional<qint32> X11Workspace::frontmostProcess()
{
    std::lock_guard lock(m_lock);
    Display* d = dpy(display());
    const Window w = d ? frontWindow(d) : None;
    if (w == None)
        return std::nullopt;
    const auto pid = windowProcess(d, w);
    return pid ? static_cast<qint32>(*pid) : 0;
}

// One entry per window, so an application with two windows appears twice.
QList<FrontmostApplication> X11Workspace::windowedApplications()
{
    std::lock_guard lock(m_lock);
    Display* d = dpy(display());
    if (!d)
        return {};
    QList<FrontmostApplication> out;
    for (Window w : clientList(d))
        out.append(describe(w));
    return out;
}

// True says only that the request was sent, not that a folder opened: the answer arrives later,
// and an error then starts xdg-open. False means none of the paths exists.
bool X11Workspace::showInFileManager(const QString& method, const QStringList& paths, const QString& fallbackFolder)
{
    // Fully encoded: file managers parse these as URIs, where a raw space or
    // a Japanese character is no valid part of a path.
    QStringList uris;
    for (const auto& path : paths)
        if (QFileInfo::exists(path))
            uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (uris.isEmpty())
        return false;
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                  QStringLiteral("/org/freedesktop/FileManager1"),
                                                  QStringLiteral("org.freedesktop.FileManager1"), method);
    message << uris << QString();
    // No answer within 3000 ms counts as an error too, so the fallback also covers a file manager
    // that hangs. With `this` as parent and context, a pending call is dropped when the workspace
    // is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, fallbackFolder] {
        watcher->deleteLater();
        // The folder as an argument, never through a shell.
        if (watcher->isError())
            QProcess::startDetached(QStringLiteral("xdg-open"), {fallbackFolder});
    });
    return true;
}

bool X11Workspace::revealFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return false;
    // The fallback is the folder of the first path alone: /tmp/out/a.txt gives /tmp/out, whatever
    // folders the other paths are in.
    return showInFileManager(QStringLiteral("ShowItems"), paths, QFileInfo(paths.first()).absolutePath());
}

bool X11Workspace::openFolder(const QString& path)
{
    return showInFileManager(QStringLiteral("ShowFolders"), {path}, path);
}

} // namespace veskaro
