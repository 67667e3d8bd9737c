// SPDX-License-Identifier: MIT
#include "headless_session.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QFile>
#include <QProcess>
#include <xcb/xcb.h>

#include "support/wait.h"

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

namespace veskaro::e2e {

// Runs a tool to its end and hands back its standard output, or nullopt if it cannot start,
// overruns, crashes or exits non-zero. The limit applies to the start and to the run separately,
// so a call can take about twice ms, plus a second for the kill. A tool that succeeds silently
// yields an empty array, which is still a value: callers must test the optional, not the bytes.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int ms)
{
    QProcess process;
    // Callers search the returned bytes for names and numbers, so warnings on standard error must
    // stay out of them.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(ms))
        return std::nullopt;
    if (!process.waitForFinished(ms)) {
        // The short wait after the kill lets the process end before the QProcess is destroyed;
        // destroying one still running makes Qt warn and block.
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Names the first thing the session lacks, or returns nullopt when every probe passes. The X
// server comes first because the window probe after it needs a display.
std::optional<QString> missingSessionPart()
{
    // A set DISPLAY may still name a server that is not running, so xdpyinfo has to connect to it
    // as well.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !run(QStringLiteral("xdpyinfo"), {}))
        return QStringLiteral("no X server");
    const auto tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    // The quotes are part of the match: xwininfo prints names in quotes, so a longer name that
    // merely contains this one does not count.
    if (!tree || !tree->contains("\"trayer\""))
        return QStringLiteral("no tray host");
    if (!run(QStringLiteral("xdotool"), {QStringLiteral("version")}))
        return QStringLiteral("no xdotool");
    const auto sources = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    if (!sources || !sources->contains("vmic"))
        return QStringLiteral("no virtual microphone");
    const auto owner = run(QStringLiteral("dbus-send"),
                           {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                            QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                            QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                            QStringLiteral("string:org.freedesktop.secrets")});
    // NameHasOwner succeeds even when nobody owns the name, so the exit code is not enough and the
    // reply itself must say true.
    if (!owner || !owner->contains("boolean true"))
        return QStringLiteral("no key ring on the session bus");
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("--version")}))
        return QStringLiteral("no espeak-ng");
    return std::nullopt;
}

// Takes xdotool's notation, such as "ctrl+shift+space". True means the keys were sent, not that a
// program reacted; the caller has to wait for the effect.
bool pressKeys(const QString& combination)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), combination}).has_value();
}

// Joins two pactl listings: the short one turns the name vmic into an index, the long one tells
// which process reads from which index. With vmic at index 3 and pid 4242, one block must hold
// both "Source: 3" and the quoted id 4242. If either listing fails the answer is false, the same
// as for no recording.
bool isRecordingFromVirtualMicrophone(qint64 pid)
{
    const auto sources = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    const auto outputs = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!sources || !outputs)
        return false;
    // Stays empty when no source is called vmic. The line sought then ends in a space, which no
    // trimmed line does, so nothing matches.
    QString vmicIndex;
    for (const QByteArray& line : sources->split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1 && fields[1] == "vmic")
            vmicIndex = QString::fromLatin1(fields[0]);
    }
    // One block per stream: its source index and the process that opened it.
    const QString pidLine = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    const QString sourceLine = QStringLiteral("Source: ") + vmicIndex;
    for (const QString& block : QString::fromUtf8(*outputs).split(QStringLiteral("Source Output #"))) {
        bool fromVmic = false;
        // Whole lines are compared, because a search for "Source: 1" inside the block would also
        // hit "Source: 12".
        for (const QString& line : block.split(QLatin1Char('\n')))
            if (line.trimmed() == sourceLine)
                fromVmic = true;
        // Both facts must come from the same block, or another program's stream on the microphone
        // would count for this pid. The quotes around the id keep 42 from matching 421.
        if (fromVmic && block.contains(pidLine))
            return true;
    }
    return false;
}

