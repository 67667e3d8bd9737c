// SPDX-License-Identifier: MIT
#include "ui/history/stats_window.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/common/panel_symbols.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro {
namespace {

using namespace StatsText;

// The tile grid works in these pixels: n tiles in a row need n * 150 + (n - 1) * 12, so three need
// 474. kMargin is the page's margin on each side; tileArea() takes it off the window's width
// twice, so the page layout in rebuild() must use the same value.
constexpr int kTileMinWidth = 150;
constexpr int kTileSpacing = 12;
constexpr int kMargin = 18;

// A tile's symbol, drawn in the accent colour at the height of its title.
class TileSymbol : public QWidget {
public:
    TileSymbol(QString name, QWidget* parent) : QWidget(parent), m_name(std::move(name))
    {
        setObjectName(QStringLiteral("tileSymbol"));
        setFixedSize(16, 16);
    }
    [[nodiscard]] const QString& name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        drawPanelSymbol(p, m_name, QRectF(rect()), palette().color(QPalette::Highlight));
    }

private:
    QString m_name;
};

// A card: content on the control background, with rounded corners.
class Card : public QWidget {
public:
    Card(int margin, qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius)
    {
        setObjectName(QStringLiteral("card"));
        setProperty("cornerRadius", radius);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(margin, margin, margin, margin);
    }
    QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

using WindowText::label;
using WindowText::secondary;

QLabel* muted(QLabel* l)
{
    WindowText::setSecondaryColour(l);
    return l;
}

QColor accent(const QWidget* w)
{
    return w->palette().color(QPalette::Highlight);
}

} // namespace

// ---- Share bar ---------------------------------------------------------------

ShareBar::ShareBar(double share, QColor track, QColor fill, int height, QWidget* parent)
    : QWidget(parent), m_share(std::clamp(share, 0.0, 1.0)), m_track(track), m_fill(fill)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(40);
}

int ShareBar::fillWidth() const
{
    // Rounds to whole pixels: a share of 0.333 on a 200-pixel track gives 66.6, so 67. A very
    // small share can round to 0, such as 0.004 on 100 pixels, and then paintEvent() draws the
    // bare track.
    return int(std::lround(width() * m_share));
}

void ShareBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_track);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    if (fillWidth() > 0) {
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(0, 0, fillWidth(), height()), 4, 4);
    }
}

// ---- Window ------------------------------------------------------------------

StatsWindow::StatsWindow(StatsModel::Services services, CustomModeName customModeName, QWidget* parent)
    : QWidget(parent), m_customModeName(std::move(customModeName))
{
    // The model is a child of the window and lives as long as it does. Data runs one way:
    // showEvent() or the refresh button calls load(), the model reports statsChanged, and
    // rebuild() makes the whole page anew from stats(). Nothing on the page is updated in place; a
    // change of period or of column count goes through rebuild() too.
    m_model = new StatsModel(std::move(services), this);
    setWindowTitle(QStringLiteral("Veskaro 使用統計"));
    setObjectName(QStringLiteral("stats-viewer"));
    setFont(VeskaroFont::body());
    setMinimumSize(560, 520);
    resize(640, 620);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The order in which pages are added matters, as rebuild() selects them by index: 0 is the
    // collecting page, 1 the scroll area with the figures.
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    auto* progress = new QWidget(m_stack);
    auto* pl = new QVBoxLayout(progress);
    pl->setSpacing(10);
    pl->addStretch(1);
    auto* spinner = new QProgressBar(progress);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    pl->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* collecting = muted(label(QStringLiteral("集計中…"), VeskaroFont::body(), progress));
    collecting->setObjectName(QStringLiteral("collecting"));
    pl->addWidget(collecting, 0, Qt::AlignHCenter);
    pl->addStretch(1);
    m_stack->addWidget(progress);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The vertical bar is always shown so that the page width does not depend on the page height;
    // tileArea() subtracts the bar's extent unconditionally and relies on this.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->addWidget(m_scroll);

    // The rebuild waits for the event loop, because it deletes the page, and the signal may have
    // been set off by a widget on that page, such as the typing-speed box. Deleting that widget
    // while its own signal is still running could crash.
    connect(m_model, &StatsModel::statsChanged, this, [this] { QTimer::singleShot(0, this, &StatsWindow::rebuild); });
    rebuild();
}

StatsWindow::~StatsWindow() = default;

void StatsWindow::setPeriod(Period period)
{
    if (period == m_period)
        return;
    m_period = period;
    QTimer::singleShot(0, this, &StatsWindow::rebuild);
}

void StatsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored. Loading is left to shows made by the program, so such a restore keeps the
    // figures already there.
    if (!event->spontaneous())
        m_model->load();
}

int StatsWindow::tileColumns(int tiles, int available)
{
    // Adding one spacing to the space lets each tile count as 162 pixels, although the last has no
    // gap after it: 474 + 12 = 486 gives exactly 3, while 473 gives 2. The two max calls keep a
    // negative width out and the result at 1 or more, so the division by fit below never sees 0.
    const int fit = std::max(1, (std::max(0, available) + kTileSpacing) / (kTileMinWidth + kTileSpacing));
    if (tiles <= 0)
        return fit;
    // Both divisions round up. Seven tiles with room for five: (7 + 4) / 5 = 2 rows, then (7 + 1)
    // / 2 = 4 columns, a split of 4 + 3 instead of 5 + 2. The result never exceeds fit, so the
    // tiles keep their minimum width.
    const int rows = (tiles + fit - 1) / fit;
    return (tiles + rows - 1) / rows;
}

int StatsWindow::tileArea() const
{
    // The window's width, not the viewport's: before the first layout the
    // viewport is still its default size, far narrower than the window.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // With a scroll bar of 14 pixels, a 640-pixel window gives 640 - 14 - 36 = 590, which holds
    // three tiles.
    return std::max(0, width() - scrollBar - 2 * kMargin);
}

void StatsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_model->stats())
        return;
    // This must match the number of tiles makeTiles() builds: six, plus the snippet tile when
    // there is at least one insertion. If a tile is added there and not here, the column count
    // compared below is for the wrong grid, and a resize would rebuild needlessly or not at all.
    const int tiles = m_model->stats()->snippetInsertions >= 1 ? 7 : 6;
    // Dragging the window's edge sends many resize events, so the page is rebuilt only when the
    // column count would change; between those widths the grid stretches by itself.
    if (tileColumns(tiles, tileArea()) != m_tileColumns)
        QTimer::singleShot(0, this, &StatsWindow::rebuild);
}

