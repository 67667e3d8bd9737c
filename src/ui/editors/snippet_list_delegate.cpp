// SPDX-License-Identifier: MIT
#include "ui/editors/snippet_list_delegate.h"

#include <algorithm>

#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QTableView>

#include "app/editors/snippet_editor_table.h"
#include "ui/editors/growing_text_field.h"

namespace veskaro {

namespace {

// Above and below the fields of a row.
constexpr int kPadding = 2;
// The cell editor sits in a row that fits its text closely.
constexpr qreal kEditorMargin = 2;

GrowingTextField* textField(QWidget* parent)
{
    auto* field = new GrowingTextField(SnippetListDelegate::kMinLines, SnippetListDelegate::kMaxLines, parent);
    field->document()->setDocumentMargin(kEditorMargin);
    return field;
}

} // namespace

SnippetListDelegate::SnippetListDelegate(QTableView* list)
    : QStyledItemDelegate(list), m_list(list), m_measure(textField(nullptr))
{
    // Every row of one line as tall as a line of Japanese in its field, the
    // tallest a line of ordinary text gets.
    m_measure->setFont(list->font());
    m_measure->ensurePolished();
    QHeaderView* rows = list->verticalHeader();
    rows->setDefaultSectionSize(
        std::max(rows->defaultSectionSize(), m_measure->heightFor(QStringLiteral("あ"), 1000) + 2 * kPadding));
}

SnippetListDelegate::~SnippetListDelegate() = default;

QWidget* SnippetListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    if (index.column() != SnippetEditorTable::Content) {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setPlaceholderText(QStringLiteral("合言葉（例: マイアドレス）"));
        return editor;
    }
    GrowingTextField* field = textField(parent);
    field->setPlaceholderText(QStringLiteral("挿入する定型文（改行は Alt＋Enter）"));
    auto* self = const_cast<SnippetListDelegate*>(this);
    // Every change reaches the row at once, as the form's typing does: the
    // row grows with its lines, and the autosave counts from the last key.
    connect(field, &QPlainTextEdit::textChanged, self, [self, field] { Q_EMIT self->commitData(field); });
    connect(field, &GrowingTextField::returnPressed, self, [self, field] {
        Q_EMIT self->commitData(field);
        Q_EMIT self->closeEditor(field);
    });
    return field;
}

void SnippetListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* field = qobject_cast<GrowingTextField*>(editor);
    if (!field) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // The row refreshes after each change the field itself wrote: setting
    // the same text again would put the cursor back at the end.
    const QString text = index.data(Qt::EditRole).toString();
    if (field->toPlainText() == text)
        return;
    // Not a change of the user's: nothing to write back.
    const QSignalBlocker quiet(field);
    field->setPlainText(text);
    field->moveCursor(QTextCursor::End);
}

void SnippetListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* field = qobject_cast<GrowingTextField*>(editor))
        model->setData(index, field->toPlainText(), Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

void SnippetListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    QRect rect = option.rect.adjusted(0, kPadding, 0, -kPadding);
    // The trigger's field keeps one line's height at the top of a tall row.
    if (index.column() != SnippetEditorTable::Content)
        rect.setHeight(std::min(rect.height(), rowHeightFor(QString(), rect.width()) - 2 * kPadding));
    editor->setGeometry(rect);
}

QSize SnippetListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() != SnippetEditorTable::Content)
        return {natural.width(), std::min(natural.height(), m_list->verticalHeader()->defaultSectionSize())};
    if (m_measure->font() != option.font)
        m_measure->setFont(option.font);
    return {natural.width(),
            rowHeightFor(index.data(Qt::EditRole).toString(), m_list->columnWidth(SnippetEditorTable::Content))};
}

// The cells beside the text keep their place at the top of a tall row, where
// their fields are; the flash of a row just added still covers all of it.
void SnippetListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QBrush>())
        painter->fillRect(option.rect, qvariant_cast<QBrush>(background));
    QStyleOptionViewItem cell(option);
    if (index.column() == SnippetEditorTable::Content) {
        // The text's first line where the field shows it when the edit begins.
        m_measure->ensurePolished();
        cell.rect.setTop(option.rect.top() + kPadding + m_measure->frameWidth() + int(kEditorMargin));
    } else {
        cell.rect.setHeight(std::min(cell.rect.height(), m_list->verticalHeader()->defaultSectionSize()));
    }
    QStyledItemDelegate::paint(painter, cell, index);
}

void SnippetListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->backgroundBrush = QBrush(); // painted over the whole row by paint()
    if (index.column() == SnippetEditorTable::Content)
        option->displayAlignment = Qt::AlignLeft | Qt::AlignTop;
}

int SnippetListDelegate::rowHeightFor(const QString& text, int columnWidth) const
{
    m_measure->ensurePolished();
    return std::max(m_list->verticalHeader()->defaultSectionSize(),
                    m_measure->heightFor(text, columnWidth) + 2 * kPadding);
}

} // namespace veskaro
