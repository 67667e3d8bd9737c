// SPDX-License-Identifier: MIT
#include "ui/common/panel_symbols.h"

#include <algorithm>
#include <cmath>

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

namespace veskaro {

namespace {

// Every symbol is drawn on a 32 × 32 grid.
void drawMic(QPainter& p, const QColor& ink, bool filled)
{
    // The outline is drawn for both forms, so the filled and the hollow microphone have the same
    // outer size.
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(ink) : Qt::NoBrush);
    p.drawRoundedRect(QRectF(11, 3, 10, 16), 5, 5);
    // Off again before the cup: a brush fills an open path as if it were closed, and the cup would
    // turn solid.
    p.setBrush(Qt::NoBrush);
    QPainterPath cup;
    cup.moveTo(7, 14);
    cup.cubicTo(7, 26, 25, 26, 25, 14);
    p.drawPath(cup);
    // The stem starts where the cup is lowest: halfway along the curve y is (14 + 3 × 26 + 3 × 26
    // + 14) / 8 = 23, at x = 16.
    p.drawLine(QPointF(16, 23), QPointF(16, 28));
    p.drawLine(QPointF(11, 28.5), QPointF(21, 28.5));
}

// Compares the name with one literal after another; the last branch has no test, so a name not
// listed ends there. Coordinates run from 0 to 32 with y downwards, and the caller's transform
// scales them together with the pen widths. Branches set the pen and brush they need themselves
// and leave them changed; drawPanelSymbol restores the painter afterwards.
void drawSymbol(QPainter& p, const QString& name, const QColor& ink)
{
    const auto is = [&name](const char* n) { return name == QLatin1String(n); };
    const QPen line(ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (is("mic") || is("mic.fill")) {
        drawMic(p, ink, is("mic.fill"));
    } else if (is("mic.slash")) {
        drawMic(p, ink, false);
        // A heavier pen than the microphone's, so that the stroke stands out where it crosses it.
        p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 4), QPointF(27, 28));
    } else if (is("waveform")) {
        p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
        const double heights[] = {6, 14, 22, 12, 18, 8};
        for (int i = 0; i < 6; ++i) {
            // Six bars at x = 4, 8.8 and so on up to 28, each centred on y = 16. The third, 22
            // high, runs from 5 to 27.
            const double x = 4 + i * 4.8;
            p.drawLine(QPointF(x, 16 - heights[i] / 2), QPointF(x, 16 + heights[i] / 2));
        }
    } else if (is("exclamationmark.triangle.fill")) {
        QPainterPath triangle;
        triangle.moveTo(16, 3);
        triangle.lineTo(30, 28);
        triangle.lineTo(2, 28);
        triangle.closeSubpath();
        QPainterPath mark;
        mark.addRoundedRect(QRectF(14.5, 10, 3, 10), 1.5, 1.5);
        mark.addEllipse(QPointF(16, 24), 1.8, 1.8);
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(ink);
        // The mark is a hole that shows the background. The pen follows the edge of the hole too
        // and takes 1 unit from each side, so the bar, 3 wide in the path, stays open 1 wide; a
        // wider pen would close it.
        p.drawPath(triangle.subtracted(mark));
    } else if (is("checkmark.circle.fill")) {
        QPainterPath circle;
        circle.addEllipse(QPointF(16, 16), 14, 14);
        QPainterPath check;
        check.moveTo(9, 16.5);
        check.lineTo(14, 21.5);
        check.lineTo(23, 11);
        QPainterPathStroker stroker;
        stroker.setWidth(3.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // subtracted works on areas and an open line has none, so the stroker first turns the tick
        // into the outline of a stroke 3.2 wide.
        p.drawPath(circle.subtracted(stroker.createStroke(check)));
    } else if (is("lock.fill")) {
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock, so this is
        // the upper half. The rectangle's middle is at y = 11, where the two straight sides take
        // over and run down to the body at 14.
        p.drawArc(QRectF(9, 3, 14, 16), 0, 180 * 16);
        p.drawLine(QPointF(9, 11), QPointF(9, 14));
        p.drawLine(QPointF(23, 11), QPointF(23, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(5, 14, 22, 16), 3, 3);
    } else if (is("cloud.fill")) {
        QPainterPath cloud;
        cloud.addEllipse(QPointF(11, 19), 7, 7);
        cloud.addEllipse(QPointF(18, 14), 9, 9);
        cloud.addEllipse(QPointF(24, 20), 6, 6);
        cloud.addRoundedRect(QRectF(4, 18, 26, 8), 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // A path fills by the odd-even rule unless told otherwise, so places covered by two of the
        // shapes would come out empty. simplified merges them into one outline first.
        p.drawPath(cloud.simplified());
    } else if (is("envelope.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath body;
        body.addRoundedRect(QRectF(3, 7, 26, 19), 3, 3);
        QPainterPath flap;
        flap.moveTo(4, 9);
        flap.lineTo(16, 18);
        flap.lineTo(28, 9);
        QPainterPathStroker stroker;
        stroker.setWidth(2.2);
        // The flap's crease is cut out of the body rather than drawn on it, which keeps the symbol
        // to one ink on any background.
        p.drawPath(body.subtracted(stroker.createStroke(flap)));
    } else if (is("bubble.left.fill")) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 5, 26, 18), 8, 8);
        QPainterPath tail;
        tail.moveTo(7, 20);
        tail.lineTo(5, 29);
        tail.lineTo(14, 22);
        tail.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // united, not addPath: the tail overlaps the bubble, and the overlap would otherwise be
        // left unfilled.
        p.drawPath(bubble.united(tail));
    } else if (is("note.text")) {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(5, 4, 22, 24), 3, 3);
        for (double y : {11.0, 16.0, 21.0})
            p.drawLine(QPointF(10, y), QPointF(22, y));
    } else if (is("list.bullet.clipboard")) {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(5, 5, 22, 25), 3, 3);
        // This brush stays on for the bullets below, which are filled as well as outlined.
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(11, 2.5, 10, 5), 2, 2);
        for (double y : {14.0, 19.5, 25.0}) {
            p.drawEllipse(QPointF(10.5, y), 0.8, 0.8);
            p.drawLine(QPointF(14, y), QPointF(22, y));
        }
    } else if (is("checklist")) {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        for (double y : {8.0, 20.0}) {
            // Each tick is placed from its row's y: for 8 it goes (3, 8), (6, 11), (11, 5). The
            // last row, at 27, has a line but no tick.
            p.drawLine(QPointF(3, y), QPointF(6, y + 3));
            p.drawLine(QPointF(6, y + 3), QPointF(11, y - 3));
            p.drawLine(QPointF(15, y), QPointF(29, y));
        }
        p.drawLine(QPointF(15, 27), QPointF(29, 27));
    } else if (is("sparkles")) {
        // Four points at distance r, joined by curves whose control point is the centre, which
        // pulls the sides inward. For r = 11 the middle of the upper right side lies only 2.75
        // right of and 2.75 above the centre.
        const auto star = [](QPointF c, double r) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - r);
            path.quadTo(c, QPointF(c.x() + r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() + r));
            path.quadTo(c, QPointF(c.x() - r, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() - r));
            return path;
        };
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(star(QPointF(13, 18), 11));
        p.drawPath(star(QPointF(25, 7), 6));
        p.drawPath(star(QPointF(26, 26), 4));
    } else if (is("textformat")) { // a large and a small A
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{QPointF(3, 27), QPointF(11, 5), QPointF(19, 27)});
        p.drawLine(QPointF(6.5, 19), QPointF(15.5, 19));
        p.drawPolyline(QPolygonF{QPointF(19, 27), QPointF(24, 13), QPointF(29, 27)});
        p.drawLine(QPointF(21.5, 22), QPointF(26.5, 22));
    } else if (is("text.word.spacing")) { // two words and the space between
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(2, 9, 10, 8), 2, 2);
        p.drawRoundedRect(QRectF(20, 9, 10, 8), 2, 2);
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{QPointF(12, 21), QPointF(12, 25), QPointF(20, 25), QPointF(20, 21)});
    } else if (is("speedometer")) {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        // From 30 degrees below three o'clock, 240 degrees counterclockwise: the gap of 120
        // degrees is at the bottom. The arc's centre is (16, 18), where the needle and its hub
        // sit.
        p.drawArc(QRectF(3, 5, 26, 26), -30 * 16, 240 * 16);
        p.setPen(QPen(ink, 2.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 18), QPointF(23, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(16, 18), 2.6, 2.6);
    } else if (is("flame.fill")) {
        QPainterPath flame;
        // Clockwise from the tip: down the right side, along the base, up the left side to a
        // smaller tongue at (11, 8), into the notch at (14, 14) and back to the tip.
        flame.moveTo(16, 2);
        flame.cubicTo(19, 9, 27, 13, 26, 21);
        flame.cubicTo(25.5, 27, 21, 30, 16, 30);
        flame.cubicTo(11, 30, 6.5, 27, 6, 21);
        flame.cubicTo(5.5, 15, 10, 12, 11, 8);
        flame.cubicTo(13, 11, 13, 13, 14, 14);
        flame.cubicTo(15.5, 10, 16.5, 6, 16, 2);
        flame.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(flame);
    } else if (is("checkmark.seal.fill")) {
        QPainterPath seal;
        for (int i = 0; i < 24; ++i) {
            const double angle = i * M_PI / 12;
            // The 24 points are 15 degrees apart and alternate between two radii, which makes
            // twelve shallow teeth. The first lies at (30.5, 16).
            const double r = i % 2 == 0 ? 14.5 : 12.5;
            const QPointF at(16 + r * std::cos(angle), 16 + r * std::sin(angle));
            // The first point has to be a moveTo; a lineTo on an empty path would start from (0,
            // 0).
            i == 0 ? seal.moveTo(at) : seal.lineTo(at);
        }
        seal.closeSubpath();
        QPainterPath check;
        check.moveTo(10, 16.5);
        check.lineTo(14.5, 21);
        check.lineTo(22.5, 11.5);
        QPainterPathStroker stroker;
        stroker.setWidth(3);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(seal.subtracted(stroker.createStroke(check)));
    } else if (is("text.badge.plus")) {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        // The third line ends at x = 13 to leave room for the plus, whose bar starts at 17.
        for (double y : {7.0, 13.0, 19.0})
            p.drawLine(QPointF(3, y), QPointF(y < 15 ? 21 : 13, y));
        p.drawLine(QPointF(23, 17), QPointF(23, 29));
        p.drawLine(QPointF(17, 23), QPointF(29, 23));
    } else if (is("gearshape")) {
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            QPainterPath tooth;
            tooth.addRoundedRect(QRectF(13.5, 1.5, 5, 8), 1.5, 1.5);
            // The calls take effect on a point in reverse order: the grid's centre moves to the
            // origin, the tooth turns, and the centre moves back. The tooth is drawn at the top,
            // so i = 2 puts it at the right, its outer edge at x = 30.5.
            gear.addPath(QTransform().translate(16, 16).rotate(i * 45).translate(-16, -16).map(tooth));
        }
        gear.addEllipse(QPointF(16, 16), 10.5, 10.5);
        QPainterPath hole;
        hole.addEllipse(QPointF(16, 16), 4.5, 4.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The teeth reach 4 units into the disc. Merged first, the overlaps stay filled; only then
        // is the hub cut out.
        p.drawPath(gear.simplified().subtracted(hole));
    } else if (is("wand.and.stars")) {
        p.setPen(QPen(ink, 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 28), QPointF(19, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The same curve as in "sparkles", but drawn at once, so the pen and brush for the stars
        // must be set before the first call.
        const auto star = [&p](QPointF c, double r) {
            QPainterPath s;
            s.moveTo(c.x(), c.y() - r);
            s.quadTo(c, QPointF(c.x() + r, c.y()));
            s.quadTo(c, QPointF(c.x(), c.y() + r));
            s.quadTo(c, QPointF(c.x() - r, c.y()));
            s.quadTo(c, QPointF(c.x(), c.y() - r));
            p.drawPath(s);
        };
        star(QPointF(23, 8), 6);
        star(QPointF(12, 6), 3.5);
        star(QPointF(27, 20), 3.5);
    } else if (is("slider.horizontal.3")) {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        const double knobs[] = {20, 10, 16};
        for (int i = 0; i < 3; ++i) {
            // Rows at y = 7, 16 and 25; the second has its knob at (10, 16).
            const double y = 7 + i * 9;
            p.drawLine(QPointF(3, y), QPointF(29, y));
            p.setBrush(ink);
            p.drawEllipse(QPointF(knobs[i], y), 3, 3);
            p.setBrush(Qt::NoBrush);
        }
    } else if (is("keyboard")) {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2, 7, 28, 19), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Keys 2.6 wide at steps of 4.5: columns start at x = 6 to 24, rows at y = 11 and 15.5,
        // which leaves the space bar its place at 20.5.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 5; ++col)
                p.drawRect(QRectF(6 + col * 4.5, 11 + row * 4.5, 2.6, 2.6));
        p.drawRoundedRect(QRectF(10, 20.5, 12, 2.6), 1, 1);
    } else if (is("hand.raised.fill")) { // privacy: a shield
        QPainterPath shield;
        shield.moveTo(16, 2);
        shield.lineTo(28, 7);
        shield.cubicTo(28, 19, 23, 26, 16, 30);
        shield.cubicTo(9, 26, 4, 19, 4, 7);
        shield.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(shield);
    } else { // hourglass, and anything unknown
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(8, 4), QPointF(24, 4));
        p.drawLine(QPointF(8, 28), QPointF(24, 28));
        QPainterPath glass;
        glass.moveTo(10, 4);
        glass.cubicTo(10, 12, 15, 14, 16, 16);
        glass.cubicTo(17, 18, 22, 20, 22, 28);
        // A second, separate strand, the mirror image of the first; both pass through the neck at
        // (16, 16).
        glass.moveTo(22, 4);
        glass.cubicTo(22, 12, 17, 14, 16, 16);
        glass.cubicTo(15, 18, 10, 20, 10, 28);
        p.drawPath(glass);
    }
}

} // namespace

// Maps the 32-unit grid onto the box, keeping its proportions. A box of 40 × 20 at the origin
// gives side 20, a shift of (10, 0) and a scale of 0.625. save and restore give the caller back
// its pen, brush, transform and render hints.
void drawPanelSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& ink)
{
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved before scaling, so the shift counts in the caller's units and not in grid units.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 32.0, side / 32.0);
    drawSymbol(painter, name, ink);
    painter.restore();
}

QIcon panelSymbolIcon(const QString& name, const QColor& ink)
{
    QIcon icon;
    // Each size is drawn from the shapes rather than scaled from another pixmap, so edges are
    // smoothed for that very size. A pen of 2.4 units is 1.2 pixels wide at 16.
    for (int side : {16, 22, 24, 32, 48}) {
        QPixmap pm(side, side);
        // A new pixmap's contents are undefined until it is filled.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        drawPanelSymbol(p, name, QRectF(0, 0, side, side), ink);
        // The painter has to let go of the pixmap before the icon takes it.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace veskaro
