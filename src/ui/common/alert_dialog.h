// SPDX-License-Identifier: MIT
// The controller's alerts (the update check's answer with the recording panel
// off, a login item the desktop refused or must still approve) as a modal
// message box: the message, its informative text, one OK button. It blocks
// every window of the program until it is answered, but not the caller: the
// request may come from inside a checkbox's own signal, whose window the user
// could close while a nested event loop ran.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace veskaro::AlertDialog {

// Shows the alert in front, centred on `parent` (the window the user is in,
// when there is one); it deletes itself once answered.
QMessageBox* show(const QString& message, const QString& informativeText, QWidget* parent = nullptr);

} // namespace veskaro::AlertDialog
