// SPDX-License-Identifier: MIT
// The Wayland clipboard through the data-control protocol (wlroots
// compositors, KDE): read and written without a focused window of ours, which
// the program's XWayland windows never have. The primary selection goes the
// same way where the compositor keeps one (the protocol's second version). What this process puts on the
// clipboard it serves itself from a copy kept here, until another program
// takes the clipboard over; reads of our own copy never leave the process.
// Another program's data arrives through a pipe per type, one type at a time,
// each within a time limit. The protocol names no reader of our copy: each
// read is one whose reader cannot be told, and only the reads that arrive
// after whenRead are its (a clipboard manager reads each new copy as it
// comes).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QObject>

#include "core/platform/pasteboard.h"

namespace veskaro {

class WaylandClient;

class WlrDataControlPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // `socket` empty: $WAYLAND_DISPLAY.
    explicit WlrDataControlPasteboard(const QByteArray& socket = {}, QObject* parent = nullptr);
    ~WlrDataControlPasteboard() override;

    // False when no compositor answered or it offers no data control.
    [[nodiscard]] bool isAvailable() const;

    void setText(const QString& text) override;
    std::optional<QStringList> types() override;
    std::optional<QString> text() override;
    std::optional<QList<Format>> formats() override;
    qint64 changeCount() override;
    bool writeText(const QString& text, const QList<Marker>& markers) override;
    void writeFormats(const QList<Format>& formats) override;
    void clear() override;
    bool writeSelection(const QString& text, const QList<Marker>& markers) override;
    std::optional<QList<Format>> selectionFormats() override;
    qint64 selectionChangeCount() override;
    void writeSelectionFormats(const QList<Format>& formats) override;
    bool whenRead(std::function<bool(Reader)> read) override;

    // How long one type of another program's copy may take to arrive.
    static constexpr int kReadLimitMs = 2000;

    struct Device; // the protocol objects, used on the connection's thread

private:
    enum class Which { Clipboard, Primary };
    [[nodiscard]] static QList<Format> textFormats(const QString& text, const QList<Marker>& markers);
    bool write(const QList<Format>& formats, Which which);
    [[nodiscard]] qint64 changeCountOf(Which which);
    [[nodiscard]] std::optional<QStringList> typesOf(Which which);
    [[nodiscard]] std::optional<QList<Format>> formatsOf(Which which);
    std::optional<QByteArray> receive(const QString& type, Which which);
    // `read`: the number of the read, counted as they arrive.
    void readByAnotherProgram(quint64 read);

    std::vector<std::function<bool(Reader)>> m_readers;
    quint64 m_told = 0; // the number of the read being told
    bool m_primary = false; // the compositor keeps a primary selection we may set
    std::unique_ptr<Device> m_device;
    std::unique_ptr<WaylandClient> m_client;
};

} // namespace veskaro
