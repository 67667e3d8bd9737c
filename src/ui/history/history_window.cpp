// SPDX-License-Identifier: MIT
#include "ui/history/history_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/history/history_search.h"
#include "app/history/history_view_state.h"
#include "core/platform/workspace.h"
#include "ui/common/clamped_text_label.h"
#include "ui/common/symbol_icon.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro {
namespace {

using HistoryViewState::Action;

// Shows the recordings as a searchable list of rows with a date, a privacy badge, a clamped text
// and buttons. Model signals and typing in the search field go through scheduleRebuild, which
// folds the changes of one turn into one rebuild. rebuild filters the entries into m_shown, turns
// the placed rows into spares and calls placeRows, which reuses unchanged rows and makes the
// others in batches. m_rowsGeneration lets a batch still waiting see that a newer rebuild has
// replaced it. Row buttons only call the model; its signals bring the result back into the list.
void styleSecondary(QLabel* label)
{
    label->setFont(VeskaroFont::secondary());
    WindowText::setSecondaryColour(label);
}

QLabel* wrappingLabel(const QString& text, QWidget* parent)
{
    QLabel* label = WindowText::label(text, VeskaroFont::body(), parent);
    label->setWordWrap(true);
    return label;
}

// The 22-point coloured square of a badge, with its symbol drawn in white so
// it reads the same under every icon theme.
class BadgeSquare : public QWidget {
public:
    BadgeSquare(HistoryPrivacy::Kind kind, QColor colour, QWidget* parent)
        : QWidget(parent), m_kind(kind), m_colour(colour)
    {
        // paintEvent draws with fixed coordinates made for this size, so the two must change
        // together.
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setBrush(Qt::white);
        switch (m_kind) {
        case HistoryPrivacy::Kind::OnDevice: {
            p.drawRoundedRect(QRectF(6, 10, 10, 7), 1.5, 1.5);
            QPen shackle(Qt::white, 1.8);
            p.setPen(shackle);
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, so 180 * 16 = 2880 gives the upper
            // half. The arc's box has its middle at y = 5 + 4.5 = 9.5, where the two lines take
            // over; they end at 10.5, half a unit inside the body that starts at 10.
            p.drawArc(QRectF(7.5, 5, 7, 9), 0, 180 * 16);
            p.drawLine(QPointF(7.5, 9.5), QPointF(7.5, 10.5));
            p.drawLine(QPointF(14.5, 9.5), QPointF(14.5, 10.5));
            break;
        }
        case HistoryPrivacy::Kind::Cloud: {
            QPainterPath cloud;
            cloud.addEllipse(QRectF(4, 9, 7, 7));
            cloud.addEllipse(QRectF(7, 6, 8, 8));
            cloud.addEllipse(QRectF(11, 9, 7, 7));
            cloud.addRect(QRectF(7.5, 12, 7, 4));
            p.drawPath(cloud.simplified());
            break;
        }
        case HistoryPrivacy::Kind::Unknown: {
            QFont f = VeskaroFont::secondary();
            f.setWeight(QFont::DemiBold);
            p.setFont(f);
            // Text is drawn with the pen, which was switched off for the filled square.
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        }
    }

private:
    HistoryPrivacy::Kind m_kind;
    QColor m_colour;
};

} // namespace

// ---- Badge -------------------------------------------------------------------

HistoryPrivacyBadge::HistoryPrivacyBadge(const HistoryPrivacy& privacy, QWidget* parent)
    : QWidget(parent), m_privacy(privacy)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* square = new BadgeSquare(privacy.kind(), colour(privacy.kind()), this);
    square->setObjectName(QStringLiteral("badgeSquare"));
    // Keeps the symbol's name readable on the widget; the drawing itself depends on the kind
    // alone.
    square->setProperty("symbol", privacy.symbolName());
    auto* label = new QLabel(privacy.shortLabel(), this);
    label->setObjectName(QStringLiteral("badgeLabel"));
    styleSecondary(label);
    row->addWidget(square, 0, Qt::AlignVCenter);
    row->addWidget(label, 0, Qt::AlignVCenter);
    setToolTip(privacy.detail());
    // The square is only painted and has no text of its own, so the badge as a whole carries the
    // words for screen readers.
    setAccessibleName(privacy.title() + QStringLiteral("。") + privacy.shortLabel());
}

