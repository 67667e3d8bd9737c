// SPDX-License-Identifier: MIT
// The system clipboard: what it holds (every type with its data), a counter
// that moves with every change, and writes of text with marker types.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace veskaro {

class Pasteboard {
public:
    // One entry of the clipboard: its type (a MIME type) and its data.
    using Format = QPair<QString, QByteArray>;

    // A marker type written with the text: its name and its data (often empty).
    struct Marker {
        QString type;
        QByteArray data;
        friend bool operator==(const Marker&, const Marker&) = default;
    };

    virtual ~Pasteboard() = default;

    // Clears the clipboard and puts `text` on it as plain text.
    virtual void setText(const QString& text) = 0;

    // The types the clipboard offers now, in its order; nothing when they
    // cannot be read. An empty clipboard gives an empty list.
    [[nodiscard]] virtual std::optional<QStringList> types() = 0;
    // The clipboard's plain text; nothing when it holds none or cannot be read.
    [[nodiscard]] virtual std::optional<QString> text() = 0;
    // The data of every type, for a copy that is to be given back; nothing when
    // the clipboard cannot be read.
    [[nodiscard]] virtual std::optional<QList<Format>> formats() = 0;
    // Moves with every change of the clipboard, ours and other programs'.
    [[nodiscard]] virtual qint64 changeCount() = 0;

    // Clears the clipboard and puts the text with the markers on it; false
    // when the write failed.
    virtual bool writeText(const QString& text, const QList<Marker>& markers) = 0;
    // Puts the text with the markers in the primary selection too (X11's
    // selected text, which a middle click and, in xterm, Shift+Insert paste);
    // the clipboard is not touched. The markers are offered as on the
    // clipboard: a clipboard manager that records the selection honours them
    // there too. False where there is no primary selection or it did not
    // take the text.
    virtual bool writeSelection(const QString& text, const QList<Marker>& markers)
    {
        (void)text;
        (void)markers;
        return false;
    }
    // The primary selection as it is borrowed with the clipboard, for a paste
    // into a terminal whose key may paste either: every type with its data
    // (nothing when there is no primary selection or it cannot be read), a
    // counter that moves with each change of it, ours and other programs',
    // and its give-back (an empty list clears it). A layer without a primary
    // selection keeps these defaults: nothing is borrowed, so no such paste
    // is made.
    [[nodiscard]] virtual std::optional<QList<Format>> selectionFormats() { return std::nullopt; }
    [[nodiscard]] virtual qint64 selectionChangeCount() { return 0; }
    virtual void writeSelectionFormats(const QList<Format>& formats) { (void)formats; }
    // Clears the clipboard and puts these formats on it.
    virtual void writeFormats(const QList<Format>& formats) = 0;
    virtual void clear() = 0;

    // Who read the text this program put on the clipboard or in the primary
    // selection. Clipboard managers read every new clipboard at once, to keep
    // their history: such a read is no paste.
    enum class Reader {
        Front,   // the program in front, which a paste key reaches
        Other,   // another program
        Unknown, // the layer cannot tell (a desktop's selection bridge reads for its programs)
    };
    // Runs `read` at each read of that text by another program, with who read
    // it, until `read` returns true. A question for the formats is no read,
    // nor is the desktop's take (see whenTaken). Returns false where the layer
    // cannot tell reads; `read` is then never run.
    [[nodiscard]] virtual bool whenRead(std::function<bool(Reader)> read)
    {
        (void)read;
        return false;
    }

    // Runs `taken` once the desktop holds the text this program just wrote,
    // where it must take the clipboard over before its programs can paste it
    // (an X11 clipboard under a Wayland compositor that copies each new one,
    // as GNOME's does): a paste before that takes what the clipboard held
    // before. Returns false where a paste may follow the write at once;
    // `taken` is then never run.
    [[nodiscard]] virtual bool whenTaken(std::function<void()> taken)
    {
        (void)taken;
        return false;
    }

protected:
    // Tells each of `readers` of a read: those that return false listen on,
    // ahead of any that one of them added meanwhile.
    static void tellReaders(std::vector<std::function<bool(Reader)>>& readers, Reader who)
    {
        auto told = std::exchange(readers, {});
        std::erase_if(told, [who](const auto& read) { return read(who); });
        readers.insert(readers.begin(), told.begin(), told.end());
    }
};

} // namespace veskaro
