// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "app/help/help_content.h"
#include "app/help/help_navigator.h"
#include "app/help/help_view_model.h"
#include "support/screenshot.h"
#include "ui/common/scene_registry.h"
#include "ui/help/help_link_row.h"
#include "ui/help/help_view.h"
#include "ui/help/help_window.h"

namespace veskaro {
namespace {

// Tests the help guide at three levels: the view model that decides which page is selected, the
// window that draws it, and the link rows that lead into it. A HelpNavigator carries a topic
// request from a link to the model, which consumes it, moves the selection and gives the page a
// new identity. The window then rebuilds the page from its top. The window tests open through one
// scene host and let queued events run before they look at widgets. Small made-up sections stand
// in where the real guide's text would get in the way.
HelpSection page(const char* id, std::optional<QString> category, std::optional<QString> summary,
                 QList<HelpBlock> blocks = {HelpBlock::paragraph(QStringLiteral("本文。"))})
{
    // The title is derived from the id, so page("privacy", ...) is titled "題 privacy", the text
    // the tests compare with.
    return HelpSection::withBlocks({.id = QString::fromUtf8(id), .title = QStringLiteral("題 ") + QString::fromUtf8(id),
                                    .category = std::move(category), .summary = std::move(summary),
                                    .platforms = {HelpPlatform::Desktop}, .blocks = std::move(blocks)});
}

// A small guide: a group without a category, then one with; "records" and
// "privacy" exist, the other topics do not.
QList<HelpSection> smallGuide()
{
    // 18 characters repeated 12 times give 216, enough to wrap over more than two lines. The
    // bullet alignment check depends on that.
    const QString longItem = QStringLiteral("折り返すほど長い箇条書きの項目です。") .repeated(12);
    return {
        page("intro", std::nullopt, std::nullopt,
             {HelpBlock::paragraph(QStringLiteral("<b>太字にならない</b> & <a href=\"x\">リンクでもない</a>")),
              HelpBlock::subheading(QStringLiteral("小見出し")),
              HelpBlock::bullets({longItem, QStringLiteral("短い項目")})}),
        page("records", QStringLiteral("記録"), QStringLiteral("録音の一覧です。")),
        page("privacy", QStringLiteral("記録"), std::nullopt),
    };
}

// Handling one event can post others, such as a layout or a repaint after a change of selection,
// so one pass may not reach the final state. Deferred deletions are not delivered here and need
// their own call.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// ---- The window's state, as a model ------------------------------------------

TEST(HelpViewModelTest, RequestsSelectAndRaiseTheScrollIdentity)
{
    HelpNavigator navigator;
    navigator.request(HelpTopic::Records); // made just before the window opens
    HelpViewModel model(navigator, smallGuide());
    // The constructor takes the first section and leaves the waiting request alone; only start()
    // consumes it.
    EXPECT_EQ(model.selection(), QStringLiteral("intro"));
    EXPECT_EQ(model.scrollRequestCount(), 0);

    model.start();
    EXPECT_EQ(model.selection(), QStringLiteral("records"));
    // The identity is the section id, "#" and the number of scroll requests so far: the first
    // request gives records#1. The selection alone could not tell a repeated request for the same
    // page from no request.
    EXPECT_EQ(model.detailIdentity(), QStringLiteral("records#1"));
    EXPECT_FALSE(navigator.requested());

    // The same page again: a new identity, so it is shown from its top again.
    navigator.request(HelpTopic::Records);
    EXPECT_EQ(model.detailIdentity(), QStringLiteral("records#2"));
    EXPECT_FALSE(navigator.requested());

    // A page the guide does not have: consumed, nothing else changes.
    navigator.request(HelpTopic::Shortcuts);
    EXPECT_FALSE(navigator.requested());
    // The count must stay at 2 as well, or the page being read would jump to its top for a topic
    // that cannot be shown.
    EXPECT_EQ(model.detailIdentity(), QStringLiteral("records#2"));

    model.select(std::nullopt);
    EXPECT_FALSE(model.selected());
    model.select(QStringLiteral("privacy"));
    EXPECT_EQ(model.selected()->title(), QStringLiteral("題 privacy"));
    // An id the guide lacks yields no section; there is no fallback to the first page or to the
    // one selected before.
    model.select(QStringLiteral("gone"));
    EXPECT_FALSE(model.selected());
}

// With no first section to fall back on, the selection stays unset instead of holding an empty id.
TEST(HelpViewModelTest, EmptyGuideHasNoSelection)
{
    HelpNavigator navigator;
    HelpViewModel model(navigator, {});
    EXPECT_FALSE(model.selection());
    EXPECT_FALSE(model.selected());
}

// ---- The window, rendered --------------------------------------------------

// The help window as the program opens it: its scene, "help", in the registry
// that keeps each window single.
class HelpScene {
public:
    explicit HelpScene(HelpNavigator& navigator, QList<HelpSection> sections = HelpContent::desktopSections())
    {
        // The navigator is captured by reference and must outlive the host, so tests declare it
        // first. The sections are copied into the factory, so a window made after a close gets the
        // same guide.
        m_scenes.registerScene(QStringLiteral("help"), [&navigator, sections] { return new HelpWindow(navigator, sections); });
    }
    void open() { m_scenes.open(QStringLiteral("help")); }
    // Null while no help window exists, as after a close; check it before dereferencing.
    [[nodiscard]] HelpWindow* window() const
    {
        return qobject_cast<HelpWindow*>(m_scenes.window(QStringLiteral("help")));
    }

private:
    SceneRegistry m_scenes;
};

class HelpWindowTest : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this one returns the window.
    HelpWindow& open(HelpScene& host)
    {
        host.open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.window(), 5000));
        settle();
        return *host.window();
    }
    // Labels come in page order: title, summary if there is one, then the blocks. They belong to
    // the page's widget, so fetch them again after the page changes.
    static QList<QLabel*> detailLabels(const HelpView& view)
    {
        return view.detail() ? view.detail()->widget()->findChildren<QLabel*>() : QList<QLabel*>{};
    }
};