// Returns nullopt while the server answers, otherwise a message fit for a test failure. Every
// failure of pactl info counts as no answer, a timeout included.
std::optional<QString> soundServerGone(const QString& logFolder)
{
    if (run(QStringLiteral("pactl"), {QStringLiteral("info")}).has_value())
        return std::nullopt;
    QString text = QStringLiteral("the sound server died (pactl info gets no answer); the program is not to blame");
    QFile log(logFolder + QStringLiteral("/pa.log"));
    if (!log.open(QIODevice::ReadOnly))
        return text + QStringLiteral(", and it left no pa.log");
    // Without skipping empty parts, the newline that ends the log would use up one of the thirty
    // lines.
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Keeps the last 30 lines: 41 lines give mid(11), which starts at the twelfth, and a log
    // shorter than 30 lines is kept whole because the start is held at 0.
    return text + QStringLiteral("\n--- end of pa.log\n") + lines.mid(std::max(0, int(lines.size()) - 30)).join(QLatin1Char('\n'));
}

// Blocks while paplay plays the file into the micfeed sink, so the recording has to be running
// already. Playback longer than 30 seconds is killed and reported as false.
bool feedVirtualMicrophone(const QString& wavPath)
{
    return run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), wavPath}, 30000).has_value();
}

// Writes the speech to a file instead of playing it, so a test can measure its length first and
// feed it at the right moment.
bool writeJapaneseSpeech(const QString& kana, const QString& wavPath)
{
    return run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("ja"), QStringLiteral("-s"),
                                             QStringLiteral("150"), QStringLiteral("-w"), wavPath, kana})
        .has_value();
}

namespace {

// The 0 asks the server to create a name it does not know yet, so XCB_ATOM_NONE comes back only
// when there is no reply.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// One window as it was when read. It holds copies only, so it outlives the connection it was read
// through.
struct ShownWindow {
    quint32 id = 0;
    QString title;
    QStringList classes; // WM_CLASS: instance and class
    Rect frame;          // on the screen
};

// Reads at most 1024 four-byte units, that is 4096 bytes. A property that is absent or of another
// type gives an empty list. WM_CLASS arrives as two strings that each end in a zero byte, so the
// split leaves an empty last part, which is dropped.
QStringList propertyStrings(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
    if (!reply)
        return {};
    // The value lies inside the reply, so it is copied before the reply is freed.
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    QStringList strings;
    for (const QByteArray& part : value.split('\0'))
        if (!part.isEmpty())
            strings << QString::fromUtf8(part);
    return strings;
}

// Every viewable window, walked down from the root as xdotool's search does,
// but a window that goes while it is read is left out: xdotool's search then
// fails as a whole (BadWindow), as it did while the tray menu's submenus were
// rebuilt, and a failed search read as "no such window" let a test take a
// menu still open for one closed.
std::optional<QList<ShownWindow>> shownWindows()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even when it fails, and that object has to be released
        // too. The nullopt tells "could not look" apart from an empty list, "nothing is shown".
        xcb_disconnect(connection);
        return std::nullopt;
    }
    const xcb_atom_t netWmName = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    QList<ShownWindow> shown;
    // Each window to look into, with where its inside starts on the screen.
    struct Parent {
        xcb_window_t window;
        int x = 0, y = 0;
    };
    // Serves as a queue: windows are taken from the front and their children added at the back, so
    // the result lists outer windows before the ones inside them.
    QList<Parent> parents{{xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root}};
    while (!parents.isEmpty()) {
        const auto [parent, parentX, parentY] = parents.takeFirst();
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
        if (!tree)
            continue; // gone meanwhile
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const QList<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        for (const xcb_window_t child : list) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, child), nullptr);
            // An unmapped window is left out together with everything inside it, since it never
            // becomes a parent; nothing below it can be viewable.
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable)
                continue;
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, child), nullptr);
            if (!geometry)
                continue;
            // X gives a window's position as its outer corner relative to the inside of its
            // parent, so the border is added to reach its own inside. With the parent's inside at
            // 100, a child at 10 with a border of 2 starts at 112, and its children count from
            // there.
            const int x = parentX + geometry->x + geometry->border_width;
            const int y = parentY + geometry->y + geometry->border_width;
            const Rect frame{x, y, geometry->width, geometry->height};
            std::free(geometry);
            ShownWindow window{child, propertyStrings(connection, child, netWmName, utf8).value(0),
                               propertyStrings(connection, child, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING), frame};
            // Programs that do not set the UTF-8 title may still set the older WM_NAME.
            if (window.title.isEmpty())
                window.title = propertyStrings(connection, child, XCB_ATOM_WM_NAME, XCB_ATOM_STRING).value(0);
            shown << window;
            parents << Parent{child, x, y};
        }
    }
    // A lost connection also makes replies null, which the loop takes for windows that went away.
    // Only this check keeps a cut-short walk from passing as a complete list.
    const bool broken = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (broken)
        return std::nullopt;
    return shown;
}

} // namespace

