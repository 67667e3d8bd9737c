// SPDX-License-Identifier: MIT
// The parts the content editors (dictionary, snippets, custom modes) share:
// the divider between header, list and footer, the footer whose status
// follows the autosave by itself — secondary while all is well, in the error
// colour after a failed save — and the list of rows edited in place with its
// add button and the flash of a row just added.
#pragma once

#include <memory>
#include <optional>

#include <QAbstractItemView>
#include <QList>
#include <QString>

#include "core/kit/clock.h"

class QAbstractItemModel;
class QFrame;
class QLabel;
class QPushButton;
class QTableView;
class QUuid;
class QWidget;

namespace veskaro {

class EditorAutosave;
class EditorTable;

namespace EditorFrame {

[[nodiscard]] QFrame* divider(QWidget* parent);

struct Footer {
    QWidget* widget = nullptr;
    QLabel* status = nullptr;
};
// A row with 10 of padding all round: the save state at the leading edge,
// then `buttons` at the trailing edge.
[[nodiscard]] Footer footer(QWidget* parent, const EditorAutosave& autosave, const QList<QWidget*>& buttons = {});

// The line about the editor's file above the footer (why the list is empty,
// where a copy of the file was kept): hidden while there is nothing to say,
// in the error colour while the file's entries are off, the path selectable.
[[nodiscard]] QLabel* fileNote(QWidget* parent);
void showFileNote(QLabel* label, const std::optional<QString>& note, bool warning);
// The line, kept saying what the editor's model says of its file.
template <class Model>
[[nodiscard]] QLabel* fileNote(Model& model, QWidget* parent)
{
    QLabel* label = fileNote(parent);
    QObject::connect(&model, &Model::fileNoteChanged, label,
                     [label, &model] { showFileNote(label, model.fileNote(), model.fileNoteIsWarning()); });
    return label;
}

// A list of rows edited in place: no headers, no grid, no selection, every
// cell editable at a click.
[[nodiscard]] QTableView* list(QAbstractItemModel* table, QWidget* parent);
// The form's add button, disabled until the form is filled in.
[[nodiscard]] QPushButton* addButton(const QString& tooltip, QWidget* parent);

// How long a row just added stays highlighted.
inline constexpr Clock::Duration kHighlightDuration{1200};
// Once the list has taken the row just added: scrolls to it and highlights
// it for a moment. A later reveal owns the highlight (and `highlightEnd`), so
// this one's end leaves it alone.
void revealAndHighlight(QTableView* list, EditorTable& table, const QUuid& id, Clock& clock,
                        std::unique_ptr<ScheduledCall>& highlightEnd,
                        QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);

} // namespace EditorFrame
} // namespace veskaro
