// SPDX-License-Identifier: MIT
#include "ui/editor_frame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include "app/editor_autosave.h"
#include "ui/veskaro_style.h"
#include "ui/window_text.h"

namespace veskaro::EditorFrame {

// Builds the plain sunken line and the footer row for the editors. The footer's label is tied to
// the autosave by a signal and needs no further calls from the editor.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

Footer footer(QWidget* parent, const EditorAutosave& autosave, const QList<QWidget*>& buttons)
{
    auto* widget = new QWidget(parent);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(10, 10, 10, 10);
    QLabel* status = WindowText::secondary(QString(), widget);
    // The stretch gives the label all spare width, which pushes the buttons to the far edge.
    row->addWidget(status, 1);
    for (QWidget* button : buttons)
        row->addWidget(button);
    const auto show = [status, &autosave] {
        status->setText(autosave.statusText());
        if (autosave.failure())
            WindowText::setColour(status, VeskaroColor::errorText(status->palette()));
        else
            WindowText::setSecondaryColour(status);
    };
    // The label is the context, so the connection ends with it; the autosave is held by reference.
    QObject::connect(&autosave, &EditorAutosave::stateChanged, status, show);
    // Shows the present state, without waiting for the first change.
    show();
    return {widget, status};
}

} // namespace veskaro::EditorFrame
