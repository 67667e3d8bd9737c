// SPDX-License-Identifier: MIT
#include "ui/common/alert_dialog.h"

#include <QMessageBox>

#include "ui/common/dialog_placement.h"

namespace veskaro::AlertDialog {

// Builds the box on the heap and places it before showing it. show() starts no nested event loop,
// so the caller continues at once; the returned pointer dangles after the box closes unless held
// in a QPointer.
QMessageBox* show(const QString& message, const QString& informativeText, QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Veskaro"), message, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setInformativeText(informativeText);
    box->setDefaultButton(QMessageBox::Ok);
    DialogPlacement::centre(*box);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

} // namespace veskaro::AlertDialog