QColor HistoryPrivacyBadge::colour(HistoryPrivacy::Kind kind)
{
    switch (kind) {
    case HistoryPrivacy::Kind::OnDevice: return QColor(0x2F, 0x9E, 0x44);
    case HistoryPrivacy::Kind::Cloud: return QColor(0x3A, 0x7B, 0xD5);
    // Leaves the switch for the grey below, which also serves a value outside the three
    // enumerators.
    case HistoryPrivacy::Kind::Unknown: break;
    }
    return QColor(0x8A, 0x8A, 0x8E);
}

// ---- Window ------------------------------------------------------------------

HistoryWindow::HistoryWindow(HistoryModel::Services services, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_hooks(std::move(hooks))
{
    // Created before anything else, since the connections and the first rebuild below use it. The
    // window is its parent.
    m_model = new HistoryModel(std::move(services), this);
    setWindowTitle(QStringLiteral("録音履歴"));
    setObjectName(QStringLiteral("history-viewer"));
    setFont(VeskaroFont::body());
    setMinimumSize(560, 400);
    resize(640, 560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("テキストを検索"));
    m_search->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 8, 10, 8);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    // Two pages: the label for an empty history and the scrolling list. rebuild picks one of them.
    m_stack = new QStackedWidget(this);
    m_emptyLabel = new QLabel(m_stack);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    WindowText::setSecondaryColour(m_emptyLabel);
    m_stack->addWidget(m_emptyLabel);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(12, 4, 12, 4);
    m_rowsLayout->setSpacing(0);
    m_scroll->setWidget(m_rows);
    m_stack->addWidget(m_scroll);
    column->addWidget(m_stack, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* bar = new QVBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    bar->setSpacing(6);
    // Set through setCopyNote and not by the model. The model's own copyNote appears in
    // m_copiedNote below, despite the similar names.
    m_copyNote = wrappingLabel(QString(), this);
    m_copyNote->setObjectName(QStringLiteral("copyNote"));
    styleSecondary(m_copyNote);
    m_copyNote->hide();
    bar->addWidget(m_copyNote);
    m_recognitionNote = wrappingLabel(QString(), this);
    m_recognitionNote->setObjectName(QStringLiteral("recognitionNote"));
    styleSecondary(m_recognitionNote);
    m_recognitionNote->hide();
    bar->addWidget(m_recognitionNote);
    m_copiedNote = wrappingLabel(QString(), this);
    m_copiedNote->setObjectName(QStringLiteral("copiedNote"));
    styleSecondary(m_copiedNote);
    m_copiedNote->hide();
    bar->addWidget(m_copiedNote);
    // The count has a line of its own: beside the three buttons it would
    // wrap into a narrow column.
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("count"));
    m_count->setWordWrap(true);
    styleSecondary(m_count);
    bar->addWidget(m_count);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_deleteAll = new QPushButton(QStringLiteral("すべて削除"), this);
    m_deleteAll->setFlat(true);
    auto* openFolder = new QPushButton(QStringLiteral("フォルダをファイルマネージャで開く"), this);
    openFolder->setObjectName(QStringLiteral("openFolder"));
    openFolder->setFlat(true);
    m_refresh = new QPushButton(QStringLiteral("更新"), this);
    m_refresh->setFlat(true);
    for (QPushButton* b : {m_deleteAll, openFolder, m_refresh}) {
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttons->addWidget(b);
    }
    bar->addLayout(buttons);
    m_badgeNote = wrappingLabel(HistoryViewState::kBadgeNote, this);
    m_badgeNote->setObjectName(QStringLiteral("badgeNote"));
    styleSecondary(m_badgeNote);
    bar->addWidget(m_badgeNote);
    column->addLayout(bar);

    connect(m_deleteAll, &QPushButton::clicked, this, [this] { confirmDeleteAll(); });
    connect(openFolder, &QPushButton::clicked, m_model, &HistoryModel::openFolder);
    connect(m_refresh, &QPushButton::clicked, m_model, &HistoryModel::reload);
    connect(m_search, &QLineEdit::textChanged, this, &HistoryWindow::scheduleRebuild);
    connect(m_model, &HistoryModel::entriesChanged, this, &HistoryWindow::scheduleRebuild);
    connect(m_model, &HistoryModel::playingIDChanged, this, &HistoryWindow::scheduleRebuild);
    connect(m_model, &HistoryModel::hasLoadedOnceChanged, this, &HistoryWindow::scheduleRebuild);
    // The note changes at once, but the rows wait for the rebuild: which buttons they have depends
    // on the recording being recognised, and one of those buttons may have sent this signal.
    connect(m_model, &HistoryModel::recognitionChanged, this, [this] {
        const std::optional<QString> note = m_model->recognitionOutcome();
        m_recognitionNote->setText(note.value_or(QString()));
        m_recognitionNote->setVisible(note.has_value());
        scheduleRebuild();
    });
    // Needs no rebuild, because no row depends on this note.
    connect(m_model, &HistoryModel::copyNoteChanged, this, [this] {
        const std::optional<QString>& note = m_model->copyNote();
        m_copiedNote->setText(note.value_or(QString()));
        m_copiedNote->setVisible(note.has_value());
    });
    connect(m_model, &HistoryModel::inUseChanged, this, &HistoryWindow::scheduleRebuild);
    connect(m_model, &HistoryModel::isLoadingChanged, this, [this] { m_refresh->setEnabled(!m_model->isLoading()); });
    // A load that lists a new recording shows the newest row; any other
    // change (a row played, stopped or deleted, a text recognised again)
    // leaves the list where the user scrolled it.
    connect(m_model, &HistoryModel::reloadCountChanged, this, [this] {
        if (!m_model->entries().isEmpty() && m_model->lastLoadBroughtNewEntries())
            QTimer::singleShot(0, this, &HistoryWindow::scrollToNewest);
    });
    // Called directly rather than scheduled, so the list page, the count and the buttons are in a
    // proper state before the window is first shown.
    rebuild();
    // Comes after the connections, so no change that the watching reports can miss its handler.
    m_model->watchFolder();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::setCopyNote(const std::optional<QString>& note)
{
    // Visibility follows whether there is a note, not whether its text is empty; nullopt clears
    // and hides the line.
    m_copyNote->setText(note.value_or(QString()));
    m_copyNote->setVisible(note.has_value());
}

QMessageBox* HistoryWindow::confirmDeleteAll()
{
    // While m_confirm is set, a further click gets the same box back instead of stacking a second
    // one.
    if (m_confirm)
        return m_confirm;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("録音履歴"),
                                QStringLiteral("すべての録音履歴（音声とテキスト）を削除しますか？"), QMessageBox::NoButton, this);
    box->setInformativeText(QStringLiteral("この操作は取り消せません。"));
    QPushButton* remove = box->addButton(QStringLiteral("すべて削除"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Compares the button itself, so cancelling or dismissing the box leaves the history alone.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked == remove)
            m_model->deleteAll();
    });
    m_confirm = box;
    // open() returns at once and the box blocks only its window. The deletion therefore happens
    // later in the handler above, not before this method returns.
    box->open();
    return box;
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again (also restored by the window system): what changed while
    // it was away shows at once.
    m_model->reload();
}

