// SPDX-License-Identifier: MIT
#include "ui/common/window_shape.h"

#include <QPainterPath>
#include <QPolygon>
#include <QWidget>

namespace veskaro::WindowShape {

bool compositing(const CompositingProbe& probe)
{
    return probe ? probe() : true;
}

QRegion roundedRegion(const QRectF& rect, double radius)
{
    // The outline's pen reaches half a pixel out: one pixel more all round.
    QPainterPath path;
    const QRectF outer = rect.adjusted(-1, -1, 1, 1);
    path.addRoundedRect(outer, radius + 1, radius + 1);
    return QRegion(path.toFillPolygon().toPolygon());
}

void apply(QWidget& window, const QRegion& shape, bool compositing)
{
    if (compositing) {
        if (!window.mask().isEmpty())
            window.clearMask();
        return;
    }
    if (window.mask() != shape)
        window.setMask(shape);
}

} // namespace veskaro::WindowShape
