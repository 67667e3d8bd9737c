// SPDX-License-Identifier: MIT
// The snippet list's cells: the text is edited in a field of several lines
// (Alt+Enter breaks the line, Enter ends the edit) that writes each change
// through at once, and each row is as tall as its text, from one line to
// twelve, so an address or a signature shows whole; the trigger keeps its
// one-line field at the top of its row.
#pragma once

#include <memory>

#include <QStyledItemDelegate>

class QTableView;

namespace veskaro {

class GrowingTextField;

class SnippetListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMinLines = 1;
    static constexpr int kMaxLines = 12;

    explicit SnippetListDelegate(QTableView* list);
    ~SnippetListDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    // The height of a row whose text field shows `text` (at least one list row).
    [[nodiscard]] int rowHeightFor(const QString& text, int columnWidth) const;

    QTableView* m_list;
    // Measures row heights with an editor's own font, frame and margins.
    std::unique_ptr<GrowingTextField> m_measure;
};

} // namespace veskaro
