// SPDX-License-Identifier: MIT
// The dictionary window's two lists as item models over DictionaryEditorModel:
// rows in the model's display order, each cell bound to one field of its
// row, so an edit in the list is an edit of the model (and schedules its save).
#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QUuid>

#include "app/editors/dictionary_editor_model.h"

namespace veskaro {

// Rows by id in display order, and the one row being flashed.
class EditorTable : public QAbstractTableModel {
    Q_OBJECT
public:
    // `displayedIds`: the editor model's rows in its display order, taken now
    // and at every refresh.
    EditorTable(int columns, std::function<QList<QUuid>()> displayedIds, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Takes the editor model's current display order.
    void refresh();
    [[nodiscard]] QUuid idAt(int row) const { return row >= 0 && row < m_ids.size() ? m_ids[row] : QUuid(); }
    [[nodiscard]] int rowOf(const QUuid& id) const { return int(m_ids.indexOf(id)); }
    void setHighlighted(const QUuid& id);
    [[nodiscard]] const QUuid& highlighted() const { return m_highlighted; }

protected:
    // Refreshes whenever one of the editor model's `changes` is signalled.
    template <typename Model, typename... Changes>
    void refreshOn(const Model& model, Changes... changes)
    {
        (connect(&model, changes, this, &EditorTable::refresh), ...);
    }
    // The flash of a new row, for Qt::BackgroundRole.
    [[nodiscard]] QVariant highlightBackground(const QUuid& id) const;

private:
    const int m_columns;
    std::function<QList<QUuid>()> m_displayedIds;
    QList<QUuid> m_ids;
    QUuid m_highlighted;
};

class DictionaryRulesTable final : public EditorTable {
    Q_OBJECT
public:
    enum Column { Pattern, Arrow, Replacement, Regex, Group, Warning, Enabled, Delete, ColumnCount };

    explicit DictionaryRulesTable(DictionaryEditorModel& model, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    DictionaryEditorModel& m_model;
};

class DictionaryWordsTable final : public EditorTable {
    Q_OBJECT
public:
    enum Column { Word, Reading, Delete, ColumnCount };
    // The reading column's and the reading field's tooltip. The hints and
    // their readings steer every on-device recognition, whatever the settings.
    static inline const QString kReadingTooltip = QStringLiteral(
        "その語の読み（かな）。オンデバイスの聞き取りの手がかりにいつも使われます（クラウド認識では使わず、置換や整形にも使いません）。");

    explicit DictionaryWordsTable(DictionaryEditorModel& model, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    DictionaryEditorModel& m_model;
};

} // namespace veskaro
