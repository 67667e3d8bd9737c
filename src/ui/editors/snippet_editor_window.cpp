// SPDX-License-Identifier: MIT
#include "ui/editors/snippet_editor_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/editors/snippet_editor_model.h"
#include "app/editors/snippet_editor_table.h"
#include "core/kit/text.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"
#include "ui/editors/editor_frame.h"
#include "ui/editors/growing_text_field.h"
#include "ui/editors/snippet_list_delegate.h"

namespace veskaro {

// The constructor builds the window from top to bottom and loads nothing: showEvent does that. The
// model's signals are connected last, once every widget updateList touches exists, and updateList
// then runs once by hand because no signal has come yet.
SnippetEditorWindow::SnippetEditorWindow(Clock& clock, std::unique_ptr<SnippetEditorModel> model, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_model(std::move(model))
{
    setWindowTitle(QStringLiteral("Veskaro 定型文"));
    setFont(VeskaroFont::body());
    setMinimumSize(640, 440);
    resize(680, 440);

    m_table = new SnippetEditorTable(*m_model, this);

    // No margins here, so that the dividers reach the window's edges; the header and the list area
    // bring their own 12 pixels at the sides.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(EditorFrame::divider(this));

    auto* listArea = new QWidget(this);
    auto* listColumn = new QVBoxLayout(listArea);
    listColumn->setContentsMargins(12, 6, 12, 6);
    listColumn->setSpacing(6);
    m_emptyNote = WindowText::secondary(QStringLiteral("まだありません。上の入力欄から追加できます。"), listArea);
    listColumn->addWidget(m_emptyNote);
    m_list = EditorFrame::list(m_table, listArea);
    // The view does not take ownership of a delegate, so the list is passed as its parent. The
    // delegate's constructor also reads the list's font and raises its default row height, so the
    // list has to exist first.
    m_list->setItemDelegate(new SnippetListDelegate(m_list));
    // Rows of up to twelve lines: scrolled by the pixel, not by the row.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto* headerView = m_list->horizontalHeader();
    // The trigger column is as wide as the trigger field of the form, 180 pixels. Content takes
    // whatever the other three columns leave, so its width follows the window's.
    headerView->setSectionResizeMode(SnippetEditorTable::Trigger, QHeaderView::Fixed);
    headerView->resizeSection(SnippetEditorTable::Trigger, 180);
    headerView->setSectionResizeMode(SnippetEditorTable::Arrow, QHeaderView::ResizeToContents);
    headerView->setSectionResizeMode(SnippetEditorTable::Content, QHeaderView::Stretch);
    headerView->setSectionResizeMode(SnippetEditorTable::Delete, QHeaderView::ResizeToContents);
    // Each row as tall as its text: after every change of the rows, and when
    // the text column's width changes how its lines wrap.
    connect(m_table, &QAbstractItemModel::modelReset, this, &SnippetEditorWindow::fitRows);
    connect(m_table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // An empty list of roles means in Qt that anything may have changed. A change of
                // other roles only, such as a background colour, cannot alter a height and is
                // spared the measuring of every row.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole))
                    fitRows();
            });
    // The delegate wraps a row's text at the current width of the Content column, so heights
    // measured before a resize no longer hold.
    connect(headerView, &QHeaderView::sectionResized, this, [this](int section) {
        if (section == SnippetEditorTable::Content)
            fitRows();
    });
    // The row is turned into an id first, because the position on screen depends on the chosen
    // sort order.
    connect(m_list, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == SnippetEditorTable::Delete)
            m_model->removeSnippet(m_table->idAt(index.row()));
    });
    listColumn->addWidget(m_list, 1);
    listColumn->addWidget(WindowText::label(
        QStringLiteral("句読点やひらがな/カタカナの違いは無視されます（例:「マイアドレス」とだけ話すと展開）。"),
        VeskaroFont::body(), listArea));
    column->addWidget(listArea, 1);
    column->addWidget(EditorFrame::divider(this));
    m_fileNote = EditorFrame::fileNote(*m_model, this);
    column->addWidget(m_fileNote);
    column->addWidget(makeFooter());

    connect(m_model.get(), &SnippetEditorModel::snippetsChanged, this, &SnippetEditorWindow::updateList);
    connect(m_model.get(), &SnippetEditorModel::reloaded, this, &SnippetEditorWindow::updateList);
    updateList();
}