void HistoryWindow::closeEvent(QCloseEvent* event)
{
    // The recording must not play on without a window to stop it from, and the note is cleared so
    // it does not greet the user at the next opening. The hook is optional and is called before
    // the base class handles the event.
    m_model->stopPlayback();
    setCopyNote(std::nullopt);
    if (m_hooks.closed)
        m_hooks.closed();
    QWidget::closeEvent(event);
}

void HistoryWindow::scrollToNewest()
{
    // The newest recording is the top row, so the start of the scroll range shows it.
    m_scroll->verticalScrollBar()->setValue(0);
}

void HistoryWindow::scheduleRebuild()
{
    // Rows are rebuilt on the next turn: the button that changed the model
    // (delete, play) is still delivering its click and must not go away under it.
    if (m_rebuildPending)
        return;
    // Further calls in the same turn find the flag set: a keystroke and three model signals
    // together cost one rebuild.
    m_rebuildPending = true;
    QTimer::singleShot(0, this, &HistoryWindow::rebuild);
}

void HistoryWindow::rebuild()
{
    // Cleared first, so a change that arrives while the rows are being placed schedules a rebuild
    // of its own.
    m_rebuildPending = false;
    m_shown = HistorySearch::filter(m_model->entries(), m_search->text());
    // Looks at all entries, not at the filtered ones. With 40 recordings and a search that matches
    // none, the list page stays up without rows, the count is still made from 40 and the button
    // for deleting everything remains, since it does not follow the search.
    const bool any = !m_model->entries().isEmpty();
    m_emptyLabel->setText(HistoryViewState::emptyText(m_model->hasLoadedOnce()));
    m_stack->setCurrentWidget(any ? static_cast<QWidget*>(m_scroll) : m_emptyLabel);
    m_count->setText(HistoryViewState::countText(m_model->entries().size()));
    m_deleteAll->setVisible(any);
    m_badgeNote->setVisible(any);
    m_refresh->setEnabled(!m_model->isLoading());

    // Rows whose entry and buttons did not change are kept as they are:
    // rebuilding every row would lose the scroll position (and a text opened
    // to its full length) whenever a row plays, stops or goes. New rows are
    // made a batch per turn of the event loop, so the window shows its
    // newest rows at once and stays responsive while up to 200 are made.
    ++m_rowsGeneration;
    // Spares are still here only if the previous rebuild was replaced before its last batch. They
    // are out of the layout already, so deleting the widgets is enough.
    for (auto it = m_spareRows.cbegin(); it != m_spareRows.cend(); ++it)
        delete it->widget;
    // Everything placed so far becomes a spare, and placeRows moves back what can still be used.
    // m_builtRows then grows again from empty.
    m_spareRows = std::exchange(m_builtRows, {});
    // Deleting a layout item does not delete its widget; the rows stay children of m_rows and wait
    // as spares. The old stretch goes here too.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0))
        delete item;
    // The stretch stays last and keeps a short list at the top. placeRows relies on it when it
    // works out where to insert.
    m_rowsLayout->addStretch(1);
    placeRows(0, m_rowsGeneration);
}

