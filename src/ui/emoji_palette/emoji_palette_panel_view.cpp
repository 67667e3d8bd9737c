// SPDX-License-Identifier: MIT
#include "ui/common/window_shape.h"
#include "ui/emoji_palette/emoji_palette_panel_view.h"

#include <utility>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QPointer>
#include <QWindow>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace veskaro {

namespace {

constexpr int kCardInset = 8; // the band around the card that holds its shadow
constexpr int kCardRadius = 12;
constexpr int kPadding = 12;

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed pixel sizes
// around it, such as the 32-pixel tab strip.
QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// The colour comes in by value, so the palette it was read from stays as it is. Any alpha it
// already had is replaced, not multiplied.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// A tab of the strip: icon and name on a rounded tint while selected.
class TabButton final : public QAbstractButton {
public:
    TabButton(const EmojiPalettePanelModel::Tab& tab, QWidget* parent) : QAbstractButton(parent)
    {
        // The icon and the name are one string with a thin space between them; the accessible name
        // below leaves the icon out, so a reader speaks only words.
        setText(tab.icon + QStringLiteral("\u2009") + tab.name);
        setFont(pixelFont(15));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(tab.name + QStringLiteral("の絵文字"));
    }
    void setSelected(bool selected)
    {
        // render() sets every tab at each change of the model, so only the tabs whose state really
        // flips are repainted.
        if (m_selected != selected) {
            m_selected = selected;
            update();
        }
    }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    QSize sizeHint() const override
    {
        // The text gets 7 pixels at each side and 4 above and below: 80 by 20 pixels of text make
        // a tab of 94 by 28, within the 30 the strip leaves between its margins.
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text()) + 14, fm.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(palette().color(QPalette::Highlight), 0.25));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_selected = false;
};

// The close button: a bold "x" in a 26-square that is clickable all over.
class CloseButton final : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(26, 26);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("閉じる（Esc）"));
        setAccessibleName(QStringLiteral("閉じる"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::WindowText), 2.2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // Eight pixels off each side of 26 leave a 10-pixel cross in the middle, while the whole
        // square still takes the click.
        const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -8);
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
    }
};

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    // 0.4 * 0.25 gives an alpha of 0.1. The line is the frame's own background, filled from the
    // Window role, so the tint goes into a palette that belongs to this frame alone.
    pal.setColor(QPalette::Window, withAlpha(pal.color(QPalette::WindowText), 0.4 * 0.25));
    line->setPalette(pal);
    return line;
}

QScrollArea* bareScrollArea(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    // The inner widget is stretched to the viewport but not pressed below its minimum size. That
    // is why EmojiGrid::setEmoji sets a minimum height: without it there would be nothing to
    // scroll.
    area->setWidgetResizable(true);
    // An unfilled viewport lets the card that the panel paints show through.
    area->viewport()->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return area;
}

} // namespace

// --- Accessibility of the drawn squares ---

namespace {

// One square, seen by screen readers as a button named by its emoji. It
// stands for a position in the grid, as the squares themselves do.
class EmojiCellAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The grid is held by a QPointer and the square by its position. A reader may keep this object
    // after the grid is gone or its list has become shorter; isValid() covers both cases.
    EmojiCellAccessible(EmojiGrid* grid, int index) : m_grid(grid), m_index(index) {}

