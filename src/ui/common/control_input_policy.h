// SPDX-License-Identifier: MIT
// How the controls of every window take the mouse wheel and Esc: one filter
// on the application, installed once by the composition root, so no window
// or page has to remember it.
//   - A combo box, spin box or slider changes with the wheel only while it
//     has the keyboard focus (a click or Tab gives it). Otherwise the wheel
//     scrolls the page under it, as the user meant: passing over a setting
//     while scrolling a page never changes it. The wheel no longer gives
//     these controls the focus either.
//   - Esc while a drop-down (a combo box's list, a menu) is open closes that
//     drop-down only; the window under it, whose Esc closes it, stays.
// Left alone: lists and text fields, which scroll themselves with the wheel
// and change nothing by it.
#pragma once

#include <QObject>

namespace veskaro {

class ControlInputPolicy final : public QObject {
public:
    // Installs itself on the application `parent` belongs to (qApp).
    explicit ControlInputPolicy(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace veskaro