// The body runs before the members are destroyed, so m_model is still there to flush.
SnippetEditorWindow::~SnippetEditorWindow()
{
    // Closing without a close event (the program quits) still keeps the edits.
    m_model->flush();
}

QWidget* SnippetEditorWindow::makeHeader()
{
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 10, 12, 10);
    headerColumn->setSpacing(6);
    headerColumn->addWidget(WindowText::label(QStringLiteral("定型文"), VeskaroFont::body(), header));
    headerColumn->addWidget(WindowText::secondary(
        QStringLiteral("発話全体が合言葉と一致したときだけ、定型文をそのまま挿入します（例:「マイアドレス」とだけ話す）。文中では展開されません。句読点やひらがな/カタカナの違いは無視されます。"),
        header, true));

    auto* form = new QHBoxLayout;
    form->setSpacing(8);
    // The text field grows from four lines to twelve; its neighbours stay level with its first
    // line instead of drifting to the middle.
    form->setAlignment(Qt::AlignTop);
    m_trigger = new QLineEdit(header);
    m_trigger->setFixedWidth(180);
    WindowText::setPlaceholder(m_trigger, QStringLiteral("合言葉（例: マイアドレス）"));
    // Twelve is also the delegate's kMaxLines, so a text that fits the form without scrolling has
    // as many lines to show in its list row.
    m_content = new GrowingTextField(4, 12, header);
    m_content->setPlaceholderText(QStringLiteral("挿入する定型文（例: taro.yamada@example.jp）"));
    m_content->setGrowsWithText(true);
    m_add = EditorFrame::addButton(QStringLiteral("合言葉と本文を埋めると追加できます（本文の欄でEnterでも追加）"), header);
    form->addWidget(m_trigger, 0, Qt::AlignTop);
    form->addWidget(WindowText::secondary(QStringLiteral("→"), header), 0, Qt::AlignTop);
    form->addWidget(m_content, 1);
    form->addWidget(m_add, 0, Qt::AlignTop);
    headerColumn->addLayout(form);
    // Alt stands for Option on this keyboard.
    headerColumn->addWidget(WindowText::secondary(
        QStringLiteral("入力のコツ: 合言葉でEnter→本文へ、本文でEnterで追加。追加後もカーソルは合言葉欄に戻るので、Enter連打で次々に登録できます。改行は Alt＋Enter で入れられます。"),
        header, true));

    auto* sortRow = new QHBoxLayout;
    sortRow->setSpacing(8);
    sortRow->addWidget(new QLabel(QStringLiteral("並び順"), header));
    m_sort = new QComboBox(header);
    // The order travels as item data, so the handler below does not depend on the wording or
    // position of the entries.
    m_sort->addItem(QStringLiteral("登録が古い順"), int(EditorSortOrder::OldestFirst));
    m_sort->addItem(QStringLiteral("登録が新しい順"), int(EditorSortOrder::NewestFirst));
    m_sort->addItem(QStringLiteral("五十音順"), int(EditorSortOrder::Kana));
    // Index 1 is NewestFirst. It is set before the signal is connected, so this line does not call
    // setSort on the model.
    m_sort->setCurrentIndex(1);
    m_sort->setToolTip(QStringLiteral("並び替えは表示だけに効きます（保存される順序は登録順のまま変わりません）"));
    m_sort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_kanaNote = WindowText::secondary(QStringLiteral("漢字は読み順にならない場合があります"), header);
    m_kanaNote->hide();
    sortRow->addWidget(m_sort);
    sortRow->addWidget(m_kanaNote);
    sortRow->addStretch();
    headerColumn->addLayout(sortRow);

    // Both fields report every change, including the clear() calls in commitSnippet, so the button
    // goes back to disabled after an add.
    connect(m_trigger, &QLineEdit::textChanged, this, [this] { m_add->setEnabled(snippetFormReady()); });
    connect(m_content, &QPlainTextEdit::textChanged, this, [this] { m_add->setEnabled(snippetFormReady()); });
    connect(m_content, &GrowingTextField::returnPressed, this, &SnippetEditorWindow::commitSnippet);
    // The focus moves on the next turn of the event loop, when the Enter that caused it has been
    // dealt with. With m_content as context, the call is dropped if the field is gone by then.
    connect(m_trigger, &QLineEdit::returnPressed, this,
            [this] { QTimer::singleShot(0, m_content, [this] { m_content->setFocus(); }); });
    connect(m_add, &QPushButton::clicked, this, &SnippetEditorWindow::commitSnippet);
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this] {
        const auto order = EditorSortOrder(m_sort->currentData().toInt());
        m_kanaNote->setVisible(order == EditorSortOrder::Kana);
        m_model->setSort(order);
        // Scrolling waits until setSort has returned and whatever it triggers directly has run; an
        // empty list has nothing to scroll to.
        QTimer::singleShot(0, m_list, [this] {
            if (m_table->rowCount() > 0)
                m_list->scrollToTop();
        });
    });
    return header;
}