    bool isValid() const override { return m_grid && m_index < m_grid->count(); }
    // No QObject stands behind a square, so Qt cannot find this interface through one;
    // EmojiGridAccessible::child registers it by hand instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_grid ? QAccessible::queryAccessibleInterface(m_grid.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_grid->emojiAt(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // cellRect is in the grid's coordinates, while readers expect the screen's.
        const QRect cell = m_grid->cellRect(m_index);
        return QRect(m_grid->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // Out of the scrolled view, or the grid not shown at all.
        const QRect visible = m_grid->visibleRegion().boundingRect();
        // A square scrolled out of view is offscreen but not invisible; invisible is kept for a
        // grid that is hidden as a whole.
        s.invisible = !m_grid->isVisible();
        s.offscreen = !visible.intersects(m_grid->cellRect(m_index));
        s.hotTracked = m_grid->hoveredIndex() == m_index;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the class has two bases, and the action part lies at its own address
        // within the object. A void pointer made from plain this would not point to it.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    int index() const { return m_index; }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Pressing through a reader takes the same way as a mouse click, through EmojiGrid::pick
        // and its picked signal.
        if (name == pressAction() && isValid())
            m_grid->pick(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<EmojiGrid> m_grid;
    int m_index;
};

// The grid as a list of those buttons. They are made when a reader first
// asks for one and live as long as the grid.
class EmojiGridAccessible final : public QAccessibleWidget {
public:
    explicit EmojiGridAccessible(EmojiGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}
    ~EmojiGridAccessible() override
    {
        // Registered interfaces belong to Qt's accessibility cache, which would keep the squares
        // after the grid's own interface has gone; they are deleted here by id.
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return grid()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= grid()->count())
            return nullptr;
        // A square asked for again gets the interface it had before. Entries beyond a shortened
        // list stay in the hash and serve again when the list grows; they need no update, since
        // each reads its emoji by position.
        if (const auto it = m_cells.constFind(index); it != m_cells.cend())
            return QAccessible::accessibleInterface(*it);
        auto* cell = new EmojiCellAccessible(grid(), index);
        // Registering hands the object to Qt's cache and returns the id under which both this
        // class and Qt find it later.
        m_cells.insert(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Only squares already made by child() can be found. One whose position now lies past the
        // end of the list counts as no child, like a stranger: -1.
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < grid()->count() ? it.key() : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Off the squares indexAt gives -1, which child() answers with null.
        return child(grid()->indexAt(grid()->mapFromGlobal(QPoint(x, y))));
    }

private:
    EmojiGrid* grid() const { return static_cast<EmojiGrid*>(widget()); }
    // Mutable because child() is const in Qt's interface but fills this on demand.
    mutable QHash<int, QAccessible::Id> m_cells;
};

// Qt offers class names to each installed factory. Null for all others lets it go on to the next
// factory, and the name has to include the namespace to match.
QAccessibleInterface* emojiGridAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("veskaro::EmojiGrid") && object && object->isWidgetType())
        return new EmojiGridAccessible(static_cast<EmojiGrid*>(object));
    return nullptr;
}

} // namespace

// --- EmojiGrid ---

EmojiGrid::EmojiGrid(QWidget* parent) : QWidget(parent)
{
    // The initialiser of a static local runs once in the process, so further grids do not install
    // the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(emojiGridAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Without tracking, move events come only while a button is held, and the hover tint would not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The colour emoji font first: the interface font's own black-and-white
    // faces would otherwise win for the emoji that also exist as text.
    QFont f;
    // f.family() is read before the new list is set, so the interface font remains as the second
    // choice for what the emoji font lacks.
    f.setFamilies({QStringLiteral("Noto Color Emoji"), f.family()});
    f.setPixelSize(kGlyph);
    setFont(f);
}

void EmojiGrid::setEmoji(const QStringList& emoji)
{
    m_emoji = emoji;
    // Both are positions in the old list. Forgetting the press also means that a button held down
    // across the change picks nothing when released.
    m_hovered = -1;
    m_pressed = -1;
    updateGeometry();
    // sizeHint() counts the rows of m_emoji, so this has to follow the assignment above.
    setMinimumHeight(sizeHint().height());
    update();
    // Readers drop the buttons they knew and ask again.
    QAccessibleEvent changed(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&changed);
}

void EmojiGrid::pick(int index)
{
    // A position out of range is ignored, so callers may pass one that has gone stale.
    if (index >= 0 && index < m_emoji.size())
        Q_EMIT picked(m_emoji.at(index));
}

QSize EmojiGrid::sizeHint() const
{
    // Rounded up, so that a part row counts whole: kColumns + 1 emoji give two rows, and an empty
    // list gives none and a height of zero.
    const int rows = (static_cast<int>(m_emoji.size()) + kColumns - 1) / kColumns;
    return {kColumns * kCell, rows * kCell};
}

QRect EmojiGrid::cellRect(int index) const
{
    // The columns are centred in the grid's width.
    const int left = (width() - kColumns * kCell) / 2;
    // indexAt undoes this calculation; the two must share the same left edge and order of squares,
    // or clicks would land beside what is drawn.
    return {left + (index % kColumns) * kCell, (index / kColumns) * kCell, kCell, kCell};
}

