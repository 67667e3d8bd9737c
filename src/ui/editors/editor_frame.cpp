// SPDX-License-Identifier: MIT
#include "ui/editors/editor_frame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "app/editors/dictionary_editor_tables.h"
#include "app/editors/editor_autosave.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro::EditorFrame {

// Builds the widgets the content editors share and keeps their changing parts up to date: the
// footer's save state, the note about the file and the highlight of an added row. The functions
// hold no state of their own; widgets belong to the parent passed in, while the autosave, table,
// clock and scheduled call stay with the caller and are used by reference after the function
// returns.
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
    row->addWidget(status, 1);
    for (QWidget* button : buttons)
        row->addWidget(button);
    const auto show = [status, &autosave] {
        status->setText(autosave.statusText());
        // The colour is set on both branches, so the error colour goes away again once a later
        // save succeeds.
        if (autosave.failure())
            WindowText::setColour(status, TextColour::Error);
        else
            WindowText::setSecondaryColour(status);
    };
    // The label is the context object, so the connection ends with whichever of label and autosave
    // is destroyed first, and the captured pointer and reference are not used after that.
    QObject::connect(&autosave, &EditorAutosave::stateChanged, status, show);
    show();
    return {widget, status};
}

QLabel* fileNote(QWidget* parent)
{
    QLabel* label = WindowText::secondary(QString(), parent, /*wrap=*/true);
    label->setContentsMargins(10, 6, 10, 0);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

void showFileNote(QLabel* label, const std::optional<QString>& note, bool warning)
{
    label->setText(note.value_or(QString()));
    if (warning)
        WindowText::setColour(label, TextColour::Error);
    else
        WindowText::setSecondaryColour(label);
    label->setVisible(note.has_value());
    if (!note)
        return;
    // The windows keep a fixed smallest size below what their layout needs
    // with the note in it; grown to fit, the note never overlaps the fields.
    QWidget* window = label->window();
    if (QLayout* layout = window->layout()) {
        // Showing the label only marks the layout as outdated; activating it makes the sizes read
        // below include the note.
        layout->activate();
        // A wrapped note gets taller as the window gets narrower, so the height is asked for at
        // the present width. A window 400 high that needs 430 grows to 430; one already tall
        // enough is left alone, and hiding the note does not shrink it.
        const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
                                                       : layout->totalMinimumSize().height();
        if (window->height() < needed)
            window->resize(window->width(), needed);
    }
}

QTableView* list(QAbstractItemModel* table, QWidget* parent)
{
    auto* view = new QTableView(parent);
    // The view does not take ownership of the model, so the caller keeps it alive.
    view->setModel(table);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    view->verticalHeader()->setDefaultSectionSize(30);
    return view;
}

QPushButton* addButton(const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QStringLiteral("追加"), parent);
    button->setToolTip(tooltip);
    button->setEnabled(false);
    return button;
}

void revealAndHighlight(QTableView* list, EditorTable& table, const QUuid& id, Clock& clock,
                        std::unique_ptr<ScheduledCall>& highlightEnd, QAbstractItemView::ScrollHint hint)
{
    // Runs on the next pass of the event loop and is dropped if the list is gone by then. The
    // table, the clock and `highlightEnd` are captured by reference and must still exist. The row
    // is looked up only at that point, so one removed in the meantime is skipped.
    QTimer::singleShot(0, list, [list, &table, id, &clock, &highlightEnd, hint] {
        const int row = table.rowOf(id);
        if (row < 0)
            return;
        list->scrollTo(table.index(row, 0), hint);
        table.setHighlighted(id);
        highlightEnd = clock.schedule(kHighlightDuration, [&table, id] {
            // If row B was revealed while A was still lit, the highlighted id is B's, and A's end
            // must not clear it.
            if (table.highlighted() == id)
                table.setHighlighted({});
        });
    });
}

} // namespace veskaro::EditorFrame
