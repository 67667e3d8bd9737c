// SPDX-License-Identifier: MIT
#include "platform/linux/x11/qt_pasteboard.h"

#include <algorithm>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>

// X11 last.
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace veskaro {

namespace {

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

quint32 atom(xcb_connection_t* connection, const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<quint16>(qstrlen(name)), name), nullptr);
    if (!reply)
        return 0;
    const quint32 out = reply->atom;
    free(reply);
    return out;
}

} // namespace

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Under the offscreen platform the interface can exist without a connection.
    if (auto* connection = x11 ? x11->connection() : nullptr) {
        m_connection = connection;
        m_clipboardAtom = atom(connection, "CLIPBOARD");
        // Questions about the clipboard rather than for its text.
        for (const char* name : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"})
            m_metaTargets.push_back(atom(connection, name));
        m_targetsAtom = m_metaTargets.front();
        m_utf8Atom = atom(connection, "UTF8_STRING");
        m_utf8TextAtom = atomFor(QStringLiteral("text/plain;charset=utf-8"));
        m_activeWindowAtom = atom(connection, "_NET_ACTIVE_WINDOW");
        const xcb_setup_t* setup = xcb_get_setup(connection);
        m_clientBits = ~setup->resource_id_mask;
        m_root = xcb_setup_roots_iterator(setup).data->root;
        // Asked now, known by the first read.
        xcb_prefetch_extension_data(connection, &xcb_res_id);
        qGuiApp->installNativeEventFilter(this);
    }
    connect(clipboard(), &QClipboard::dataChanged, this, [this] {
        // Our own writes are counted as they happen.
        if (m_writing)
            return;
        ++m_changeCount;
        m_served.reset();
        m_take.reset();
    });
    // Every change counts, ours too: a give-back needs to know only whether
    // the selection is still the one it borrowed.
    connect(clipboard(), &QClipboard::selectionChanged, this, [this] { ++m_selectionChangeCount; });
}

QtPasteboard::~QtPasteboard()
{
    if (m_connection && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool QtPasteboard::whenRead(std::function<bool(Reader)> read)
{
    if (!m_connection)
        return false;
    m_readers.push_back(std::move(read));
    return true;
}

bool QtPasteboard::whenTaken(std::function<void()> taken)
{
    if (!m_take)
        return false;
    if (m_take->taken)
        QMetaObject::invokeMethod(this, std::move(taken), Qt::QueuedConnection);
    else
        m_take->waiting.push_back(std::move(taken));
    return true;
}

void QtPasteboard::takenByDesktop()
{
    xcb_flush(static_cast<xcb_connection_t*>(m_connection));
    if (m_take)
        for (auto& taken : std::exchange(m_take->waiting, {}))
            taken();
}

quint32 QtPasteboard::atomFor(const QString& name)
{
    if (const auto found = m_atoms.constFind(name); found != m_atoms.constEnd())
        return *found;
    const quint32 a = atom(static_cast<xcb_connection_t*>(m_connection), name.toLatin1().constData());
    if (a)
        m_atoms.insert(name, a);
    return a;
}

void QtPasteboard::serve(const QString& text, const QList<Marker>& markers)
{
    m_served.reset();
    if (!m_connection)
        return;
    // The formats in the order Qt lists them: the text under its four
    // names, each marker, then the questions a clipboard always answers.
    Served served;
    served.utf8 = text.toUtf8();
    served.targets = {atomFor(QStringLiteral("text/plain")), m_utf8Atom, XCB_ATOM_STRING,
                      atomFor(QStringLiteral("TEXT"))};
    for (const auto& m : markers)
        served.targets.push_back(atomFor(m.type));
    served.targets.insert(served.targets.end(), m_metaTargets.begin(), m_metaTargets.end());
    if (std::find(served.targets.begin(), served.targets.end(), 0u) != served.targets.end())
        return; // a name the server did not take: Qt answers
    m_served = std::move(served);
}

void QtPasteboard::serveFormats(const QList<Format>& formats)
{
    m_served.reset();
    if (!m_connection)
        return;
    // Qt would list a plain text also as STRING and TEXT and answer those in
    // Latin-1, a question mark for every other character; GNOME's bridge
    // reads a Wayland program's "text/plain" through STRING whenever it is
    // listed. Those two names are listed only for a text they carry whole:
    // ASCII, the same bytes in Latin-1 as in UTF-8.
    Served served;
    for (const auto& [type, data] : formats) {
        const quint32 a = atomFor(type);
        if (isMetaTarget(a))
            continue;
        served.targets.push_back(a);
        if (type != QLatin1String("text/plain"))
            continue;
        served.targets.push_back(m_utf8Atom);
        if (std::all_of(data.begin(), data.end(), [](char b) { return static_cast<uchar>(b) < 0x80; })) {
            served.targets.push_back(XCB_ATOM_STRING);
            served.targets.push_back(atomFor(QStringLiteral("TEXT")));
        }
    }
    served.targets.insert(served.targets.end(), m_metaTargets.begin(), m_metaTargets.end());
    if (std::find(served.targets.begin(), served.targets.end(), 0u) != served.targets.end())
        return; // a name the server did not take: Qt answers
    m_served = std::move(served);
}

bool QtPasteboard::isMetaTarget(quint32 target) const
{
    return std::find(m_metaTargets.begin(), m_metaTargets.end(), target) != m_metaTargets.end();
}

bool QtPasteboard::answer(const void* message)
{
    // One answer's worth: a longer text goes in parts, which Qt does.
    constexpr qsizetype kLongestAnswer = 64 * 1024;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    if (!m_served || !clipboard()->ownsClipboard())
        return false;
    // A requester of the oldest kind names no property: the target is it.
    const xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
    if (request->target == m_targetsAtom) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<quint32>(m_served->targets.size()), m_served->targets.data());
    } else if ((request->target == m_utf8Atom || request->target == m_utf8TextAtom) && m_served->utf8
               && m_served->utf8->size() <= kLongestAnswer) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                            static_cast<quint32>(m_served->utf8->size()), m_served->utf8->constData());
    } else {
        return false;
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
    return true;
}

