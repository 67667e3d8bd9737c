// SPDX-License-Identifier: MIT
// The emoji palette rendered on the test X server: its window never takes
// the focus, and its tabs, grid and empty-recents hint follow the model.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/text/emoji_palette.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/screenshot.h"
#include "ui/emoji_palette/emoji_palette_panel_view.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using Model = EmojiPalettePanelModel;

class EmojiPalettePanelViewTest : public ::testing::Test {
protected:
    FakeUserDefaults defaults;
    QStringList picked;
    int closeRequests = 0;
    Model model{Model::Recents::userDefaults(defaults), [this](const QString& e) { picked << e; },
                [this] { ++closeRequests; }};
    EmojiPalettePanelView view{model};

    void showOn(const std::optional<QString>& category)
    {
        model.open(category);
        view.orderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
};

TEST_F(EmojiPalettePanelViewTest, IsAFloatingToolWindowThatNeverTakesTheFocus)
{
    showOn(std::nullopt);
    EXPECT_EQ(view.size(), QSize(620, 392));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(view.windowType(), Qt::Tool);
    EXPECT_TRUE(view.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(view.isActiveWindow());
    // Nothing inside can take the keyboard focus either.
    for (QWidget* child : view.findChildren<QWidget*>())
        EXPECT_EQ(child->focusPolicy() & Qt::ClickFocus, 0) << child->metaObject()->className();
}

TEST_F(EmojiPalettePanelViewTest, ShowsTheSelectedTabsGridAndPicksWithTheFirstClick)
{
    const EmojiPalette::Category& first = EmojiPalette::categories().first();
    showOn(std::nullopt);
    ASSERT_EQ(view.tabButton(u"recent"_s)->text(), u"\U0001F558\u2009最近"_s);
    EXPECT_EQ(view.tabButton(u"recent"_s)->accessibleName(), u"最近の絵文字"_s);
    EXPECT_EQ(view.closeButton()->toolTip(), u"閉じる（Esc）"_s);
    EXPECT_FALSE(view.showsEmptyRecents());
    const int rows = static_cast<int>((first.emoji.size() + 12) / 13);
    EXPECT_EQ(view.grid()->height(), rows * 42);
    EXPECT_EQ(view.grid()->cellRect(13), QRect(view.grid()->cellRect(0).x(), 42, 42, 42)); // the 14th wraps
    EXPECT_EQ(view.footer()->text(), u"押すと、いま入力している場所へ入ります。Esc で閉じます。"_s);
    EXPECT_GE(view.footer()->height(), view.footer()->fontMetrics().lineSpacing()); // not squeezed away

    // Hovering tints a square; a click picks its emoji and the tab stays.
    const QPoint third = view.grid()->cellRect(2).center();
    QMouseEvent move(QEvent::MouseMove, third, view.grid()->mapToGlobal(third), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(view.grid(), &move);
    EXPECT_EQ(view.grid()->hoveredIndex(), 2);
    QTest::mouseClick(view.grid(), Qt::LeftButton, {}, third);
    EXPECT_EQ(picked, QStringList{first.emoji.at(2)});
    EXPECT_EQ(model.categoryID(), first.id);
    test::saveScreenshot(view, u"emoji-palette"_s);

    QTest::mouseClick(view.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closeRequests, 1);
}

// The squares are drawn, not widgets: screen readers get one named button
// per square from the grid's accessible interface, and can press it.
TEST_F(EmojiPalettePanelViewTest, ScreenReadersSeeEachSquareAsAButtonNamedByItsEmoji)
{
    const EmojiPalette::Category& first = EmojiPalette::categories().first();
    showOn(std::nullopt);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view.grid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::List);
    ASSERT_EQ(grid->childCount(), first.emoji.size());
    for (int index : {0, 13, static_cast<int>(first.emoji.size()) - 1}) {
        SCOPED_TRACE(index);
        QAccessibleInterface* cell = grid->child(index);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Button);
        EXPECT_EQ(cell->text(QAccessible::Name), first.emoji.at(index));
        EXPECT_EQ(cell->parent(), grid);
        EXPECT_EQ(grid->indexOfChild(cell), index);
        const QRect square = view.grid()->cellRect(index);
        EXPECT_EQ(cell->rect(), QRect(view.grid()->mapToGlobal(square.topLeft()), square.size()));
        EXPECT_EQ(grid->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    }
    EXPECT_EQ(grid->child(static_cast<int>(first.emoji.size())), nullptr);

    // Pressing through the reader picks, as a click does.
    QAccessibleInterface* third = grid->child(2);
    ASSERT_NE(third->actionInterface(), nullptr);
    third->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picked, QStringList{first.emoji.at(2)});

    // Another tab: the same positions name the new emoji; a list that
    // shrank leaves no button behind its end.
    const EmojiPalette::Category& second = EmojiPalette::categories().at(1);
    model.select(second.id);
    EXPECT_EQ(grid->childCount(), second.emoji.size());
    EXPECT_EQ(grid->child(0)->text(QAccessible::Name), second.emoji.at(0));
    model.select(u"recent"_s);
    EXPECT_EQ(grid->childCount(), 1);
    EXPECT_FALSE(third->isValid());
}

TEST_F(EmojiPalettePanelViewTest, AnEmptyRecentsTabShowsItsHintUntilSomethingWasPicked)
{
    showOn(u"recent"_s);
    EXPECT_TRUE(view.showsEmptyRecents());
    EXPECT_TRUE(view.emptyRecentsHint()->isVisible());
    EXPECT_EQ(view.emptyRecentsHint()->text(), u"まだありません。上の種類から選ぶと、ここに並びます。"_s);
    test::saveScreenshot(view, u"emoji-palette-empty-recents"_s);

    QTest::mouseClick(view.tabButton(EmojiPalette::categories().at(1).id), Qt::LeftButton);
    QTest::mouseClick(view.grid(), Qt::LeftButton, {}, view.grid()->cellRect(0).center());
    QTest::mouseClick(view.tabButton(u"recent"_s), Qt::LeftButton);
    EXPECT_FALSE(view.showsEmptyRecents());
    EXPECT_EQ(model.emoji(), QStringList{EmojiPalette::categories().at(1).emoji.first()});
}

TEST_F(EmojiPalettePanelViewTest, TheSelectedTabIsScrolledToTheMiddleOfTheStrip)
{
    const QString last = EmojiPalette::categories().last().id;
    showOn(last);
    QScrollBar* bar = view.tabStrip()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the strip should be wider than the palette";
    EXPECT_EQ(bar->value(), bar->maximum()); // as far as it goes
    QAbstractButton* tab = view.tabButton(last);
    EXPECT_TRUE(view.tabStrip()->viewport()->rect().contains(
        tab->geometry().translated(-bar->value(), 0).center()));

    model.select(EmojiPalette::categories().at(EmojiPalette::categories().size() / 2).id);
    const QAbstractButton* middle = view.tabButton(model.categoryID());
    const int centre = middle->geometry().center().x() - bar->value();
    EXPECT_NEAR(centre, view.tabStrip()->viewport()->width() / 2, 2);
}

// Tabs beyond the strip's edge are announced by an arrow on that side (no
// tab cut at the edge with nothing to say that more follow), and the arrow
// brings them into view.
TEST_F(EmojiPalettePanelViewTest, ArrowsShowThatMoreTabsFollowAndBringThemIntoView)
{
    showOn(EmojiPalette::categories().first().id);
    QScrollBar* bar = view.tabStrip()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the strip should be wider than the palette";
    ASSERT_EQ(bar->value(), 0);
    EXPECT_TRUE(view.tabsMore()->isVisible());
    EXPECT_TRUE(view.tabsMore()->isEnabled());
    EXPECT_FALSE(view.tabsBack()->isEnabled()) << "nothing lies before the first tab";
    EXPECT_EQ(view.tabsMore()->focusPolicy(), Qt::NoFocus);

    QAbstractButton* last = view.tabButton(EmojiPalette::categories().last().id);
    for (int i = 0; i < 20 && view.tabsMore()->isEnabled(); ++i)
        QTest::mouseClick(view.tabsMore(), Qt::LeftButton);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(view.tabsMore()->isEnabled());
    EXPECT_TRUE(view.tabsBack()->isEnabled());
    EXPECT_TRUE(view.tabStrip()->viewport()->rect().contains(last->geometry().translated(-bar->value(), 0)))
        << "the last tab is whole in view";
}

} // namespace
} // namespace veskaro
