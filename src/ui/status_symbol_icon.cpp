// SPDX-License-Identifier: MIT
#include "ui/status_symbol_icon.h"

#include <map>

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include "ui/panel_symbols.h"

namespace veskaro {

namespace {

QPixmap render(const QString& name, int size, const QColor& ink)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawPanelSymbol(p, name, QRectF(0, 0, size, size), ink);
    return pm;
}

// Tray hosts draw on light and dark panels alike; a mid-dark ink with a
// light halo stays legible on both.
QPixmap symbolWithHalo(const QString& symbolName, int size)
{
    QPixmap halo = render(symbolName, size, QColor(255, 255, 255, 200));
    QPixmap ink = render(symbolName, size, QColor(40, 40, 40));
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(1, 1, halo);
    p.drawPixmap(0, 0, ink);
    p.end();
    return out;
}

// Draws the symbol only at the sizes the tray actually asks for, once each.
class StatusSymbolEngine final : public QIconEngine {
public:
    explicit StatusSymbolEngine(QString name) : m_name(std::move(name)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::max(1, std::min(size.width(), size.height()));
        auto it = m_drawn.find(side);
        if (it == m_drawn.end())
            it = m_drawn.emplace(side, symbolWithHalo(m_name, side)).first;
        return it->second;
    }
    // On a HiDPI screen the tray paints in logical pixels: draw at device
    // pixels, or the symbol would be scaled up and blurred.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = std::max<qreal>(painter->device() ? painter->device()->devicePixelRatioF() : 1.0, 1.0);
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, pm);
    }
    // QIcon asks for the size in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm = pixmap(size, mode, state);
        pm.setDevicePixelRatio(std::max<qreal>(scale, 1.0));
        return pm;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }
    // Trays that take pictures rather than paint (the StatusNotifierItem hosts
    // of KDE and GNOME) pick from these, each drawn at its own size.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }
    QIconEngine* clone() const override { return new StatusSymbolEngine(*this); }
    QString iconName() override { return m_name; }

private:
    QString m_name;
    std::map<int, QPixmap> m_drawn;
};

} // namespace

QIcon statusSymbolIcon(const QString& symbolName)
{
    return QIcon(new StatusSymbolEngine(symbolName));
}

} // namespace veskaro