bool QtPasteboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_served && m_readers.empty() && !m_take)
        return false;
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
    const bool meta = isMetaTarget(request->target);
    if (request->selection == XCB_ATOM_PRIMARY) {
        if (!m_readers.empty() && !meta && clipboard()->ownsSelection())
            readBy(request->requestor);
        return false;
    }
    if (request->selection != m_clipboardAtom)
        return false;
    // The desktop's own read after its question for the formats is its
    // take, not a paste.
    bool take = false;
    if (m_take && !m_take->taken) {
        if (request->target == m_targetsAtom)
            m_take->asked = true;
        else if (!meta && m_take->asked)
            take = m_take->taken = true;
        if (take)
            m_bridge = request->requestor & m_clientBits;
    }
    // Asked before the answer leaves, while the reader's window surely exists.
    if (!m_readers.empty() && !meta && !take)
        readBy(request->requestor);
    const bool answered = answer(request);
    if (take)
        QMetaObject::invokeMethod(this, &QtPasteboard::takenByDesktop, Qt::QueuedConnection);
    return answered;
}

void QtPasteboard::readBy(quint32 requestor)
{
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    // Asked now, and the answers read once the request was answered (Qt
    // answers it after this filter): the paste waits for none of them.
    const quint32 focus = xcb_get_input_focus(c).sequence;
    const quint32 active = xcb_get_property(c, 0, m_root, m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1).sequence;
    const quint32 pid = askProcessOf(requestor);
    QMetaObject::invokeMethod(
        this,
        [this, requestor, focus, active, pid] {
            // The answer leaves now, not when the event loop next flushes.
            xcb_flush(static_cast<xcb_connection_t*>(m_connection));
            tellReaders(m_readers, whoAsked(requestor, focus, active, pid));
        },
        Qt::QueuedConnection);
}

quint32 QtPasteboard::askProcessOf(quint32 window)
{
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (!extension || !extension->present)
        return 0;
    const xcb_res_client_id_spec_t asked{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(c, 1, &asked).sequence;
}

quint32 QtPasteboard::processOf(quint32 pidCookie)
{
    if (!pidCookie)
        return 0;
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    auto* reply = xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids_cookie_t{pidCookie}, nullptr);
    if (!reply)
        return 0;
    quint32 pid = 0;
    // Only the process id was asked for, and only it comes with a value (a
    // client's own id comes with none).
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem; xcb_res_client_id_value_next(&ids)) {
        if (xcb_res_client_id_value_value_length(ids.data) >= 1)
            pid = *xcb_res_client_id_value_value(ids.data);
    }
    free(reply);
    return pid;
}

