// SPDX-License-Identifier: MIT
#include "ui/editors/dictionary_suggestions_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/editors/dictionary_editor_model.h"
#include "ui/common/symbol_icon.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"
#include "ui/editors/editor_frame.h"

namespace veskaro {

namespace {

// Presents the model's dictionary suggestions on one of three stacked pages: a loading page, a
// list of rows, or an empty page. The constructor builds the fixed widgets once; after that
// showState() redraws from the model's state each time the suggestions report a change. Button
// clicks and the first showing of the tab only send requests to the model, so the result of a
// scan, a registration or a dismissal comes back through that same signal. The tab keeps no copy
// of the state beyond the row widgets, which are thrown away and rebuilt on each redraw.
const QString kBusy = QStringLiteral("履歴を解析中…");

QProgressBar* spinner(QWidget* parent, QSize size)
{
    auto* bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts QProgressBar into its busy state, which moves without
    // showing a share of work done.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    return bar;
}

// A page whose items stand together in the middle of the remaining space.
QVBoxLayout* centredPage(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    // Only the upper stretch is added here. The caller adds its items and then a second stretch;
    // without that one the items would sink to the bottom.
    column->addStretch();
    return column;
}

QLabel* coloured(const QString& text, QWidget* parent)
{
    QLabel* label = WindowText::label(text, VeskaroFont::body(), parent);
    WindowText::setSecondaryColour(label);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

DictionarySuggestionsTab::DictionarySuggestionsTab(DictionaryEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 10, 12, 10);
    headerColumn->setSpacing(6);
    headerColumn->addWidget(WindowText::label(QStringLiteral("登録候補（履歴から自動検出）"), VeskaroFont::body(), header));
    headerColumn->addWidget(WindowText::secondary(
        QStringLiteral("録音履歴の中の「言い直し」（同じ内容をすぐ録り直した箇所）から、誤変換とその直しらしいペアを見つけました。解析はすべて端末内で行い、外部には送信していません。登録すると置換ルールになり、以後は確実に直ります。"),
        header, true));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    m_rescan = new QPushButton(symbolIcon(QStringLiteral("view-refresh")), QStringLiteral("再スキャン"), header);
    // Spinner and text sit in one container so that showState() can show or hide them with a
    // single call.
    m_headerBusy = new QWidget(header);
    auto* busyRow = new QHBoxLayout(m_headerBusy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(6);
    busyRow->addWidget(spinner(m_headerBusy, QSize(40, 10)));
    busyRow->addWidget(WindowText::secondary(kBusy, m_headerBusy));
    buttonRow->addWidget(m_rescan);
    buttonRow->addWidget(m_headerBusy);
    buttonRow->addStretch();
    headerColumn->addLayout(buttonRow);
    column->addWidget(header);
    column->addWidget(EditorFrame::divider(this));

    // Pages must be added in the order of the Content enum (Loading 0, List 1, Empty 2), because
    // content() and showState() cast between the enum and the page index.
    m_content = new QStackedWidget(this);
    // Loading.
    auto* loading = new QWidget(m_content);
    QVBoxLayout* loadingColumn = centredPage(loading);
    loadingColumn->addWidget(spinner(loading, QSize(120, 14)), 0, Qt::AlignHCenter);
    loadingColumn->addWidget(coloured(kBusy, loading));
    loadingColumn->addStretch();
    m_content->addWidget(loading);
    // The list.
    auto* scroll = new QScrollArea(m_content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    m_rowColumn = new QVBoxLayout(list);
    m_rowColumn->setContentsMargins(12, 4, 12, 4);
    m_rowColumn->setSpacing(0);
    // This stretch stays the last item of the column and pushes the rows to the top; showState()
    // inserts in front of it.
    m_rowColumn->addStretch();
    scroll->setWidget(list);
    m_content->addWidget(scroll);
    // Empty.
    auto* empty = new QWidget(m_content);
    QVBoxLayout* emptyColumn = centredPage(empty);
    auto* mark = new QLabel(empty);
    mark->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(40, 40));
    mark->setAlignment(Qt::AlignCenter);
    m_emptyMark = mark;
    m_emptyTitle = coloured(QString(), empty);
    m_emptyDetail = WindowText::secondary(QString(), empty, true);
    m_emptyDetail->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyMark);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptyDetail);
    emptyColumn->addStretch();
    m_content->addWidget(empty);
    column->addWidget(m_content, 1);

    connect(m_rescan, &QPushButton::clicked, this, [this] { m_model.loadSuggestions(); });
    connect(&m_model.suggestions(), &DictionarySuggestions::changed, this, &DictionarySuggestionsTab::showState);
    // Nothing has been signalled yet, so the first state is read directly. Otherwise the stack
    // would stay on page 0, the loading page, with no scan running.
    showState();
}

DictionarySuggestionsTab::Content DictionarySuggestionsTab::content() const
{
    return Content(m_content->currentIndex());
}

void DictionarySuggestionsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back to the tab with a finished scan, even one that found nothing, starts no new one,
    // and neither does a scan still under way. The rescan button skips this check.
    if (!m_model.suggestions().loaded() && !m_model.suggestions().loading())
        m_model.loadSuggestions();
}

