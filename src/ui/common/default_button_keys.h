// SPDX-License-Identifier: MIT
// Return (and Enter) for the buttons of a window that is a plain widget. Qt
// gives Return to a button only inside a dialog; in any other window the
// default button is merely drawn as the default, and a focused button lets
// the key pass. Here the key press that no child took for its own comes back
// to the right button: a focused push or tool button is pressed itself, as a
// dialog's would be; otherwise the default button is pressed (also from a
// line edit, a check box, a list or the window itself). A child that uses
// Return for its own (a multi-line editor) keeps it.
#pragma once

class QPushButton;
class QWidget;

namespace veskaro::DefaultButtonKeys {

// From now on, for as long as both live, Return in `window` presses the
// focused push or tool button, or else `button` while the button is on show
// and enabled.
void install(QWidget& window, QPushButton& button);

} // namespace veskaro::DefaultButtonKeys