Pasteboard::Reader QtPasteboard::whoAsked(quint32 requestor, quint32 focusCookie, quint32 activeCookie,
                                          quint32 pidCookie)
{
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    // The front as the window manager names it; without one, the window
    // that has the keyboard.
    xcb_window_t front = XCB_NONE;
    if (auto* reply = xcb_get_property_reply(c, xcb_get_property_cookie_t{activeCookie}, nullptr)) {
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            front = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        free(reply);
    }
    if (auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus_cookie_t{focusCookie}, nullptr)) {
        if (front == XCB_NONE && reply->focus != XCB_INPUT_FOCUS_POINTER_ROOT && reply->focus != m_root)
            front = reply->focus;
        free(reply);
    }
    const quint32 requestorPid = processOf(pidCookie);
    const quint32 client = requestor & m_clientBits;
    if ((m_bridge && client == m_bridge) || front == XCB_NONE)
        return Reader::Unknown;
    if ((front & m_clientBits) == client)
        return Reader::Front;
    const quint32 frontPid = requestorPid ? processOf(askProcessOf(front)) : 0;
    if (!requestorPid || !frontPid)
        return Reader::Unknown;
    return requestorPid == frontPid ? Reader::Front : Reader::Other;
}

void QtPasteboard::ownWrite(const std::function<void()>& write)
{
    m_served.reset();
    m_take.reset();
    m_writing = true;
    write();
    m_writing = false;
    ++m_changeCount;
}

void QtPasteboard::setText(const QString& text)
{
    writeText(text, {});
}

// Qt answers no data at all for a clipboard nobody holds (after a clear, or
// when its owner quit): that is an empty clipboard, not an unreadable one.
std::optional<QStringList> QtPasteboard::types()
{
    const QMimeData* data = clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return QStringList();
    return data->formats();
}

std::optional<QString> QtPasteboard::text()
{
    const QMimeData* data = clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

// Every format the clipboard or the selection offers; nobody holding it is
// an empty list.
static QList<Pasteboard::Format> formatsOf(QClipboard::Mode mode)
{
    const QMimeData* data = clipboard()->mimeData(mode);
    QList<Pasteboard::Format> out;
    if (!data)
        return out;
    for (const QString& f : data->formats())
        out.append({f, data->data(f)});
    return out;
}

// The formats as Qt offers them; whoever sets it takes it.
static QMimeData* mimeDataOf(const QList<Pasteboard::Format>& formats)
{
    auto* data = new QMimeData;
    for (const auto& f : formats)
        data->setData(f.first, f.second);
    return data;
}

std::optional<QList<Pasteboard::Format>> QtPasteboard::formats()
{
    return formatsOf(QClipboard::Clipboard);
}

qint64 QtPasteboard::changeCount()
{
    return m_changeCount;
}

// The text with its markers as Qt offers them; whoever sets it takes it.
static QMimeData* mimeDataOf(const QString& text, const QList<Pasteboard::Marker>& markers)
{
    auto* data = new QMimeData;
    data->setText(text);
    for (const auto& m : markers)
        data->setData(m.type, m.data);
    return data;
}

bool QtPasteboard::writeText(const QString& text, const QList<Marker>& markers)
{
    QMimeData* data = mimeDataOf(text, markers);
    ownWrite([data] { clipboard()->setMimeData(data, QClipboard::Clipboard); });
    const bool owned = clipboard()->ownsClipboard();
    if (owned)
        serve(text, markers);
    if (owned && m_takenOver && m_connection)
        m_take.emplace();
    return owned || !clipboard()->supportsSelection();
}

bool QtPasteboard::writeSelection(const QString& text, const QList<Marker>& markers)
{
    if (!clipboard()->supportsSelection())
        return false;
    clipboard()->setMimeData(mimeDataOf(text, markers), QClipboard::Selection);
    return clipboard()->ownsSelection();
}

std::optional<QList<Pasteboard::Format>> QtPasteboard::selectionFormats()
{
    if (!clipboard()->supportsSelection())
        return std::nullopt;
    return formatsOf(QClipboard::Selection);
}

qint64 QtPasteboard::selectionChangeCount()
{
    return m_selectionChangeCount;
}

void QtPasteboard::writeSelectionFormats(const QList<Format>& formats)
{
    if (!clipboard()->supportsSelection())
        return;
    if (formats.isEmpty()) {
        clipboard()->clear(QClipboard::Selection);
        return;
    }
    clipboard()->setMimeData(mimeDataOf(formats), QClipboard::Selection);
}

void QtPasteboard::writeFormats(const QList<Format>& formats)
{
    QMimeData* data = mimeDataOf(formats);
    ownWrite([data] { clipboard()->setMimeData(data, QClipboard::Clipboard); });
    if (clipboard()->ownsClipboard())
        serveFormats(formats);
}

void QtPasteboard::clear()
{
    ownWrite([] { clipboard()->clear(QClipboard::Clipboard); });
}

} // namespace veskaro
