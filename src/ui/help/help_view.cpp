// SPDX-License-Identifier: MIT
#include "ui/help/help_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/help/help_view_model.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro {
namespace {

// Shows the guide as a tree of sections beside a stack that holds a placeholder and the page built
// for the selected section. A click in the tree goes through takeSidebarSelection to the model,
// and the model's changed signal leads to syncFromModel, which marks the matching row and swaps
// the page. The two directions meet only in the model, and the tree's signals are blocked while
// the model's state is written into it. This role holds the section id that links a tree item to
// the model's selection.
constexpr int kIdRole = Qt::UserRole;

// Help texts are shown as written: never interpreted as rich text, so a "<"
// in the guide stays a character.
QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void useSecondaryColour(QLabel* label)
{
    WindowText::setColour(label, TextColour::Secondary);
}

QWidget* sidebarRow(const HelpSection& section)
{
    auto* row = new QWidget;
    // Clicks must fall through to the tree underneath; a row widget that took them would keep its
    // item from being selected.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 2, 4, 2);
    layout->setSpacing(2);
    QLabel* title = textLabel(section.title(), VeskaroFont::body(), row);
    // textLabel turns on text selection by mouse, which has no place in a list where a click picks
    // a page.
    title->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(title);
    if (section.summary()) {
        QLabel* summary = textLabel(*section.summary(), VeskaroFont::secondary(), row);
        summary->setTextInteractionFlags(Qt::NoTextInteraction);
        useSecondaryColour(summary);
        layout->addWidget(summary);
    }
    return row;
}

} // namespace

HelpView::HelpView(HelpViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setFont(VeskaroFont::body());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);

    m_sidebar = new QTreeWidget(splitter);
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setColumnCount(1);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_sidebar->setMinimumWidth(240);
    m_sidebar->setMaximumWidth(340);
    // Watching the viewport rather than the tree gives the width that the rows really have,
    // without frame and scroll bar.
    m_sidebar->viewport()->installEventFilter(this);

    m_pages = new QStackedWidget(splitter);
    m_placeholder = new QLabel(m_pages);
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setText(QStringLiteral("左の目次から選んでください。"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    useSecondaryColour(m_placeholder);
    m_pages->addWidget(m_placeholder);

    // Adding a widget that is already in the splitter moves it to the end, so these two calls
    // settle the order: sidebar at index 0, pages at index 1. The stretch factor and the sizes
    // below count on it.
    splitter->addWidget(m_sidebar);
    splitter->addWidget(m_pages);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({280, 560});

    // The tree is filled before its selection signal is connected, and the closing syncFromModel
    // shows a selection the model may already have.
    buildSidebar();
    connect(m_sidebar, &QTreeWidget::itemSelectionChanged, this, &HelpView::takeSidebarSelection);
    connect(&m_model, &HelpViewModel::changed, this, &HelpView::syncFromModel);
    syncFromModel();
}

void HelpView::buildSidebar()
{
    // A group without a category puts its sections at the top level; otherwise they become
    // children of a header item.
    for (const HelpCategoryGroup& group : HelpCategoryGroup::grouping(m_model.sections())) {
        QTreeWidgetItem* parent = nullptr;
        if (group.category) {
            parent = new QTreeWidgetItem(m_sidebar);
            // Enabled but not selectable: a header has no section id, so the selection must not
            // land on it.
            parent->setFlags(Qt::ItemIsEnabled);
            QLabel* header = textLabel(*group.category, VeskaroFont::heading(), nullptr);
            header->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_sidebar->setItemWidget(parent, 0, header);
        }
        for (const HelpSection& section : group.sections) {
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_sidebar);
            item->setData(0, kIdRole, section.id());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_sidebar->setItemWidget(item, 0, sidebarRow(section));
        }
    }
    m_sidebar->expandAll();
    fitSidebarRows();
}

// Rows hold wrapping text: their height follows the column's width.
void HelpView::fitSidebarRows()
{
    // Item widgets do not size their rows by themselves, so each row gets a size hint from its
    // widget's height at the available width. This has to run again whenever the viewport's width
    // changes.
    const int width = m_sidebar->viewport()->width();
    for (QTreeWidgetItemIterator it(m_sidebar); *it; ++it) {
        QWidget* row = m_sidebar->itemWidget(*it, 0);
        if (!row)
            continue;
        const int indent = (*it)->parent() ? m_sidebar->indentation() : 0;
        // Top-level items are indented once as well, for the tree's branch marks. With a viewport
        // of 280 and an indentation of 20, a top-level row gets 260 and a child row 240. The floor
        // of 80 keeps the width usable while the viewport is still very narrow.
        const int rowWidth = std::max(80, width - indent - m_sidebar->indentation());
        (*it)->setSizeHint(0, QSize(rowWidth, row->heightForWidth(rowWidth)));
    }
}

