// SPDX-License-Identifier: MIT
// Floating panels with rounded shapes over a see-through window. Without a
// compositing manager the see-through parts are drawn black (a black box
// around the recording panel, black corners on the palette): there the
// window takes the shape of what it draws instead.
#pragma once

#include <functional>

#include <QRectF>
#include <QRegion>

class QWidget;

namespace veskaro::WindowShape {

// Asks whether the desktop composites windows: the program passes the X
// display's compositing manager check to each panel, a test its own answer.
using CompositingProbe = std::function<bool()>;
// The probe's answer; without a probe: true.
[[nodiscard]] bool compositing(const CompositingProbe& probe);

// The pixels of a rounded rectangle (its outline included), for a window mask.
[[nodiscard]] QRegion roundedRegion(const QRectF& rect, double radius);

// Shapes the window to `shape` when nothing composites, and clears any
// shape when something does.
void apply(QWidget& window, const QRegion& shape, bool compositing);

} // namespace veskaro::WindowShape
