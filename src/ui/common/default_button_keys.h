// SPDX-License-Identifier: MIT
// Return (and Enter) for the default button of a window that is a plain
// widget. Qt gives a default button its key only inside a dialog; in any
// other window the button is merely drawn as the default. Here the key press
// that no child took for its own (a line edit, a check box, the window
// itself) presses the button, as a dialog would; a child that uses Return (a
// multi-line editor, a focused button that answers it) keeps it.
#pragma once

class QPushButton;
class QWidget;

namespace veskaro::DefaultButtonKeys {

// From now on, for as long as both live, Return in `window` presses `button`
// while the button is on show and enabled.
void install(QWidget& window, QPushButton& button);

} // namespace veskaro::DefaultButtonKeys