bool HelpView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sidebar->viewport() && event->type() == QEvent::Resize)
        fitSidebarRows();
    // The event is passed on, not consumed, so the tree still does its own work on a resize.
    return QWidget::eventFilter(watched, event);
}

void HelpView::takeSidebarSelection()
{
    // Single selection means at most one item here; an empty list becomes "no selection" in the
    // model.
    const QList<QTreeWidgetItem*> items = m_sidebar->selectedItems();
    if (items.isEmpty())
        m_model.select(std::nullopt);
    else
        m_model.select(items.first()->data(0, kIdRole).toString());
}

void HelpView::syncFromModel()
{
    {
        // Without the blocker, clearSelection would call takeSidebarSelection, which would tell
        // the model that nothing is selected in the middle of showing its selection.
        const QSignalBlocker blocker(m_sidebar);
        m_sidebar->clearSelection();
        for (QTreeWidgetItemIterator it(m_sidebar); *it; ++it) {
            if (m_model.selection() && (*it)->data(0, kIdRole).toString() == *m_model.selection()) {
                (*it)->setSelected(true);
                // Moves the keyboard position to the item as well, and NoUpdate leaves the
                // selection made just above untouched.
                m_sidebar->setCurrentItem(*it, 0, QItemSelectionModel::NoUpdate);
                // The first page of a group keeps its group's header in view.
                if ((*it)->parent() && (*it)->parent()->indexOfChild(*it) == 0)
                    m_sidebar->scrollToItem((*it)->parent());
                // Comes after the scroll to the header, so the item itself wins if both do not
                // fit.
                m_sidebar->scrollToItem(*it);
            }
        }
    }
    if (!m_model.selected()) {
        m_pages->setCurrentWidget(m_placeholder);
        if (m_detail) {
            m_detail->deleteLater();
            m_detail = nullptr;
        }
        m_shownIdentity.clear();
        return;
    }
    // The same identity keeps the page on show, and with it the reader's scroll position; a
    // changed signal that does not concern the page costs nothing here.
    if (m_detail && m_shownIdentity == m_model.detailIdentity())
        return;
    // A new scroll area for every identity: the page starts at its top.
    QScrollArea* old = m_detail;
    m_detail = buildPage();
    // The new page is added and made current before the old one is taken out, so the stack never
    // falls back to another widget in between.
    m_pages->addWidget(m_detail);
    m_pages->setCurrentWidget(m_detail);
    m_shownIdentity = m_model.detailIdentity();
    if (old) {
        // removeWidget only takes the page out of the stack; it still has to be deleted.
        m_pages->removeWidget(old);
        old->deleteLater();
    }
}

QScrollArea* HelpView::buildPage() const
{
    // Callers must make sure that a section is selected, as syncFromModel does. The returned area
    // has no parent until it is added to the stack.
    const HelpSection section = *m_model.selected();
    auto* area = new QScrollArea;
    // The page follows the viewport's width, so its labels wrap instead of needing the horizontal
    // bar that is switched off below.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the text width the same for short and long pages.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setObjectName(section.id());

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(textLabel(section.title(), VeskaroFont::documentTitle(), page));
    if (section.summary()) {
        QLabel* summary = textLabel(*section.summary(), VeskaroFont::body(), page);
        useSecondaryColour(summary);
        column->addWidget(summary);
    }
    for (const HelpBlock& block : section.blocks()) {
        switch (block.kind()) {
        case HelpBlock::Kind::Subheading:
            column->addSpacing(8);
            column->addWidget(textLabel(block.text(), VeskaroFont::documentHeading(), page));
            break;
        case HelpBlock::Kind::Paragraph:
            column->addWidget(textLabel(block.text(), VeskaroFont::body(), page));
            break;
        case HelpBlock::Kind::Bullets: {
            auto* list = new QVBoxLayout;
            list->setSpacing(8);
            for (const QString& item : block.items()) {
                auto* line = new QHBoxLayout;
                line->setSpacing(6);
                // Same font, both top-aligned: the mark sits on the item's
                // first line, also when the item wraps.
                QLabel* mark = textLabel(QStringLiteral("・"), VeskaroFont::body(), page);
                mark->setWordWrap(false);
                mark->setTextInteractionFlags(Qt::NoTextInteraction);
                line->addWidget(mark, 0, Qt::AlignTop);
                // The stretch of 1 gives the item all the width the mark leaves.
                line->addWidget(textLabel(item, VeskaroFont::body(), page), 1);
                list->addLayout(line);
            }
            column->addLayout(list);
            break;
        }
        }
    }
    // Takes up the spare height of a short page, so its blocks stay together at the top.
    column->addStretch(1);
    area->setWidget(page);
    return area;
}

} // namespace veskaro