int EmojiGrid::indexAt(const QPoint& p) const
{
    const int left = (width() - kColumns * kCell) / 2;
    // Points above or to the left must go before the division: it rounds toward zero, so a y of -1
    // would count as row 0.
    if (p.x() < left || p.x() >= left + kColumns * kCell || p.y() < 0)
        return -1;
    const int index = (p.y() / kCell) * kColumns + (p.x() - left) / kCell;
    // This rejects the unfilled end of the last row as well as all that lies below it.
    return index < m_emoji.size() ? index : -1;
}

void EmojiGrid::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    // Only the rows that need painting are drawn.
    const int firstRow = std::max(0, event->rect().top() / kCell);
    // QRect::bottom() is the last row of pixels inside the rectangle, so an area exactly two
    // squares high from the top gives rows 0 and 1. The last row may lie past the list; the loop
    // returns at the first position without an emoji.
    const int lastRow = event->rect().bottom() / kCell;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            const int index = row * kColumns + col;
            if (index >= m_emoji.size())
                return;
            const QRect cell = cellRect(index);
            if (index == m_hovered) {
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(ink, 0.1));
                p.drawRoundedRect(QRectF(cell), 6, 6);
            }
            // Set anew for each square, because the hover tint leaves NoPen behind and text is not
            // drawn without a pen.
            p.setPen(ink);
            p.drawText(cell, Qt::AlignCenter, m_emoji.at(index));
        }
    }
}

void EmojiGrid::mouseMoveEvent(QMouseEvent* event)
{
    const int index = indexAt(event->position().toPoint());
    // The grid repaints when the pointer enters another square or leaves them all, not at every
    // pixel it moves.
    if (index != m_hovered) {
        m_hovered = index;
        update();
    }
}

void EmojiGrid::leaveEvent(QEvent*)
{
    // No move event follows once the pointer is outside, so the last square would stay tinted
    // without this.
    if (m_hovered != -1) {
        m_hovered = -1;
        update();
    }
}

void EmojiGrid::mousePressEvent(QMouseEvent* event)
{
    // A press with another button also overwrites the remembered square, so it cancels a left
    // press still under way.
    m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = indexAt(event->position().toPoint());
    // The press is forgotten whatever the release turns out to be. Since -1 stands for no square
    // on both sides, the test below also asks for index >= 0; otherwise a press and release beside
    // the squares would match.
    const int pressed = std::exchange(m_pressed, -1);
    // A press and release on the same square, as a button would have it.
    if (event->button() == Qt::LeftButton && index >= 0 && index == pressed)
        pick(index);
}

// --- EmojiPalettePanelView ---

