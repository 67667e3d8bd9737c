// SPDX-License-Identifier: MIT
// The desktop clipboard through QClipboard. On X11 this process serves what
// it put on the clipboard, so it must keep running (and its event loop
// turning) until the paste was read. On X11 it also sees the other
// program's request for the text, and so tells when a paste took it. The
// request names the reader's window: a read by a client of the active
// window (the input focus without a window manager) is the front's, and so
// is one by another connection of its process (some programs read the
// clipboard through a connection of their own); another process's read (a
// clipboard manager's) is not. Where the process of either cannot be had
// (no X-Resource extension, a remote client), the reader cannot be told.
//
// A paste from the primary selection (a terminal's Shift+Insert) is seen too,
// and left to Qt to answer.
//
// On X11 the requests for a text this pasteboard wrote (its list of formats,
// then the text as UTF-8) are answered here, at once and without asking the
// X server anything: Qt's own answer looks up every format's name with the
// server each time, and a paste waits for each look-up. Every other request
// (another format, a text too long for one answer) is left to Qt. For a
// clipboard given back, only the list of its formats is answered here: Qt's
// would offer its plain text also in Latin-1.
//
// Under GNOME on Wayland this clipboard is XWayland's, and the compositor
// takes each new one over before its own programs see it: it asks for the
// list of formats, makes the clipboard its programs paste from, and then
// keeps a copy of the text (it reads it once). Until then a paste into a
// Wayland program takes the clipboard from before. With
// setTakenOverByDesktop(true) whenTaken() waits for that read, which is not
// taken for a paste; the compositor's later reads are its programs' pastes,
// whose reader cannot be told.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QHash>
#include <QAbstractNativeEventFilter>
#include <QObject>

#include "core/platform/pasteboard.h"

namespace veskaro {

class QtPasteboard final : public QObject, public Pasteboard, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit QtPasteboard(QObject* parent = nullptr);
    ~QtPasteboard() override;

    void setText(const QString& text) override;
    std::optional<QStringList> types() override;
    std::optional<QString> text() override;
    std::optional<QList<Format>> formats() override;
    qint64 changeCount() override;
    bool writeText(const QString& text, const QList<Marker>& markers) override;
    bool writeSelection(const QString& text, const QList<Marker>& markers) override;
    std::optional<QList<Format>> selectionFormats() override;
    qint64 selectionChangeCount() override;
    void writeSelectionFormats(const QList<Format>& formats) override;
    void writeFormats(const QList<Format>& formats) override;
    void clear() override;
    bool whenRead(std::function<bool(Reader)> read) override;
    bool whenTaken(std::function<void()> taken) override;
    void setTakenOverByDesktop(bool takenOver) { m_takenOver = takenOver; }

private:
    void ownWrite(const std::function<void()>& write);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // Learns who asked for the text in `requestor`'s request, then tells the readers.
    void readBy(quint32 requestor);
    [[nodiscard]] Reader whoAsked(quint32 requestor, quint32 focusCookie, quint32 activeCookie, quint32 pidCookie);
    // The process of the client that made `window`; 0 when it cannot be had.
    [[nodiscard]] quint32 processOf(quint32 pidCookie);
    [[nodiscard]] quint32 askProcessOf(quint32 window);
    void takenByDesktop();
    // The atom of a format name, asked of the X server once per name.
    quint32 atomFor(const QString& name);
    // Prepares the answers for a text just written; clears them otherwise.
    void serve(const QString& text, const QList<Marker>& markers);
    // Prepares the list of formats for a clipboard given back.
    void serveFormats(const QList<Format>& formats);
    [[nodiscard]] bool answer(const void* request);
    // TARGETS, MULTIPLE, TIMESTAMP…: questions about the clipboard, not reads of it.
    [[nodiscard]] bool isMetaTarget(quint32 target) const;

    qint64 m_changeCount = 0;
    qint64 m_selectionChangeCount = 0;
    bool m_writing = false;
    // X11 only: the connection and the atoms of the clipboard's requests.
    void* m_connection = nullptr;
    quint32 m_clipboardAtom = 0;
    std::vector<quint32> m_metaTargets;
    std::vector<std::function<bool(Reader)>> m_readers;
    quint32 m_root = 0;
    quint32 m_activeWindowAtom = 0;
    // The bits of a resource id that name its client.
    quint32 m_clientBits = 0;
    // The client of the desktop's bridge, learnt from its take; 0: none.
    quint32 m_bridge = 0;
    QHash<QString, quint32> m_atoms;
    quint32 m_targetsAtom = 0;
    quint32 m_utf8Atom = 0;
    quint32 m_utf8TextAtom = 0; // "text/plain;charset=utf-8"
    // What the requests for the text written last are answered with; empty
    // once anything else owns or holds the clipboard. A clipboard given back
    // has its list of formats answered here and its contents by Qt.
    struct Served {
        std::optional<QByteArray> utf8;
        std::vector<quint32> targets;
    };
    std::optional<Served> m_served;
    // The desktop's take of the text written last: its question for the
    // formats, then its read.
    bool m_takenOver = false;
    struct Take {
        bool asked = false;
        bool taken = false;
        std::vector<std::function<void()>> waiting;
    };
    std::optional<Take> m_take;
};

} // namespace veskaro