TEST_F(HelpWindowTest, OpensAtTheFirstPageWithTheWholeTableOfContents)
{
    HelpNavigator navigator;
    HelpScene host(navigator);
    HelpWindow& window = open(host);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Veskaro 使い方"));
    EXPECT_EQ(window.size(), QSize(860, 680));
    EXPECT_EQ(window.minimumSize(), QSize(720, 520));

    const QTreeWidget* toc = window.view().tableOfContents();
    int headers = 0;
    int rows = 0;
    // The iterator visits nested items too. Category headers are told from pages by not being
    // selectable. It takes a non-const tree, hence the cast, though nothing is modified.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(toc)); *it; ++it) {
        if ((*it)->flags() & Qt::ItemIsSelectable)
            ++rows;
        else
            ++headers;
    }
    // Tied to the real guide: adding or removing a category group changes this number.
    EXPECT_EQ(headers, 12);
    EXPECT_EQ(rows, HelpContent::desktopSections().size()) << "every section of the guide";
    ASSERT_EQ(toc->selectedItems().size(), 1);
    EXPECT_EQ(toc->selectedItems().first()->data(0, Qt::UserRole), QStringLiteral("getting-started"));

    const QList<QLabel*> labels = detailLabels(window.view());
    ASSERT_GE(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("アプリの始め方（最初の5分）"));
    EXPECT_EQ(labels[0]->font().pixelSize(), 20);
    EXPECT_EQ(labels[1]->text(), QStringLiteral("はじめの設定から、最初の1行を声で入れるまでの順番です。"));
    EXPECT_EQ(window.view().detail()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(window.view().detail()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const QLayout* column = window.view().detail()->widget()->layout();
    EXPECT_EQ(column->contentsMargins(), QMargins(20, 20, 20, 20));
    EXPECT_EQ(column->spacing(), 12);
    EXPECT_GE(toc->width(), 240);
    EXPECT_LE(toc->width(), 340);
    veskaro::test::saveScreenshot(window, QStringLiteral("help-window"));
}

TEST_F(HelpWindowTest, TopicRequestShowsItsSectionFromTheTop)
{
    HelpNavigator navigator;
    HelpScene host(navigator);
    QWidget settings; // stands in for a settings tab
    // The link is a child of settings but lives on the stack. Declared after its parent, it is
    // destroyed first and detaches itself, so the parent does not delete it again.
    HelpLinkRow link(HelpTopic::Privacy, navigator, [&host] { host.open(); }, &settings);
    settings.resize(520, 60);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings, 5000));
    EXPECT_EQ(link.text(), QStringLiteral("使い方をひらく: クラウドを選ぶと、何が送られるのか"));
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.font().pixelSize(), 14);

    // The window is closed: the click opens it at the page.
    QTest::mouseClick(&link, Qt::LeftButton);
    ASSERT_TRUE(host.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window(), 5000));
    settle();
    HelpView& view = host.window()->view();
    EXPECT_EQ(host.window()->model().selection(), QStringLiteral("privacy"));
    EXPECT_EQ(view.detail()->objectName(), QStringLiteral("privacy"));
    EXPECT_EQ(view.tableOfContents()->selectedItems().first()->data(0, Qt::UserRole), QStringLiteral("privacy"));
    EXPECT_FALSE(navigator.requested());

    // Scrolled halfway down, the same link brings the page back to its top.
    QScrollBar* bar = view.detail()->verticalScrollBar();
    // Without room to scroll, the position would be 0 all along and the check for a return to the
    // top would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    // Kept only to compare addresses. The repeated request replaces the scroll area, so this
    // pointer must not be dereferenced afterwards.
    const QScrollArea* before = view.detail();
    link.click();
    settle();
    EXPECT_NE(view.detail(), before);
    EXPECT_EQ(view.detail()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.detail()->objectName(), QStringLiteral("privacy"));
    veskaro::test::saveScreenshot(*host.window(), QStringLiteral("help-window-privacy"));

    // Another topic switches the page of the open window.
    HelpLinkRow records(HelpTopic::Records, navigator, [&host] { host.open(); });
    records.click();
    settle();
    EXPECT_EQ(view.detail()->objectName(), QStringLiteral("records"));
}