void StatsWindow::rebuild()
{
    const std::optional<HistoryStats>& stats = m_model->stats();
    if (!stats) {
        m_stack->setCurrentIndex(0);
        return;
    }
    // Must be read before setWidget() replaces the page, since the scroll bar then belongs to the
    // new content. m_content is null until the first page exists, and that page starts at the top.
    const int scrollValue = m_content ? m_scroll->verticalScrollBar()->value() : 0;
    // The page is built without a parent and off screen, so the old one stays in place until
    // setWidget() swaps them. The widgets returned by the make functions also start without a
    // parent; addWidget() on this column hands them to the page.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);

    // Period picker: its label, then one segment per period.
    auto* picker = new QWidget(content);
    picker->setObjectName(QStringLiteral("periodPicker"));
    picker->setAccessibleName(QStringLiteral("期間"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    QLabel* pickerLabel = label(QStringLiteral("期間"), VeskaroFont::body(), picker);
    pickerLabel->setObjectName(QStringLiteral("periodLabel"));
    segments->addWidget(pickerLabel);
    segments->addSpacing(8);
    auto* group = new QButtonGroup(picker);
    for (Period period : kPeriods) {
        auto* segment = new QPushButton(label(period), picker);
        segment->setCheckable(true);
        segment->setChecked(period == m_period);
        segment->setProperty("period", rawValue(period));
        group->addButton(segment);
        segments->addWidget(segment);
        connect(segment, &QPushButton::clicked, this, [this, period] { setPeriod(period); });
    }
    column->addWidget(picker);

    column->addWidget(makeHeadline(*stats));
    column->addWidget(makeTiles(*stats));
    column->addWidget(makePrivacy(*stats));
    if (!stats->engineBreakdown.empty())
        column->addWidget(makeBreakdown(QStringLiteral("認識エンジン別"), engineItems(*stats)));
    if (!stats->modeBreakdown.empty())
        column->addWidget(makeBreakdown(QStringLiteral("整形モード別"), modeItems(*stats, m_customModeName)));
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    column->addWidget(makeFooter());

    m_scroll->setWidget(content); // deletes the previous content
    m_content = content;
    m_stack->setCurrentIndex(1);
    m_scroll->verticalScrollBar()->setValue(scrollValue);
}

QWidget* StatsWindow::makeHeadline(const HistoryStats& stats)
{
    auto* card = new Card(16, 12, nullptr);
    card->setObjectName(QStringLiteral("headlineCard"));
    card->column()->setSpacing(6);
    // Without recordings in the period there is no time saved to state, so the card ends after one
    // muted line and never reaches headlineSentence(). Both branches name their main label
    // "headline", so a lookup by name finds it in either case.
    const HistoryStats::Bucket& b = bucket(stats, m_period);
    if (b.count == 0) {
        QLabel* empty = muted(label(emptyHeadline(m_period), WindowText::sized(20, QFont::Normal), card));
        empty->setObjectName(QStringLiteral("headline"));
        card->column()->addWidget(empty);
        return card;
    }
    QLabel* big = label(headline(b), VeskaroFont::bigNumber(), card);
    big->setObjectName(QStringLiteral("headline"));
    QPalette p = big->palette();
    p.setColor(QPalette::WindowText, accent(this));
    big->setPalette(p);
    card->column()->addWidget(big);
    QLabel* sentence = secondary(headlineSentence(m_period, b, m_model->typingCPM()), card, /*wrap=*/true);
    sentence->setObjectName(QStringLiteral("headlineSentence"));
    card->column()->addWidget(sentence);
    return card;
}

QWidget* StatsWindow::makeTiles(const HistoryStats& stats)
{
    struct Tile {
        QString symbol, title, value, caption;
    };
    // Only the first three tiles follow the chosen period, and their caption names it. The others
    // cover all history and stay the same when the period changes.
    const HistoryStats::Bucket& b = bucket(stats, m_period);
    QList<Tile> tiles{
        {QStringLiteral("mic.fill"), QStringLiteral("録音回数"), formatted(b.count) + QStringLiteral(" 回"), label(m_period)},
        {QStringLiteral("textformat"), QStringLiteral("文字数"), formatted(b.chars) + QStringLiteral(" 字"), label(m_period)},
        {QStringLiteral("text.word.spacing"), QStringLiteral("語数"), formatted(b.words) + QStringLiteral(" 語"), label(m_period)},
        {QStringLiteral("speedometer"), QStringLiteral("入力速度"), speedText(stats), QStringLiteral("累計・文字/分")},
        {QStringLiteral("flame.fill"), QStringLiteral("連続利用"), QString::number(stats.streakDays) + QStringLiteral(" 日"),
         QStringLiteral("ストリーク")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("辞書が直した"), formatted(stats.ruleHits) + QStringLiteral(" 回"),
         QStringLiteral("累計・推定")},
    };
    if (stats.snippetInsertions >= 1)
        tiles.append({QStringLiteral("text.badge.plus"), QStringLiteral("定型文の挿入"),
                      formatted(stats.snippetInsertions) + QStringLiteral(" 回"), QStringLiteral("累計")});

    // Stored so that resizeEvent() can tell whether a new width calls for another arrangement. It
    // must be set before the loop below, which divides by it.
    m_tileColumns = tileColumns(int(tiles.size()), tileArea());
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("tiles"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(kTileSpacing);
    layout->setVerticalSpacing(kTileSpacing);
    const QFont valueFont = WindowText::sized(22, QFont::DemiBold);
    for (int i = 0; i < tiles.size(); ++i) {
        auto* card = new Card(12, 10, grid);
        card->setObjectName(QStringLiteral("tile"));
        card->setProperty("symbol", tiles[i].symbol);
        card->setMinimumWidth(kTileMinWidth);
        card->column()->setSpacing(6);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(6);
        auto* symbol = new TileSymbol(tiles[i].symbol, card);
        heading->addWidget(symbol);
        QLabel* title = secondary(tiles[i].title, card);
        title->setObjectName(QStringLiteral("tileTitle"));
        heading->addWidget(title, 1);
        card->column()->addLayout(heading);
        QLabel* value = label(tiles[i].value, valueFont, card);
        value->setObjectName(QStringLiteral("tileValue"));
        card->column()->addWidget(value);
        card->column()->addWidget(secondary(tiles[i].caption, card));
        layout->addWidget(card, i / m_tileColumns, i % m_tileColumns);
    }
    for (int c = 0; c < m_tileColumns; ++c)
        layout->setColumnStretch(c, 1);
    return grid;
}

QWidget* StatsWindow::makePrivacy(const HistoryStats& stats)
{
    auto* card = new Card(14, 12, nullptr);
    card->setObjectName(QStringLiteral("privacyCard"));
    card->column()->setSpacing(8);
    card->column()->addWidget(label(QStringLiteral("🔒 プライバシー内訳"), VeskaroFont::heading(), card));
    const std::optional<QString> share = privacyShareText(stats);
    if (!share) {
        QLabel* none = secondary(QStringLiteral("まだ集計できる録音がありません"), card);
        none->setObjectName(QStringLiteral("privacyEmpty"));
        card->column()->addWidget(none);
        return card;
    }
    QLabel* shareLabel = label(*share, VeskaroFont::body(), card);
    shareLabel->setObjectName(QStringLiteral("privacyShare"));
    card->column()->addWidget(shareLabel);
    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("privacyBar"));
    bar->setRange(0, 1000);
    // The bar works in thousandths for a finer step than whole percent: a ratio of 0.8567 becomes
    // 857 of 1000.
    bar->setValue(int(std::lround(stats.onDeviceRatio().value_or(0) * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    QPalette p = bar->palette();
    p.setColor(QPalette::Highlight, QColor(0x2F, 0x9E, 0x44));
    bar->setPalette(p);
    card->column()->addWidget(bar);
    QLabel* counts = secondary(countsLine(stats), card);
    counts->setObjectName(QStringLiteral("countsLine"));
    card->column()->addWidget(counts);
    if (stats.unknownCount >= 1) {
        QLabel* note = secondary(
            QStringLiteral("「？」は送信の有無を判断できる記録がない録音です（記録を残す前のバージョンで録音した等）。外部に出ていない確証がないため 🔒 には数えていません。"),
            card, /*wrap=*/true);
        note->setObjectName(QStringLiteral("unknownNote"));
        card->column()->addWidget(note);
    }
    return card;
}

QWidget* StatsWindow::makeBreakdown(const QString& title, const QList<BreakdownItem>& items)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("breakdown"));
    box->setAccessibleName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(title, VeskaroFont::heading(), box));
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    QColor fill = accent(this);
    fill.setAlphaF(0.6);
    const QFont& countFont = VeskaroFont::secondary();
    for (const BreakdownItem& item : items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* name = label(item.label, VeskaroFont::body(), box);
        name->setObjectName(QStringLiteral("breakdownLabel"));
        // Fixed widths here and for the count leave the bars of all rows the same length, so that
        // equal shares look equal from row to row.
        name->setFixedWidth(190);
        row->addWidget(name);
        auto* bar = new ShareBar(item.share, track, fill, 14, box);
        row->addWidget(bar, 1);
        QLabel* count = muted(label(QString::number(item.count), countFont, box));
        count->setFixedWidth(50);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(count);
        column->addLayout(row);
    }
    return box;
}

QWidget* StatsWindow::makeFooter()
{
    auto* footer = new QWidget;
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    auto* stepper = new QSpinBox(footer);
    stepper->setObjectName(QStringLiteral("typingSpeed"));
    // A speed stored outside the range (written by hand, or by an older
    // version) is the speed the figures above use: the box shows it too, and
    // a step moves it towards the range.
    const int shown = int(std::trunc(m_model->typingCPM()));
    // The range comes before setValue(), because a QSpinBox starts with 0 to 99 and would clamp
    // the speed. The signal is connected after both, so that filling in the box does not write
    // back to the model.
    stepper->setRange(std::min(int(StatsModel::kMinTypingCPM), shown), std::max(int(StatsModel::kMaxTypingCPM), shown));
    stepper->setSingleStep(10);
    // With keyboard tracking off, typing 120 does not report 1 and 12 on the way, which would each
    // be stored and applied.
    stepper->setKeyboardTracking(false);
    stepper->setPrefix(QStringLiteral("タイピング速度: "));
    stepper->setSuffix(QStringLiteral(" 文字/分"));
    // The box shows the speed truncated; a step moves the exact speed by the
    // step, as a stepper does, and the model stores it clamped.
    stepper->setValue(shown);
    connect(stepper, &QSpinBox::valueChanged, this, [this](int shown) {
        // Only the difference is applied, to keep the fraction the box cannot show: at 62.7 the
        // box reads 62, a step up to 72 adds 10, and the model is given 72.7. The current speed is
        // read at each change, so a second step starts from the stored value.
        const double current = m_model->typingCPM();
        m_model->setTypingCPM(current + double(shown - int(std::trunc(current))));
        m_model->applyTypingCPM();
    });
    row->addWidget(stepper);
    row->addStretch(1);
    auto* refresh = new QPushButton(QStringLiteral("更新"), footer);
    refresh->setObjectName(QStringLiteral("refresh"));
    connect(refresh, &QPushButton::clicked, m_model, &StatsModel::load);
    row->addWidget(refresh);
    column->addLayout(row);
    column->addWidget(secondary(QStringLiteral("時短は推定です（あなたが手で打った場合の時間との差）。速度はここで変えられます。"), footer, true));
    column->addWidget(secondary(QStringLiteral("集計はすべてこの Linux の中だけで行われます（外部送信なし）。"), footer, true));
    return footer;
}

} // namespace veskaro