QWidget* SnippetEditorWindow::makeFooter()
{
    // The button comes before the footer, which receives it as one of its buttons.
    m_revert = new QPushButton(QStringLiteral("開いた時点に戻す"), this);
    connect(m_revert, &QPushButton::clicked, this, [this] { m_model->revert(); });
    const EditorFrame::Footer footer = EditorFrame::footer(this, m_model->autosave(), {m_revert});
    m_status = footer.status;
    return footer.widget;
}

void SnippetEditorWindow::updateList()
{
    m_emptyNote->setVisible(m_model->snippets().isEmpty());
}

// A row gets the tallest size hint among its cells. The delegate caps the other columns at the
// default row height, so the text decides.
void SnippetEditorWindow::fitRows()
{
    m_list->resizeRowsToContents();
}

// Trimming serves the test only: commitSnippet hands over both texts as typed.
bool SnippetEditorWindow::snippetFormReady() const
{
    return !text::trimmedWhitespace(m_trigger->text()).isEmpty() &&
           !text::trimmedWhitespace(m_content->toPlainText()).isEmpty();
}

void SnippetEditorWindow::commitSnippet()
{
    // Enter in the text field arrives here without passing the add button, so its disabled state
    // does not protect this path.
    if (!snippetFormReady())
        return;
    auto row = m_model->newSnippet(m_trigger->text(), m_content->toPlainText());
    // The id is copied before the row is moved away; revealAndHighlight needs it afterwards to
    // find the new row.
    const QUuid id = row.id;
    m_model->appendSnippet(std::move(row));
    m_trigger->clear();
    m_content->clear();
    m_trigger->setFocus();
    revealAndHighlight(id);
}

void SnippetEditorWindow::revealAndHighlight(const QUuid& id)
{
    // m_highlightClear is passed by reference, so a call scheduled into it can outlive this
    // function.
    EditorFrame::revealAndHighlight(m_list, *m_table, id, m_clock, m_highlightClear);
}

void SnippetEditorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    // A window can be shown many times but loads once. The flag is set before load(), so that
    // nothing load() sets off can start a second one.
    m_loaded = true;
    m_model->load();
    m_model->freezeNewestFirstOrder();
}

void SnippetEditorWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ActivationChange comes on losing the front as well as on gaining it; isActiveWindow() keeps
    // only the gain, and m_loaded holds this back until the first load.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_loaded)
        m_model->followChangeBehind();
}

void SnippetEditorWindow::closeEvent(QCloseEvent* event)
{
    m_model->flush();
    QWidget::closeEvent(event);
}

} // namespace veskaro
