// SPDX-License-Identifier: MIT
// A clipboard in memory: what is on it, its change counter, and scripted
// failures. `copyByOtherProgram` stands for the user copying elsewhere.
#pragma once

#include <utility>
#include <vector>

#include "core/platform/pasteboard.h"

namespace veskaro {

class FakePasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override
    {
        m_formats = {{QStringLiteral("text/plain"), text.toUtf8()}};
        ++m_writes;
        ++m_changeCount;
    }

    std::optional<QStringList> types() override
    {
        if (m_unreadable)
            return std::nullopt;
        QStringList list;
        for (const auto& f : m_formats)
            list << f.first;
        return list;
    }

    std::optional<QString> text() override
    {
        if (m_unreadable || m_textUnreadable)
            return std::nullopt;
        for (const auto& f : m_formats)
            if (f.first == QLatin1String("text/plain") || f.first == QLatin1String("text/plain;charset=utf-8"))
                return QString::fromUtf8(f.second);
        return std::nullopt;
    }

    std::optional<QList<Format>> formats() override
    {
        ++m_formatReads;
        if (m_unreadable)
            return std::nullopt;
        return m_formats;
    }

    qint64 changeCount() override { return m_changeCount; }

    bool writeText(const QString& text, const QList<Marker>& markers) override
    {
        ++m_changeCount;
        m_takers.clear(); // they waited for the text before
        m_textUnreadable = false;
        if (m_failWrites) {
            m_formats.clear();
            return false;
        }
        m_formats = {{QStringLiteral("text/plain"), text.toUtf8()}};
        for (const auto& m : markers)
            m_formats.append({m.type, m.data});
        ++m_writes;
        return true;
    }

    bool writeSelection(const QString& text, const QList<Marker>& markers) override
    {
        if (m_noSelection)
            return false;
        ++m_selectionChangeCount;
        if (m_failSelectionWrites)
            return false;
        m_selection = text;
        m_selectionMarkers = markers;
        return true;
    }

    std::optional<QList<Format>> selectionFormats() override
    {
        if (m_noSelection)
            return std::nullopt;
        if (!m_selection)
            return QList<Format>{};
        QList<Format> formats{{QStringLiteral("text/plain"), m_selection->toUtf8()}};
        for (const auto& m : m_selectionMarkers)
            formats.append({m.type, m.data});
        return formats;
    }

    qint64 selectionChangeCount() override { return m_selectionChangeCount; }

    void writeSelectionFormats(const QList<Format>& formats) override
    {
        ++m_selectionChangeCount;
        m_selection.reset();
        m_selectionMarkers.clear();
        for (const auto& f : formats) {
            if (f.first == QLatin1String("text/plain"))
                m_selection = QString::fromUtf8(f.second);
            else
                m_selectionMarkers.append({f.first, f.second});
        }
    }

    void writeFormats(const QList<Format>& formats) override
    {
        m_formats = formats;
        ++m_changeCount;
        ++m_writes;
    }

    void clear() override
    {
        m_formats.clear();
        ++m_changeCount;
    }

    bool whenRead(std::function<bool(Reader)> read) override
    {
        if (!m_tellsReads)
            return false;
        m_readers.push_back(std::move(read));
        return true;
    }

    bool whenTaken(std::function<void()> taken) override
    {
        if (!m_desktopTakes)
            return false;
        m_takers.push_back(std::move(taken));
        return true;
    }

    // --- control side ---
    // Like an X11 clipboard under GNOME: the desktop takes each text over.
    void setDesktopTakes(bool takes) { m_desktopTakes = takes; }
    void takenByDesktop()
    {
        for (auto& taken : std::exchange(m_takers, {}))
            taken();
    }
    // Like the X11 clipboard: says when another program read our text, and
    // which: the one in front (a paste), another (a clipboard manager), or
    // one it cannot tell.
    void setTellsReads(bool tells) { m_tellsReads = tells; }
    void readBy(Reader who) { tellReaders(m_readers, who); }
    void copyByOtherProgram(QList<Format> formats)
    {
        m_formats = std::move(formats);
        ++m_changeCount;
    }
    void copyTextByOtherProgram(const QString& text)
    {
        copyByOtherProgram({{QStringLiteral("text/plain"), text.toUtf8()}});
    }
    void setUnreadable(bool unreadable) { m_unreadable = unreadable; }
    // The other program's copy lists a text it cannot give; ours can.
    void setTextUnreadable(bool unreadable) { m_textUnreadable = unreadable; }
    void setFailWrites(bool fail) { m_failWrites = fail; }
    // A desktop without a primary selection, or one that refuses our text.
    void setNoSelection(bool none) { m_noSelection = none; }
    void setFailSelectionWrites(bool fail) { m_failSelectionWrites = fail; }
    void selectByOtherProgram(const QString& text)
    {
        m_selection = text;
        m_selectionMarkers.clear();
        ++m_selectionChangeCount;
    }
    [[nodiscard]] const QList<Format>& content() const { return m_formats; }
    [[nodiscard]] bool holdsType(const QString& type) const
    {
        for (const auto& f : m_formats)
            if (f.first == type)
                return true;
        return false;
    }
    [[nodiscard]] int writes() const { return m_writes; }
    [[nodiscard]] const std::optional<QString>& selection() const { return m_selection; }
    // The marker types offered beside the selection's text.
    [[nodiscard]] QStringList selectionMarkerTypes() const
    {
        QStringList types;
        for (const auto& m : m_selectionMarkers)
            types << m.type;
        return types;
    }
    // How often the whole content was asked for (its owner answers each time).
    [[nodiscard]] int formatReads() const { return m_formatReads; }

private:
    QList<Format> m_formats;
    std::optional<QString> m_selection;
    QList<Marker> m_selectionMarkers;
    qint64 m_selectionChangeCount = 0;
    bool m_noSelection = false;
    bool m_failSelectionWrites = false;
    qint64 m_changeCount = 0;
    int m_writes = 0;
    int m_formatReads = 0;
    bool m_unreadable = false;
    bool m_textUnreadable = false;
    bool m_failWrites = false;
    bool m_tellsReads = false;
    bool m_desktopTakes = false;
    std::vector<std::function<bool(Reader)>> m_readers;
    std::vector<std::function<void()>> m_takers;
};

} // namespace veskaro
