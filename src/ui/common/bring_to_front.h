// SPDX-License-Identifier: MIT
// Before a panel or an alert of a command: the window it belongs to comes to the front.
#pragma once

#include <QWidget>

namespace veskaro {

inline void bringToFront(QWidget* window)
{
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

} // namespace veskaro
