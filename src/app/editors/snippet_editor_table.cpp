// SPDX-License-Identifier: MIT
#include "app/editors/snippet_editor_table.h"

namespace veskaro {

// The base class is built before m_model, so the lambda captures the constructor's parameter and
// not the member. The model is held by reference and must outlive the table.
SnippetEditorTable::SnippetEditorTable(SnippetEditorModel& model, QObject* parent)
    : EditorTable(ColumnCount, [&model] { return model.displayedIds(); }, parent), m_model(model)
{
    refreshOn(m_model, &SnippetEditorModel::snippetsChanged, &SnippetEditorModel::displayOrderChanged,
              &SnippetEditorModel::reloaded);
}

QVariant SnippetEditorTable::data(const QModelIndex& index, int role) const
{
    // The row number is turned into an id and looked up afresh on each call. A row that has gone
    // gives null and an empty answer.
    const SnippetEditorModel::SnippetRow* row = m_model.snippet(idAt(index.row()));
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case Trigger:
            return row->trigger;
        case Arrow:
            return QStringLiteral("→");
        case Content:
            return row->content;
        case Delete:
            return QStringLiteral("🗑");
        default:
            return {};
        }
    case Qt::ToolTipRole:
        return index.column() == Delete ? QVariant(QStringLiteral("この行を削除")) : QVariant();
    case Qt::BackgroundRole:
        return highlightBackground(row->id);
    default:
        return {};
    }
}

bool SnippetEditorTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const SnippetEditorModel::SnippetRow* current = m_model.snippet(idAt(index.row()));
    if (!current || role != Qt::EditRole)
        return false;
    // A copy, because updateSnippet() replaces the list that current points into. It also carries
    // over the id, comment and date, which this table does not edit.
    SnippetEditorModel::SnippetRow row = *current;
    if (index.column() == Trigger)
        row.trigger = value.toString();
    else if (index.column() == Content)
        row.content = value.toString();
    else
        return false;
    // Retyping the same text still returns true, but the model sees an equal list and schedules no
    // save.
    m_model.updateSnippet(row);
    return true;
}

// The editable columns here must match the ones setData() accepts.
Qt::ItemFlags SnippetEditorTable::flags(const QModelIndex& index) const
{
    if (index.column() == Trigger || index.column() == Content)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

} // namespace veskaro