// Matches the instance name exactly, case included, then requires each side to be 2 to 64 pixels
// and the top edge to lie between 0 and 63. A failed window search also ends as nullopt.
std::optional<Rect> trayIconOf(const QString& windowClass)
{
    for (const ShownWindow& window : shownWindows().value_or(QList<ShownWindow>())) {
        const Rect& r = window.frame;
        // The icon sits in the tray host on the top edge; the program's other
        // windows (the recording panel, its menus) do not.
        if (window.classes.value(0) == windowClass && r.width > 1 && r.width <= 64 && r.height > 1 && r.height <= 64
            && r.y >= 0 && r.y < 64)
            return r;
    }
    return std::nullopt;
}

// Moves without clicking, in the same screen coordinates that trayIconOf returns.
bool moveMouseTo(int x, int y)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y)})
        .has_value();
}

namespace {

bool accessibilityReady()
{
    // Runs once per process and keeps its outcome, so a failed start is not tried again.
    static const bool initialised = atspi_init() >= 0;
    // Limits how long a program that does not answer can hold up each query to about a second.
    if (initialised)
        atspi_set_timeout(1000, 1000);
    return initialised;
}

// Takes ownership of the string and frees it; null becomes an empty QString.
QString takeText(gchar* text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

// Whether a control with the label role may itself be the match: Skip passes over it and searches
// on, Match accepts it, as plain text on screen needs.
enum class Labels : bool { Skip, Match };

// Depth first through what is on screen: a hidden control hides all it holds.
std::optional<Control> findShowing(AtspiAccessible* node, const QString& label, Labels labels = Labels::Skip)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    if (states)
        g_object_unref(states);
    if (!showing)
        return std::nullopt;
    // A control without a name is known by its description instead.
    QString name = takeText(atspi_accessible_get_name(node, nullptr));
    if (name.isEmpty())
        name = takeText(atspi_accessible_get_description(node, nullptr));
    // A label naming a control shares its text: the control is what is wanted.
    if (name == label && (labels == Labels::Match || atspi_accessible_get_role(node, nullptr) != ATSPI_ROLE_LABEL)) {
        AtspiComponent* component = atspi_accessible_get_component_iface(node);
        if (!component)
            return std::nullopt;
        // Screen coordinates, so that the result can go straight to clickAt.
        AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
        g_object_unref(component);
        if (!extents)
            return std::nullopt;
        Control found{{extents->x, extents->y, extents->width, extents->height}, focused, {}};
        g_free(extents);
        // The label finds the control, while this is what it contains, such as the words typed
        // into a field. Controls without a text interface keep an empty text.
        if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
            found.text = takeText(atspi_text_get_text(text, 0, -1, nullptr));
            g_object_unref(text);
        }
        return found;
    }
    std::optional<Control> found;
    const gint children = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < children && !found; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        found = findShowing(child, label, labels);
        // The result holds only copied values, so the child can be released even when it was the
        // match.
        g_object_unref(child);
    }
    return found;
}

