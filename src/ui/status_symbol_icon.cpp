// SPDX-License-Identifier: MIT
#include "ui/status_symbol_icon.h"

#include <map>

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace veskaro {

namespace {

void drawMic(QPainter& p, const QColor& ink, bool filled)
{
    QPen pen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(filled ? QBrush(ink) : Qt::NoBrush);
    p.drawRoundedRect(QRectF(11, 3, 10, 16), 5, 5);
    p.setBrush(Qt::NoBrush);
    QPainterPath cup;
    cup.moveTo(7, 14);
    cup.cubicTo(7, 26, 25, 26, 25, 14);
    p.drawPath(cup);
    p.drawLine(QPointF(16, 23), QPointF(16, 28));
    p.drawLine(QPointF(11, 28.5), QPointF(21, 28.5));
}

QPixmap render(const QString& name, int size, const QColor& ink)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    if (name == QLatin1String("mic") || name == QLatin1String("mic.fill")) {
        drawMic(p, ink, name == QLatin1String("mic.fill"));
    } else if (name == QLatin1String("mic.slash")) {
        drawMic(p, ink, false);
        p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 4), QPointF(27, 28));
    } else if (name == QLatin1String("waveform")) {
        p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
        const double heights[] = {6, 14, 22, 12, 18, 8};
        for (int i = 0; i < 6; ++i) {
            const double x = 4 + i * 4.8;
            p.drawLine(QPointF(x, 16 - heights[i] / 2), QPointF(x, 16 + heights[i] / 2));
        }
    } else { // hourglass, and anything unknown
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(8, 4), QPointF(24, 4));
        p.drawLine(QPointF(8, 28), QPointF(24, 28));
        QPainterPath glass;
        glass.moveTo(10, 4);
        glass.cubicTo(10, 12, 15, 14, 16, 16);
        glass.cubicTo(17, 18, 22, 20, 22, 28);
        glass.moveTo(22, 4);
        glass.cubicTo(22, 12, 17, 14, 16, 16);
        glass.cubicTo(15, 18, 10, 20, 10, 28);
        p.drawPath(glass);
    }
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
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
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
