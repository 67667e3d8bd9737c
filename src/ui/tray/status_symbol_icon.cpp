// SPDX-License-Identifier: MIT
#include "ui/tray/status_symbol_icon.h"

#include <algorithm>
#include <map>

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include "ui/common/panel_symbols.h"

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

// Tray hosts draw on light and dark panels alike, at 16 to 24 pixels. A
// white symbol on a filled disc with a light rim reads on both: the disc
// stands out on a light panel, the white symbol and the rim on a dark one.
// Recording turns the disc red, so it shows from the corner of the eye.
QPixmap symbolOnDisc(const QString& symbolName, int size)
{
    const bool recording = symbolName == QLatin1String("mic.fill");
    const QColor disc = recording ? QColor(214, 48, 39) : QColor(44, 50, 60);
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const double rim = std::max(1.5, size / 14.0);
    p.setPen(QPen(QColor(255, 255, 255, 235), rim));
    p.setBrush(disc);
    p.drawEllipse(QRectF(rim / 2, rim / 2, size - rim, size - rim));
    // The symbol fills most of the disc: at 16 pixels every pixel counts.
    const double inset = size * 0.15;
    p.end();
    const QPixmap symbol = render(symbolName, size, Qt::white);
    QPainter over(&out);
    over.setRenderHint(QPainter::SmoothPixmapTransform);
    over.drawPixmap(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), symbol, QRectF(symbol.rect()));
    over.end();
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
            it = m_drawn.emplace(side, symbolOnDisc(m_name, side)).first;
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
    // Before Qt 6.8 QIcon asks for the size in device pixels; from 6.8 on in
    // logical pixels with the scale apart, and the engine draws at both.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        const qreal ratio = std::max<qreal>(scale, 1.0);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QPixmap pm = pixmap(size * ratio, mode, state);
#else
        QPixmap pm = pixmap(size, mode, state);
#endif
        pm.setDevicePixelRatio(ratio);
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