QList<HistoryViewState::Button> HistoryWindow::buttonsFor(const HistoryModel::Entry& entry) const
{
    // Playing, recognising and being in use all show in the button list, so comparing two lists is
    // enough to tell whether a row's state has changed.
    return HistoryViewState::rowButtons(entry, m_model->playingID(), m_model->recognizingPath(),
                                        m_model->isInUse(entry));
}

void HistoryWindow::placeRows(qsizetype from, quint64 generation)
{
    // A batch scheduled before the latest rebuild must stop here: its index belongs to an older
    // m_shown, and the rows now belong to the newer run.
    if (generation != m_rowsGeneration)
        return;
    // Counts only rows that are made; reused ones are free. With 60 new entries the first call
    // makes rows 0 to 24, the second 25 to 49 and the third 50 to 59.
    constexpr qsizetype kBatch = 25;
    qsizetype made = 0;
    qsizetype i = from;
    for (; i < m_shown.size(); ++i) {
        const HistoryModel::Entry& entry = m_shown[i];
        QList<HistoryViewState::Button> buttons = buttonsFor(entry);
        BuiltRow row;
        if (auto spare = m_spareRows.find(entry.id);
            spare != m_spareRows.end() && spare->entry == entry && spare->buttons == buttons) {
            row = *spare;
            m_spareRows.erase(spare);
            // An earlier batch may have hidden this row while it waited for its turn.
            row.widget->show();
        } else {
            // Leaves i at the entry that was not made, so the next batch begins with exactly that
            // one and works out its buttons afresh.
            if (made == kBatch)
                break;
            ++made;
            // A braced list is evaluated from left to right, so makeRow has read the buttons
            // before they are moved into the record.
            row = {makeRow(entry, buttons), entry, std::move(buttons)};
        }
        // Inserts just before the stretch: with only the stretch in the layout the index is 0, and
        // after two rows it is 3 - 1 = 2.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row.widget);
        m_builtRows.insert(entry.id, row);
    }
    if (i < m_shown.size()) {
        // Kept rows further down wait, out of sight, for the rows above them.
        for (auto it = m_spareRows.cbegin(); it != m_spareRows.cend(); ++it)
            it->widget->hide();
        // With the window as context, the call is dropped if the window is destroyed first. The
        // generation is captured by value, so the check at the top compares the run that scheduled
        // it.
        QTimer::singleShot(0, this, [this, i, generation] { placeRows(i, generation); });
        return;
    }
    // What is left belongs to entries that were deleted or filtered out, or is the outdated
    // version of a row that was made anew.
    for (auto it = m_spareRows.cbegin(); it != m_spareRows.cend(); ++it)
        delete it->widget;
    m_spareRows.clear();
}

