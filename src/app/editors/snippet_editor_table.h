// SPDX-License-Identifier: MIT
// The snippet window's list as an item model over SnippetEditorModel: rows in
// the model's display order, the trigger and the text editable in place, so
// an edit in the list is an edit of the model (and schedules its save).
#pragma once

#include "app/editors/dictionary_editor_tables.h"
#include "app/editors/snippet_editor_model.h"

namespace veskaro {

class SnippetEditorTable final : public EditorTable {
    Q_OBJECT
public:
    enum Column { Trigger, Arrow, Content, Delete, ColumnCount };

    explicit SnippetEditorTable(SnippetEditorModel& model, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    SnippetEditorModel& m_model;
};

} // namespace veskaro
