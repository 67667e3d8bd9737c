// SPDX-License-Identifier: MIT
#include "ui/common/bring_to_front.h"
#include "ui/common/dialog_placement.h"
#include "ui/sync/feedback_dialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace veskaro {

// Runs the feedback command's questions and notices as blocking message boxes over the parent
// window, ask turning the pressed button into its index in the caller's list.
int FeedbackDialogs::ask(const QString& title, const QString& text, const QStringList& buttons, int escapeButton)
{
    bringToFront(m_parent);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Veskaro"), title, QMessageBox::NoButton, m_parent);
    box.setInformativeText(text);
    QList<QPushButton*> added;
    for (const QString& label : buttons)
        added << box.addButton(label, QMessageBox::ActionRole);
    if (!added.isEmpty())
        box.setDefaultButton(added.first());
    if (escapeButton >= 0 && escapeButton < added.size())
        box.setEscapeButton(added[escapeButton]);
    DialogPlacement::centre(box);
    box.exec();
    // With three buttons and escapeButton 2, Esc counts as a click on the third and returns 2. An
    // empty list makes Qt show its own OK, which is not in `added` and gives -1.
    return int(added.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

void FeedbackDialogs::alert(const QString& title, const QString& text)
{
    bringToFront(m_parent);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Veskaro"), title, QMessageBox::Ok, m_parent);
    box.setInformativeText(text);
    DialogPlacement::centre(box);
    box.exec();
}

} // namespace veskaro