void DictionarySuggestionsTab::showState()
{
    const bool loading = m_model.suggestions().loading();
    // The click handler does not look for a running scan itself; disabling the button is what
    // stops a second click from starting another.
    m_rescan->setEnabled(!loading);
    m_headerBusy->setVisible(loading);

    // The rows are deleted at once, not through deleteLater(), and a deleted widget leaves its
    // layout by itself, so the column is back to its stretch alone. Clearing the list then drops
    // the dangling pointers.
    qDeleteAll(m_rows);
    m_rows.clear();
    if (loading) {
        m_content->setCurrentIndex(int(Content::Loading));
        return;
    }
    // Loading has already been ruled out, so old suggestions never show during a rescan.
    // Suggestions that exist are listed whatever loaded() says.
    if (!m_model.suggestions().list().isEmpty()) {
        QWidget* list = m_rowColumn->parentWidget();
        for (const DictionarySuggestion& suggestion : m_model.suggestions().list()) {
            QWidget* row = suggestionRow(suggestion, list);
            // The last index belongs to the stretch, so inserting there keeps the model's order:
            // with two rows count() is 3, and the third row goes in at index 2, after both rows
            // and before the stretch.
            m_rowColumn->insertWidget(m_rowColumn->count() - 1, row);
            m_rows.append(row);
        }
        m_content->setCurrentIndex(int(Content::List));
        return;
    }
    // The empty page serves two cases. After a scan without results it shows the mark, the title
    // and the detail; before any scan only the title remains, asking the user to press the rescan
    // button.
    const bool scanned = m_model.suggestions().loaded();
    m_emptyMark->setVisible(scanned);
    m_emptyTitle->setText(scanned ? QStringLiteral("いまのところ提案はありません")
                                  : QStringLiteral("「再スキャン」で履歴から候補を探します"));
    m_emptyDetail->setText(QStringLiteral("言い直し（録り直し）が履歴にたまると、ここに候補が出ます。"));
    m_emptyDetail->setVisible(scanned);
    m_content->setCurrentIndex(int(Content::Empty));
}

// The row belongs to `parent`. showState() also records its rows in m_rows to delete them on the
// next redraw; a row made by another caller lives until its parent or that caller deletes it.
QWidget* DictionarySuggestionsTab::suggestionRow(const DictionarySuggestion& suggestion, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    line->setAlignment(Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    // Only a suggestion of the Rule kind has a pair to show; another kind still gets its evidence,
    // example and buttons.
    if (const auto* rule = std::get_if<DictionarySuggestion::Rule>(&suggestion.kind))
        texts->addWidget(WindowText::label(QStringLiteral("「") + rule->wrong + QStringLiteral("」 → 「") + rule->right +
                                               QStringLiteral("」"),
                                           VeskaroFont::body(), row));
    texts->addWidget(WindowText::secondary(DictionarySuggestions::evidenceText(suggestion), row));
    if (!suggestion.examples.isEmpty()) {
        QLabel* example = WindowText::secondary(suggestion.examples.first(), row, true);
        // Caps the example at two lines plus 6 pixels of slack: a line spacing of 18 gives 42.
        // Longer text is cut off at that height.
        example->setMaximumHeight(example->fontMetrics().lineSpacing() * 2 + 6);
        texts->addWidget(example);
    }
    line->addLayout(texts, 1);
    line->addSpacing(8);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    auto* accept = new QPushButton(QStringLiteral("登録"), row);
    accept->setObjectName(QStringLiteral("accept"));
    accept->setToolTip(QStringLiteral("この置換ルールを辞書に登録します"));
    accept->setDefault(true); // drawn as the prominent button
    auto* dismiss = new QPushButton(QStringLiteral("却下"), row);
    dismiss->setObjectName(QStringLiteral("dismiss"));
    dismiss->setToolTip(QStringLiteral("この候補を今後提案しません"));
    buttons->addWidget(accept);
    buttons->addWidget(dismiss);
    buttons->addStretch();
    line->addLayout(buttons);

    // Later, not inside the button's own click: the change rebuilds the rows.
    connect(accept, &QPushButton::clicked, this, [this, suggestion] {
        // The timer's lambda carries its own copy of the suggestion, so it needs neither the row
        // nor the model's list entry to survive until it runs. With `this` as context, the call is
        // dropped if the tab is destroyed first.
        QTimer::singleShot(0, this, [this, suggestion] { m_model.acceptSuggestion(suggestion); });
    });
    connect(dismiss, &QPushButton::clicked, this, [this, suggestion] {
        QTimer::singleShot(0, this, [this, suggestion] { m_model.suggestions().dismiss(suggestion); });
    });
    return row;
}

} // namespace veskaro
