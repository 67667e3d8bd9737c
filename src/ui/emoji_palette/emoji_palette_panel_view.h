// SPDX-License-Identifier: MIT
// The emoji palette's window and content: a rounded card with the title and
// close button, a strip of category tabs, a grid of emoji (or a hint when the
// recents tab is empty) and a usage line. The window floats above others and
// never takes the keyboard focus; every control works with the pointer, and
// the first click on it acts, so the emoji lands in the field that kept the
// focus. Esc is the controller's global key, not the window's.
#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

#include "app/controller/reentrancy_guard.h"
#include "app/emoji_palette/emoji_palette_panel_controller.h"
#include "ui/common/window_shape.h"

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace veskaro {

// The emoji squares, drawn rather than made one widget each: nothing exists
// per emoji, so a long category costs no more to show than its visible rows.
// Screen readers still see one button per square, named by its emoji
// (an accessible list whose items are made as they are asked for).
class EmojiGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 13;
    static constexpr int kCell = 42;
    static constexpr int kGlyph = 28;

    explicit EmojiGrid(QWidget* parent = nullptr);
    void setEmoji(const QStringList& emoji);
    [[nodiscard]] QRect cellRect(int index) const;
    [[nodiscard]] int hoveredIndex() const { return m_hovered; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] int count() const { return static_cast<int>(m_emoji.size()); }
    [[nodiscard]] QString emojiAt(int index) const { return m_emoji.value(index); }
    // The square under a point of the grid; -1 for none.
    [[nodiscard]] int indexAt(const QPoint& p) const;
    // As a click on the square would.
    void pick(int index);

Q_SIGNALS:
    void picked(const QString& emoji);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList m_emoji;
    int m_hovered = -1;
    int m_pressed = -1;
};

class EmojiPalettePanelView final : public QWidget, public EmojiPaletteWindow {
    Q_OBJECT
public:
    static constexpr QSize kFrame{620, 392};

    explicit EmojiPalettePanelView(EmojiPalettePanelModel& model, WindowShape::CompositingProbe compositing = {});
    ~EmojiPalettePanelView() override;

    // EmojiPaletteWindow
    std::optional<QRect> availableGeometry() const override;
    QSize frameSize() const override { return kFrame; }
    void moveTo(const QPoint& topLeft) override { move(topLeft); }
    void orderFront() override;
    void orderOut() override { hide(); }

    // For tests and screenshots.
    [[nodiscard]] QAbstractButton* tabButton(const QString& id) const { return m_tabButtons.value(id); }
    [[nodiscard]] QAbstractButton* closeButton() const { return m_close; }
    [[nodiscard]] EmojiGrid* grid() const { return m_grid; }
    [[nodiscard]] QScrollArea* tabStrip() const { return m_tabStrip; }
    // The arrows beside the tab strip: shown while tabs lie beyond its edges,
    // enabled towards the side that has more; a click moves the strip on.
    [[nodiscard]] QAbstractButton* tabsBack() const { return m_tabsBack; }
    [[nodiscard]] QAbstractButton* tabsMore() const { return m_tabsMore; }
    [[nodiscard]] QScrollArea* gridArea() const { return m_gridArea; }
    [[nodiscard]] QLabel* emptyRecentsHint() const { return m_emptyHint; }
    [[nodiscard]] QLabel* footer() const { return m_footer; }
    [[nodiscard]] bool showsEmptyRecents() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void centreSelectedTab();
    void updateTabArrows();

    EmojiPalettePanelModel& m_model;
    WindowShape::CompositingProbe m_compositingProbe;
    ReentrancyGuard m_picking; // an insertion that waits must not start another from its nested loop
    QHash<QString, QAbstractButton*> m_tabButtons;
    QAbstractButton* m_close = nullptr;
    QScrollArea* m_tabStrip = nullptr;
    QAbstractButton* m_tabsBack = nullptr;
    QAbstractButton* m_tabsMore = nullptr;
    QStackedWidget* m_area = nullptr;
    QScrollArea* m_gridArea = nullptr;
    EmojiGrid* m_grid = nullptr;
    QLabel* m_emptyHint = nullptr;
    QLabel* m_footer = nullptr;
};

} // namespace veskaro