QWidget* HistoryWindow::makeRow(const HistoryModel::Entry& entry, const QList<HistoryViewState::Button>& buttons)
{
    auto* row = new QWidget(m_rows);
    row->setObjectName(QStringLiteral("historyRow"));
    // Keeps a row from growing beyond the height it needs; spare height goes to the stretch at the
    // end of the list.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    row->setProperty("entryID", entry.id);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 3, 0, 3);
    h->setSpacing(10);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* date = new QLabel(HistoryViewState::dateText(entry.date), row);
    date->setObjectName(QStringLiteral("date"));
    styleSecondary(date);
    head->addWidget(date);
    head->addWidget(new HistoryPrivacyBadge(entry.privacy, row));
    head->addStretch(1);
    lines->addLayout(head);

    // At most three lines, wrapped within the row whatever the text's shape
    // (a URL, a line without breaks), so the buttons stay in view; a click
    // on a cut text shows all of it.
    auto* text = new ClampedTextLabel(HistoryViewState::rowText(entry), 3, row);
    text->setExpandable(true);
    text->setObjectName(QStringLiteral("text"));
    text->setFont(VeskaroFont::body());
    // A text that only stands in for a missing one is dimmed, so it does not read as something the
    // user said.
    if (HistoryViewState::rowTextIsPlaceholder(entry)) {
        WindowText::setSecondaryColour(text);
    }
    lines->addWidget(text);
    h->addLayout(lines, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(4);
    for (const HistoryViewState::Button& b : buttons) {
        auto* button = new QToolButton(row);
        button->setAutoRaise(true);
        button->setIcon(symbolIcon(b.symbol));
        // Without a label the button shows its icon alone, and the tooltip set below also serves
        // as its name for screen readers.
        if (!b.label.isEmpty()) {
            button->setText(b.label);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        button->setEnabled(b.enabled);
        button->setToolTip(b.tooltip);
        button->setAccessibleName(b.tooltip);
        button->setProperty("symbol", b.symbol);
        // The entry is captured by value, so a click still works on this recording after the model
        // has replaced its list. The copy does not go stale, because placeRows reuses a row only
        // while its entry is equal to the current one.
        connect(button, &QToolButton::clicked, this, [this, entry, action = b.action] {
            switch (action) {
            case Action::Play: m_model->togglePlay(entry); break;
            case Action::Copy: m_model->copyText(entry); break;
            case Action::Reveal: m_model->revealInFileManager(entry); break;
            case Action::Delete: m_model->deleteEntry(entry); break;
            case Action::RecognizeAgain: m_model->recognizeAgain(entry); break;
            }
        });
        buttonRow->addWidget(button);
    }
    h->addLayout(buttonRow);
    // Keeps the buttons level with the date line when the text takes up several lines.
    h->setAlignment(buttonRow, Qt::AlignTop);
    return row;
}

} // namespace veskaro
