// SPDX-License-Identifier: MIT
#include "ui/panel_symbols.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

namespace veskaro {

namespace {

// Every symbol is drawn on a 32 × 32 grid.
void drawMic(QPainter& p, const QColor& ink, bool filled)
{
    // The pen is set here and not by the caller; mic, mic.fill and mic.slash all share this
    // outline.
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Only the capsule body takes the fill. The brush is cleared again before the cup, because Qt
    // closes and fills an open path when a brush is set, which would turn the cup into a solid
    // bowl.
    p.setBrush(filled ? QBrush(ink) : Qt::NoBrush);
    p.drawRoundedRect(QRectF(11, 3, 10, 16), 5, 5);
    p.setBrush(Qt::NoBrush);
    QPainterPath cup;
    cup.moveTo(7, 14);
    // With both control points at y = 26 the curve's lowest point is (14 + 3·26 + 3·26 + 14) / 8 =
    // 23, which is where the stem below starts.
    cup.cubicTo(7, 26, 25, 26, 25, 14);
    p.drawPath(cup);
    p.drawLine(QPointF(16, 23), QPointF(16, 28));
    p.drawLine(QPointF(11, 28.5), QPointF(21, 28.5));
}

// Draws in grid units with the painter already scaled. Each branch sets the pen and brush it needs
// and leaves them changed, so the caller has to save and restore the painter.
void drawSymbol(QPainter& p, const QString& name, const QColor& ink)
{
    const auto is = [&name](const char* n) { return name == QLatin1String(n); };
    const QPen line(ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (is("mic") || is("mic.fill")) {
        drawMic(p, ink, is("mic.fill"));
    } else if (is("mic.slash")) {
        drawMic(p, ink, false);
        p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 4), QPointF(27, 28));
    } else if (is("waveform")) {
        p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
        // Bar lengths, each centred on y = 16. The tallest, 22, runs from 5 to 27, and the six
        // bars stand at x = 4 to 28, so the round caps stay inside the grid.
        const double heights[] = {6, 14, 22, 12, 18, 8};
        for (int i = 0; i < 6; ++i) {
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
        // The mark is cut out as a hole, so the background shows through and one ink is enough.
        // The pen also strokes the hole's edge, one unit to each side: the 3-wide bar of the mark
        // ends up about 1 wide.
        p.drawPath(triangle.subtracted(mark));
    } else if (is("checkmark.circle.fill")) {
        QPainterPath circle;
        circle.addEllipse(QPointF(16, 16), 14, 14);
        QPainterPath check;
        check.moveTo(9, 16.5);
        check.lineTo(14, 21.5);
        check.lineTo(23, 11);
        // Path subtraction works on areas, and the tick is an open line. The stroker turns it into
        // a 3.2-wide outline first; subtracting the bare line would cut out the triangle it spans
        // instead.
        QPainterPathStroker stroker;
        stroker.setWidth(3.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(circle.subtracted(stroker.createStroke(check)));
    } else if (is("lock.fill")) {
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // this is the upper half. It ends at y = 11, the middle of its box, where the two straight
        // legs take over down to the body's top at 14.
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
        // The four shapes overlap, and a path's default odd-even fill would leave holes where two
        // of them cover the same spot. Simplifying merges them into one outline.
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
        // As with the tick above, the flap's line is widened to an area and cut out of the body.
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
        // United, not just added to the same path, so the part of the tail inside the bubble
        // doesn't become a hole.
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
        p.setBrush(ink);
        // Drawn after the board and filled, so it covers the middle of the board's top edge.
        p.drawRoundedRect(QRectF(11, 2.5, 10, 5), 2, 2);
        for (double y : {14.0, 19.5, 25.0}) {
            // The pen adds 1.2 around the 0.8 radius, so the bullet shows as a dot of radius 2.
            p.drawEllipse(QPointF(10.5, y), 0.8, 0.8);
            p.drawLine(QPointF(14, y), QPointF(22, y));
        }
    } else if (is("checklist")) {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        // Two ticked rows; the tick at y = 20 goes (3, 20), (6, 23), (11, 17). The last line,
        // below the loop, has no tick.
        for (double y : {8.0, 20.0}) {
            p.drawLine(QPointF(3, y), QPointF(6, y + 3));
            p.drawLine(QPointF(6, y + 3), QPointF(11, y - 3));
            p.drawLine(QPointF(15, y), QPointF(29, y));
        }
        p.drawLine(QPointF(15, 27), QPointF(29, 27));
    } else if (is("sparkles")) {
        // Four points at distance r from the centre, joined by curves whose control point is the
        // centre itself; that pulls the sides inwards and leaves sharp tips.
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
    } else { // hourglass, and anything unknown
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(8, 4), QPointF(24, 4));
        p.drawLine(QPointF(8, 28), QPointF(24, 28));
        QPainterPath glass;
        // Two S-curves that cross at (16, 16): one from top left to bottom right, the other its
        // mirror image.
        glass.moveTo(10, 4);
        glass.cubicTo(10, 12, 15, 14, 16, 16);
        glass.cubicTo(17, 18, 22, 20, 22, 28);
        glass.moveTo(22, 4);
        glass.cubicTo(22, 12, 17, 14, 16, 16);
        glass.cubicTo(15, 18, 10, 20, 10, 28);
        p.drawPath(glass);
    }
}

} // namespace

// Fits the 32-unit grid into the largest square centred in the box, so a symbol is never
// stretched. Line widths scale along with the shapes. The painter comes back as it was, whatever
// the symbol's branch set.
void drawPanelSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& ink)
{
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The move comes before the scaling, so its offset is in the caller's units. For a 17 × 15 box
    // the side is 15 and the grid starts 1 unit in from the left.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 32.0, side / 32.0);
    drawSymbol(painter, name, ink);
    painter.restore();
}

} // namespace veskaro
