// SPDX-License-Identifier: MIT
#include "ui/status_symbol_icon.h"

#include "ui/panel_symbols.h"

#include <QPainter>
#include <QPixmap>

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

} // namespace

QIcon statusSymbolIcon(const QString& symbolName)
{
    QIcon icon;
    // Tray hosts draw on light and dark panels alike; a mid-dark ink with a
    // light halo stays legible on both.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap halo = render(symbolName, size, QColor(255, 255, 255, 200));
        QPixmap ink = render(symbolName, size, QColor(40, 40, 40));
        QPixmap out(size, size);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.drawPixmap(1, 1, halo);
        p.drawPixmap(0, 0, ink);
        p.end();
        icon.addPixmap(out);
    }
    return icon;
}

} // namespace veskaro
