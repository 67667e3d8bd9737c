// SPDX-License-Identifier: MIT
// Keeps what a widget draws in a light or dark variant (the shared text
// colours, symbols drawn in the text colour) in step with the desktop. Qt
// hands a light/dark switch of the desktop to every widget as a new palette,
// but a colour taken from the palette once stays as it was taken: this is
// the one place that applies such colours again, for every window.
#pragma once

#include <functional>

#include "ui/common/veskaro_style.h"

class QWidget;

namespace veskaro::AppearanceFollower {

// Calls `apply` now with the appearance `widget` is drawn under, and again
// whenever that appearance changes, for as long as the widget lives. A
// second call for the same widget replaces the first. The appearance is
// read from the widget's parent (the widget's own palette may hold the
// colours `apply` set), from the widget itself for a window.
void follow(QWidget* widget, std::function<void(Appearance)> apply);
// Stops following `widget`.
void forget(QWidget* widget);
// The appearance `widget` is drawn under, as `follow` reads it.
[[nodiscard]] Appearance appearanceOf(const QWidget* widget);

} // namespace veskaro::AppearanceFollower