// Each top-level window the process `pid` shows on the accessibility bus,
// until `visit` says it found what it looked for.
template <class Visit>
void visitWindowsOf(qint64 pid, Visit visit)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint apps = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
    bool done = false;
    for (gint i = 0; i < apps && !done; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        // The search goes on after a match, because one process may appear more than once on the
        // bus.
        if (qint64(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            const gint windows = atspi_accessible_get_child_count(app, nullptr);
            for (gint w = 0; w < windows && !done; ++w) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                if (!window)
                    continue;
                // The visitor only borrows the window; it is released right after the call.
                done = visit(window);
                g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    if (desktop)
        g_object_unref(desktop);
}

} // namespace

// Titles are compared exactly. If one window with that title lacks the control, the next is tried.
// The result is a snapshot, so call again to see a later text or focus.
std::optional<Control> controlOf(qint64 pid, const QString& windowTitle, const QString& label)
{
    if (!accessibilityReady())
        return std::nullopt;
    std::optional<Control> found;
    visitWindowsOf(pid, [&](AtspiAccessible* window) {
        if (takeText(atspi_accessible_get_name(window, nullptr)) == windowTitle)
            found = findShowing(window, label);
        return found.has_value();
    });
    return found;
}

// Like controlOf, but plain labels count as well, which is what most messages in a window are.
std::optional<Control> textOf(qint64 pid, const QString& windowTitle, const QString& text)
{
    if (!accessibilityReady())
        return std::nullopt;
    std::optional<Control> found;
    visitWindowsOf(pid, [&](AtspiAccessible* window) {
        if (takeText(atspi_accessible_get_name(window, nullptr)) == windowTitle)
            found = findShowing(window, text, Labels::Match);
        return found.has_value();
    });
    return found;
}

bool showsText(qint64 pid, const QString& windowTitle, const QString& text)
{
    return textOf(pid, windowTitle, text).has_value();
}

// Move and click go in one xdotool call, so no other call of these helpers can come between them.
bool clickAt(int x, int y)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                                           QStringLiteral("click"), QStringLiteral("1")})
        .has_value();
}

// Waits up to 10 seconds for the control to show, clicks its middle, and unless told otherwise
// waits up to 5 more for it to report the focus. A control at 100, 40 sized 200 by 30 is clicked
// at 200, 55.
bool clickControl(qint64 pid, const QString& windowTitle, const QString& label, TakesFocus takesFocus)
{
    std::optional<Control> control;
    if (!testing::waitFor([&] { return (control = controlOf(pid, windowTitle, label)).has_value(); }, 10000))
        return false;
    if (!clickAt(control->where.x + control->where.width / 2, control->where.y + control->where.height / 2))
        return false;
    // For controls that do not keep the focus; true then only means that the click was sent.
    if (takesFocus == TakesFocus::No)
        return true;
    // The control is looked up anew each time, since the copy found earlier never changes.
    return testing::waitFor(
        [&] {
            const auto now = controlOf(pid, windowTitle, label);
            return now && now->focused;
        },
        5000);
}

// Types into whatever has the focus, so focus the field first. At 20 ms a key, the 30 second limit
// allows fewer than 1500 characters.
bool typeText(const QString& text)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text},
               30000)
        .has_value();
}

// Matches either part of WM_CLASS, ignoring case, and gives ids as decimal text. An empty list
// means no such window is shown, nullopt that the windows could not be read.
std::optional<QStringList> visibleWindowsOfClass(const QString& windowClass)
{
    const auto shown = shownWindows();
    if (!shown)
        return std::nullopt;
    QStringList found;
    for (const ShownWindow& window : *shown)
        if (window.classes.contains(windowClass, Qt::CaseInsensitive))
            found << QString::number(window.id);
    return found;
}

// With several windows of the same title the outermost wins, as the list runs from the outside in.
std::optional<quint32> visibleWindowTitled(const QString& title)
{
    for (const ShownWindow& window : shownWindows().value_or(QList<ShownWindow>()))
        if (window.title == title)
            return window.id;
    return std::nullopt;
}

// Asks the window to close, as a window manager's close button does, rather than destroying it.
// True means the X server accepted the message; the program may take its time or decline.
bool closeWindow(quint32 window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Marks the data as 32-bit values, matching the data32 fields filled in below.
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server sends the event to the client that created the window.
    const xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&event));
    // Waits for the server's verdict, so the request has been handled before the connection
    // closes. A window that no longer exists shows up here as an error.
    xcb_generic_error_t* error = xcb_request_check(connection, sent);
    const bool delivered = error == nullptr;
    std::free(error);
    xcb_disconnect(connection);
    return delivered;
}

// Looks for a top-level window with the tool tip role and returns its name, which may be empty;
// nullopt means that no tool tip was found.
std::optional<QString> toolTipOf(qint64 pid)
{
    if (!accessibilityReady())
        return std::nullopt;
    std::optional<QString> found;
    visitWindowsOf(pid, [&](AtspiAccessible* window) {
        if (atspi_accessible_get_role(window, nullptr) == ATSPI_ROLE_TOOL_TIP)
            found = takeText(atspi_accessible_get_name(window, nullptr));
        return found.has_value();
    });
    return found;
}

} // namespace veskaro::e2e