EmojiPalettePanelView::EmojiPalettePanelView(EmojiPalettePanelModel& model, WindowShape::CompositingProbe compositing)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_model(model), m_compositingProbe(std::move(compositing))
{
    // Never the active window: the focus stays in the field the emoji goes to.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // The window needs transparency of its own for the shadow band and the round corners, where
    // paintEvent leaves the background showing.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("絵文字一覧"));
    // The size has to stay kFrame: orderFront computes the window's shape from it, while
    // paintEvent draws the card from rect().
    setFixedSize(kFrame);

    auto* column = new QVBoxLayout(this);
    // The contents start 20 pixels in: 8 of shadow band and 12 of padding inside the card.
    column->setContentsMargins(kCardInset + kPadding, kCardInset + kPadding, kCardInset + kPadding,
                               kCardInset + kPadding);
    column->setSpacing(8);

    // Title row.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("絵文字一覧"), this);
    title->setFont(pixelFont(15, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    m_close = new CloseButton(this);
    // The view does not hide itself here; the request goes to the model.
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_model.requestClose(); });
    header->addWidget(m_close);
    column->addLayout(header);

    // Tab strip.
    m_tabStrip = bareScrollArea(this);
    m_tabStrip->setFixedHeight(32);
    // Though never shown, the scroll bar still holds the range and position that the arrows and
    // centreSelectedTab work with.
    m_tabStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto* tabs = new QHBoxLayout(strip);
    tabs->setContentsMargins(0, 1, 0, 1);
    tabs->setSpacing(4);
    for (const EmojiPalettePanelModel::Tab& tab : m_model.tabs()) {
        auto* button = new TabButton(tab, strip);
        // The lambda keeps its own copy of the id, since the tab reference ends with this turn of
        // the loop.
        const QString id = tab.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { m_model.select(id); });
        tabs->addWidget(button);
        m_tabButtons.insert(id, button);
    }
    // Takes up the spare room, so that tabs narrower than the strip stay together at the left.
    tabs->addStretch(1);
    m_tabStrip->setWidget(strip);
    // More tabs than the strip shows: an arrow on the side where they lie,
    // instead of a tab cut at the edge with nothing to say that more follow.
    const auto arrow = [this](const QString& text, const QString& name, const QString& tip, int direction) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setObjectName(name);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(20, 30);
        connect(button, &QToolButton::clicked, this, [this, direction] {
            QScrollBar* bar = m_tabStrip->horizontalScrollBar();
            // A click moves by two thirds of the visible width, so some of the tabs seen before
            // remain in view: 240 pixels in a strip of 360, and never less than 40. The scroll bar
            // itself keeps the value within its range.
            bar->setValue(bar->value() + direction * std::max(40, m_tabStrip->viewport()->width() * 2 / 3));
        });
        return button;
    };
    m_tabsBack = arrow(QStringLiteral("‹"), QStringLiteral("tabsBack"), QStringLiteral("前の種類を表示"), -1);
    m_tabsMore = arrow(QStringLiteral("›"), QStringLiteral("tabsMore"), QStringLiteral("ほかの種類を表示"), +1);
    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(2);
    tabRow->addWidget(m_tabsBack);
    tabRow->addWidget(m_tabStrip, 1);
    tabRow->addWidget(m_tabsMore);
    column->addLayout(tabRow);
    QScrollBar* tabBar = m_tabStrip->horizontalScrollBar();
    // The range is settled only when the layout gives the strip its width, and that may happen
    // after this constructor; the arrows follow from these signals. Both arrows must exist before
    // the first call.
    connect(tabBar, &QScrollBar::rangeChanged, this, &EmojiPalettePanelView::updateTabArrows);
    connect(tabBar, &QScrollBar::valueChanged, this, &EmojiPalettePanelView::updateTabArrows);
    updateTabArrows();
    column->addWidget(divider(this));

    // Emoji area.
    m_area = new QStackedWidget(this);
    m_gridArea = bareScrollArea(m_area);
    m_gridArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_gridArea->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    auto* gridHolder = new QWidget;
    auto* gridColumn = new QVBoxLayout(gridHolder);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new EmojiGrid(gridHolder);
    gridColumn->addWidget(m_grid);
    // The stretch keeps a short grid at the top instead of spreading it over the height.
    gridColumn->addStretch(1);
    m_gridArea->setWidget(gridHolder);
    connect(m_grid, &EmojiGrid::picked, this,
            [this](const QString& emoji) { m_picking.run([&] { m_model.pick(emoji); }); });
    m_emptyHint = new QLabel(QStringLiteral("まだありません。上の種類から選ぶと、ここに並びます。"), m_area);
    m_emptyHint->setFont(pixelFont(15));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_area->addWidget(m_gridArea);
    m_area->addWidget(m_emptyHint);
    column->addWidget(m_area, 1);
    column->addWidget(divider(this));

    m_footer = new QLabel(QStringLiteral("押すと、いま入力している場所へ入ります。Esc で閉じます。"), this);
    m_footer->setFont(pixelFont(14));
    m_footer->setWordWrap(true);
    // At most two lines, never squeezed.
    m_footer->setMaximumHeight(QFontMetrics(m_footer->font()).lineSpacing() * 2 + 2);
    // The label keeps to its own height, up to the cap above, and the emoji area with its stretch
    // of 1 takes all the rest.
    m_footer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_footer);

    connect(&m_model, &EmojiPalettePanelModel::changed, this, &EmojiPalettePanelView::render);
    // The model may hold a category already, and its changed signal has not reached this view yet.
    render();
}

EmojiPalettePanelView::~EmojiPalettePanelView() = default;

std::optional<QRect> EmojiPalettePanelView::availableGeometry() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the first one listed is used; with none at all the caller gets
    // nullopt and must do without a position.
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