TEST_F(HelpWindowTest, OpeningAgainKeepsThePageAndANewWindowStartsAtTheFirst)
{
    HelpNavigator navigator;
    HelpScene host(navigator);
    HelpWindow& window = open(host);
    // Selects directly in the model, without the navigator, so no request is left waiting when the
    // scene is opened again.
    window.model().select(QStringLiteral("csv"));
    host.open(); // the menu's row, with no request: the window stays at the page being read
    settle();
    EXPECT_EQ(host.window(), &window);
    EXPECT_EQ(window.view().detail()->objectName(), QStringLiteral("csv"));

    window.close();
    settle();
    // The closed window is destroyed through a deferred delete, which settle() does not deliver.
    // From here on the window reference is dangling; use reopened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(host.window());
    HelpWindow& reopened = open(host);
    EXPECT_EQ(reopened.model().selection(), QStringLiteral("getting-started"));
}

TEST_F(HelpWindowTest, GuideTextIsShownAsWrittenInPlainText)
{
    HelpNavigator navigator;
    HelpScene host(navigator, smallGuide());
    HelpWindow& window = open(host);
    HelpView& view = window.view();

    const QList<QLabel*> labels = detailLabels(view);
    for (const QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << qPrintable(label->text());
    EXPECT_EQ(labels[0]->text(), QStringLiteral("題 intro"));
    // No summary: the title is followed by the first block.
    EXPECT_EQ(labels[1]->text(), QStringLiteral("<b>太字にならない</b> & <a href=\"x\">リンクでもない</a>"));
    EXPECT_EQ(labels[2]->font().pixelSize(), 17);

    // A wrapped bullet keeps its mark on the first line.
    const QLabel* mark = labels[3];
    // Indices for the intro page: 0 title, 1 paragraph, 2 subheading, 3 mark and 4 text of the
    // first bullet.
    const QLabel* item = labels[4];
    EXPECT_EQ(mark->text(), QStringLiteral("・"));
    EXPECT_GT(item->height(), 2 * item->fontMetrics().height());
    // Both positions are mapped to the window, since each label's own coordinates are relative to
    // its parent.
    EXPECT_EQ(mark->mapTo(&window, QPoint()).y(), item->mapTo(&window, QPoint()).y());

    // A group without a category has no header; a row without a summary has one line.
    QTreeWidget* toc = view.tableOfContents();
    // The intro row stands at the top level by itself; the second item is the 記録 header, with
    // records and privacy as children 0 and 1.
    ASSERT_EQ(toc->topLevelItemCount(), 2);
    EXPECT_EQ(toc->topLevelItem(0)->data(0, Qt::UserRole), QStringLiteral("intro"));
    EXPECT_EQ(toc->itemWidget(toc->topLevelItem(0), 0)->findChildren<QLabel*>().size(), 1);
    QTreeWidgetItem* header = toc->topLevelItem(1);
    EXPECT_EQ(qobject_cast<QLabel*>(toc->itemWidget(header, 0))->text(), QStringLiteral("記録"));
    // Records has a summary, so its row holds two labels, title and summary.
    EXPECT_EQ(toc->itemWidget(header->child(0), 0)->findChildren<QLabel*>().size(), 2);

    // Clearing the selection shows the placeholder; a click shows that page.
    toc->clearSelection();
    settle();
    EXPECT_FALSE(view.detail());
    EXPECT_TRUE(view.placeholder()->isVisible());
    EXPECT_EQ(view.placeholder()->text(), QStringLiteral("左の目次から選んでください。"));
    header->child(1)->setSelected(true);
    settle();
    EXPECT_EQ(view.detail()->objectName(), QStringLiteral("privacy"));
}

TEST_F(HelpWindowTest, LinkToAPageTheGuideLacksShowsNothing)
{
    HelpNavigator navigator;
    bool opened = false;
    QWidget holder;
    // The small guide has no shortcuts page. The holder is shown, so an invisible link means the
    // row hid itself and not that its parent is hidden.
    HelpLinkRow link(HelpTopic::Shortcuts, navigator, [&opened] { opened = true; }, smallGuide(), &holder);
    holder.show();
    settle();
    EXPECT_FALSE(link.isVisible());
    EXPECT_FALSE(link.isEnabled());
    // A click on a disabled button does nothing, so neither the opener runs nor a request is left
    // for the next window.
    link.click();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(navigator.requested());
}

} // namespace
} // namespace veskaro