void EmojiPalettePanelView::orderFront()
{
    // Without a compositing manager the corners outside the card would be black.
    const QRectF card = QRectF(QPointF(0, 0), QSizeF(kFrame)).adjusted(kCardInset, kCardInset, -kCardInset, -kCardInset);
    // The shape is applied before show(), so the window does not appear first with the wrong
    // corners. The region is the card itself, the frame less 8 pixels on each side.
    WindowShape::apply(*this, WindowShape::roundedRegion(card, kCardRadius), WindowShape::compositing(m_compositingProbe));
    show();
    // For a panel already visible, show() changes nothing, and this is what brings it above the
    // other windows.
    raise();
}

void EmojiPalettePanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The tabs have been laid out by now; the call made from render() in the constructor returned
    // early because the panel was not visible.
    centreSelectedTab();
}

bool EmojiPalettePanelView::showsEmptyRecents() const
{
    // Answers from the page on display, not from the model, so it tells what the user sees.
    return m_area->currentWidget() == m_emptyHint;
}

void EmojiPalettePanelView::render()
{
    for (auto it = m_tabButtons.cbegin(); it != m_tabButtons.cend(); ++it)
        static_cast<TabButton*>(it.value())->setSelected(it.key() == m_model.categoryID());
    if (m_model.showsEmptyRecents()) {
        // The grid is left with its former emoji behind the hint; they are replaced before its
        // page is shown again.
        m_area->setCurrentWidget(m_emptyHint);
    } else {
        // The new list goes in before the page is turned, so the old one does not show through.
        // Each change of the model also returns the view to the top, even within the same
        // category.
        m_grid->setEmoji(m_model.emoji());
        m_area->setCurrentWidget(m_gridArea);
        m_gridArea->verticalScrollBar()->setValue(0);
    }
    centreSelectedTab();
}

void EmojiPalettePanelView::updateTabArrows()
{
    const QScrollBar* bar = m_tabStrip->horizontalScrollBar();
    // The maximum is how far the tabs reach beyond the strip, so zero means that all of them fit
    // and neither arrow is needed.
    const bool overflows = bar->maximum() > 0;
    // Hidden arrows keep their room, so the strip does not jump when they come.
    for (QAbstractButton* button : {m_tabsBack, m_tabsMore}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        button->setVisible(overflows);
    }
    // At an end the arrow is disabled, not hidden. With a range of 0 to 120, position 0 leaves
    // only the forward arrow active, 120 only the back one, and anything between both.
    m_tabsBack->setEnabled(bar->value() > bar->minimum());
    m_tabsMore->setEnabled(bar->value() < bar->maximum());
}

void EmojiPalettePanelView::centreSelectedTab()
{
    // value() gives null for a category without a tab, and then the strip stays where it is.
    QAbstractButton* tab = m_tabButtons.value(m_model.categoryID());
    // Before the first show the tabs have no places yet: showEvent comes back here.
    if (!tab || !isVisible())
        return;
    const int centre = tab->geometry().center().x();
    // A tab centred at 500 in a strip 300 wide scrolls to 350. One centred at 100 would ask for
    // -50, which the scroll bar turns into 0, so tabs near the ends stay off centre.
    m_tabStrip->horizontalScrollBar()->setValue(centre - m_tabStrip->viewport()->width() / 2);
}

void EmojiPalettePanelView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kCardInset, kCardInset, -kCardInset, -kCardInset);
    // A soft shadow below the card: black at 0.28 fading out over 10 pixels, 3 down.
    for (int i = 10; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // Ten rounded rectangles are laid over each other from the widest inward, so the darkness
        // adds up toward the card. The outermost reaches 7 pixels out with an alpha of 1 of 255,
        // the innermost 0.7 pixels with 12.
        p.setBrush(QColor(0, 0, 0, static_cast<int>(0.28 * 255 / 10.0 * (11 - i) / 5.5)));
        p.drawRoundedRect(card.adjusted(-i * 0.7, -i * 0.7 + 3, i * 0.7, i * 0.7 + 3), kCardRadius + i * 0.7,
                          kCardRadius + i * 0.7);
    }
    // The card: the window colour, slightly see-through, and a faint outline.
    p.setBrush(withAlpha(palette().color(QPalette::Window), 0.96));
    // The pen has to be set again here, as the shadow left it at NoPen and the card would have no
    // outline.
    p.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.12), 1));
    p.drawRoundedRect(card, kCardRadius, kCardRadius);
}

} // namespace veskaro
