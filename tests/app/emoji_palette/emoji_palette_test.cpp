// SPDX-License-Identifier: MIT
// The emoji palette as a model: which tab opens, what is remembered, how the
// panel is placed, shown and closed.
#include <gtest/gtest.h>

#include "app/emoji_palette/emoji_palette_panel_controller.h"
#include "core/text/emoji_palette.h"
#include "platform/testing/fake_user_defaults.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using Model = EmojiPalettePanelModel;
// The tests go from plain functions to the whole palette. The recents list and the placement are
// checked as values in and values out. The model runs on fake user defaults, where it remembers
// the last tab and the recent emoji, and hands each pick to a callback. The controller adds a
// window from a factory, here a fake that records moves and whether it is in front, so no real
// screen is needed. A pick travels from the model to the stored recents and on to the listener.
const QString kRecent = u"recent"_s;

// The ids are read from the catalogue, so the tests hold when its categories change, as long as
// there are at least two.
QString firstCategory() { return EmojiPalette::categories().first().id; }
QString secondCategory() { return EmojiPalette::categories().at(1).id; }

TEST(EmojiRecentsTest, KeepsOneEntryPerEmojiNewestFirstAndAtMost32)
{
    EXPECT_EQ(EmojiRecents::updated({}, u"😀"_s), QStringList{u"😀"_s});
    // A repeated emoji moves to the front and is not added again: 😀 leaves the middle, and 🐶 and 🐱
    // keep their order.
    EXPECT_EQ(EmojiRecents::updated({u"🐶"_s, u"😀"_s, u"🐱"_s}, u"😀"_s), (QStringList{u"😀"_s, u"🐶"_s, u"🐱"_s}));

    // Adding 0 to 32 gives 33 different entries, one more than the limit.
    QStringList list;
    for (int i = 0; i < 33; ++i)
        list = EmojiRecents::updated(list, QString::number(i));
    ASSERT_EQ(list.size(), 32);
    EXPECT_EQ(list.first(), u"32"_s);
    EXPECT_EQ(list.last(), u"1"_s); // the oldest, "0", fell off
}

class EmojiPaletteModelTest : public ::testing::Test {
protected:
    FakeUserDefaults defaults;
    QStringList picked;
    // Declared last because it is built from the defaults and its callback writes to picked. The
    // close callback is empty, as no test on this fixture asks to close.
    Model model{Model::Recents::userDefaults(defaults), [this](const QString& e) { picked << e; }, [] {}};
};

TEST_F(EmojiPaletteModelTest, TabsAreRecentsThenTheCatalogueInOrder)
{
    // The extra tab is the recents tab, which is not part of the catalogue.
    ASSERT_EQ(model.tabs().size(), EmojiPalette::categories().size() + 1);
    EXPECT_EQ(model.tabs().first(), (Model::Tab{kRecent, u"最近"_s, u"\U0001F558"_s}));
    EXPECT_EQ(model.tabs().at(1).id, firstCategory());
    // Nothing is read or shown before the first open.
    EXPECT_TRUE(model.emoji().isEmpty());
    // Building the model must not write anything either, so the store has no keys yet.
    EXPECT_TRUE(defaults.keys().isEmpty());
}

TEST_F(EmojiPaletteModelTest, OpenChoosesTheStartingTab)
{
    // The defaults let each row name only what matters to it. An unset storedLast means that the
    // key is missing from the store.
    struct Row {
        const char* name = "";
        std::optional<QString> storedLast = std::nullopt;
        QStringList storedRecents = {};
        std::optional<QString> requested = std::nullopt;
        QString expected = {};
    };
    const QString second = secondCategory();
    const Row rows[] = {
        {.name = "fresh system, no category: the first category", .expected = firstCategory()},
        {.name = "no category: the tab used last", .storedLast = second, .expected = second},
        {.name = "last tab recents with emoji", .storedLast = kRecent, .storedRecents = {u"😀"_s}, .expected = kRecent},
        {.name = "last tab recents but empty: first category", .storedLast = kRecent, .expected = firstCategory()},
        {.name = "explicit recents stands even when empty", .requested = kRecent, .expected = kRecent},
        {.name = "explicit category beats the last tab", .storedLast = kRecent, .storedRecents = {u"😀"_s},
         .requested = second, .expected = second},
        {.name = "unknown id given", .requested = u"no-such"_s, .expected = firstCategory()},
        {.name = "unknown id remembered", .storedLast = u"vanished"_s, .expected = firstCategory()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row, because open() writes the last tab and would otherwise change
        // the starting point of the next row.
        FakeUserDefaults store;
        if (row.storedLast)
            store.setString(Model::Recents::kLastCategoryKey, *row.storedLast);
        if (!row.storedRecents.isEmpty())
            store.setStringList(Model::Recents::kRecentKey, row.storedRecents);
        Model m{Model::Recents::userDefaults(store), {}, {}};
        m.open(row.requested);
        // The written key is checked as well, so an unknown remembered id such as "vanished" is
        // replaced in the store and not just passed over.
        EXPECT_EQ(m.categoryID(), row.expected);
        // Every selection is remembered, the one made by open included.
        EXPECT_EQ(store.stringValue(Model::Recents::kLastCategoryKey), row.expected);
        // True for one row only, the explicit request for recents with nothing stored. A
        // remembered recents tab that is empty falls back to the first category instead.
        EXPECT_EQ(m.showsEmptyRecents(), row.expected == kRecent && row.storedRecents.isEmpty());
    }
}

TEST_F(EmojiPaletteModelTest, PickRecordsAndHandsOnAndOnlyTheRecentsGridFollows)
{
    model.open(std::nullopt);
    const QStringList categoryGrid = model.emoji();
    ASSERT_GE(categoryGrid.size(), 2);
    // Picked in reverse grid order, so that newest first gives entry 0 and then entry 1, and a
    // list kept in order of picking would fail.
    model.pick(categoryGrid.at(1));
    model.pick(categoryGrid.at(0));
    EXPECT_EQ(picked, (QStringList{categoryGrid.at(1), categoryGrid.at(0)}));
    EXPECT_EQ(model.emoji(), categoryGrid); // a category grid is left as it is
    EXPECT_EQ(defaults.stringListValue(Model::Recents::kRecentKey),
              (QStringList{categoryGrid.at(0), categoryGrid.at(1)}));

    // Selecting the tab is what brings the stored recents into the grid.
    model.select(kRecent);
    EXPECT_EQ(model.emoji(), (QStringList{categoryGrid.at(0), categoryGrid.at(1)}));
    model.pick(categoryGrid.at(1)); // on the recents tab the grid reorders at once
    EXPECT_EQ(model.emoji(), (QStringList{categoryGrid.at(1), categoryGrid.at(0)}));
}

TEST_F(EmojiPaletteModelTest, AStoredRecentListOfAnotherTypeReadsEmptyAndIsReplaced)
{
    // A single string is stored where a list is expected. It reads as no recents, and the next
    // pick overwrites it, so 😀 does not come back.
    defaults.setString(Model::Recents::kRecentKey, u"😀"_s);
    model.open(kRecent);
    EXPECT_TRUE(model.showsEmptyRecents());
    model.pick(u"🐶"_s);
    EXPECT_EQ(defaults.stringListValue(Model::Recents::kRecentKey), QStringList{u"🐶"_s});
    EXPECT_EQ(model.emoji(), QStringList{u"🐶"_s});
}

TEST(EmojiPalettePlacementTest, SitsOnTheRecordingPanelAndKeepsItsMargins)
{
    struct Row {
        const char* name;
        QRect available;
        QPoint expected;
    };
    // The same size as the fake window below reports, so the controller tests land on the same
    // positions.
    const QSize panel{620, 392};
    // Positions are in desktop coordinates, so the area's own origin counts. Centring gives (1280
    // - 620) / 2 = 330. With a top bar the area still ends at 32 + 768 = 800, so y stays 292. The
    // second screen gives y = 1080 - 116 - 392 = 572. At a height of 500 the sum is 500 - 116 -
    // 392 = -8, which is raised to 8.
    const Row rows[] = {
        // Centred; its bottom edge 116 above the area's bottom: 800 - 116 - 392.
        {"roomy screen", {0, 0, 1280, 800}, {330, 292}},
        {"area below a top bar", {0, 32, 1280, 768}, {330, 292}},
        {"second screen to the right", {1280, 0, 1920, 1080}, {1280 + 650, 572}},
        // Narrower than 620 + 16: the right margin wins (x = 600 - 620 - 8).
        {"too narrow", {0, 0, 600, 800}, {-28, 292}},
        // Lower than 392 + 124: the top margin wins (8 below the top).
        {"too low", {0, 0, 1280, 500}, {330, 8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EmojiPalettePlacement::topLeft(row.available, panel), row.expected);
    }
}

// Stands in for the real window. It counts moves as well as keeping the last position, so a test
// can tell no move from a move to the same place.
struct FakePaletteWindow final : EmojiPaletteWindow {
    // An empty value means that there is no screen to place the window on.
    std::optional<QRect> screen = QRect{0, 0, 1280, 800};
    QPoint at;
    int moves = 0;
    bool front = false;
    std::optional<QRect> availableGeometry() const override { return screen; }
    QSize frameSize() const override { return {620, 392}; }
    void moveTo(const QPoint& p) override
    {
        at = p;
        ++moves;
    }
    void orderFront() override { front = true; }
    void orderOut() override { front = false; }
};

class EmojiPaletteControllerTest : public ::testing::Test {
protected:
    FakeUserDefaults defaults;
    // Does not own the window. It is null until the factory below has run, so a test must call
    // show() before using it.
    FakePaletteWindow* window = nullptr;
    int windowsMade = 0;
    QStringList picked;
    int closes = 0;
    // Declared after the defaults and counters because it is built from the one and its callbacks
    // write to the others.
    EmojiPalettePanelController palette{Model::Recents::userDefaults(defaults),
                                        [this](Model&) {
                                            ++windowsMade;
                                            auto w = std::make_unique<FakePaletteWindow>();
                                            // The plain pointer is taken before the window is
                                            // handed over to the controller.
                                            window = w.get();
                                            return w;
                                        }};
    void SetUp() override { palette.setListener({[this](const QString& e) { picked << e; }, [this] { ++closes; }}); }
};

TEST_F(EmojiPaletteControllerTest, ShowBuildsOncePlacesWhenClosedAndKeepsAnOpenPaletteInPlace)
{
    palette.show(std::nullopt);
    ASSERT_EQ(windowsMade, 1);
    EXPECT_TRUE(palette.isOpen());
    EXPECT_TRUE(window->front);
    EXPECT_EQ(window->at, QPoint(330, 292));

    // The screen changes while open: a second show switches the tab but does not move.
    window->screen = QRect{0, 0, 1920, 1080};
    palette.show(secondCategory());
    EXPECT_EQ(palette.model().categoryID(), secondCategory());
    // Still the one move from the first show(): an open palette stays where it is, even though the
    // new screen would give another position.
    EXPECT_EQ(window->moves, 1);

    palette.close();
    palette.show(std::nullopt); // after a close it is placed anew
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(window->moves, 2);
    // Worked out from the new screen: (1920 - 620) / 2 = 650 and 1080 - 116 - 392 = 572.
    EXPECT_EQ(window->at, QPoint(650, 572));
    EXPECT_EQ(palette.model().categoryID(), secondCategory()); // the tab used last
}

TEST_F(EmojiPaletteControllerTest, CloseReportsOnceAndThePickKeepsThePaletteOpen)
{
    palette.show(std::nullopt);
    // The pick is made on the controller's own model and still reaches the listener set in SetUp.
    palette.model().pick(u"🎉"_s);
    EXPECT_EQ(picked, QStringList{u"🎉"_s});
    EXPECT_TRUE(palette.isOpen());

    palette.model().requestClose(); // the close button
    // The palette is already closed, so this second call reports nothing and the count stays at 1.
    palette.close();                // then Esc
    EXPECT_FALSE(palette.isOpen());
    EXPECT_FALSE(window->front);
    EXPECT_EQ(closes, 1);
}

TEST_F(EmojiPaletteControllerTest, WithoutAScreenThePaletteStillComesToTheFront)
{
    palette.show(std::nullopt);
    palette.close();
    window->screen = std::nullopt;
    palette.show(std::nullopt);
    // The one move is from the first show(). Without a screen the placement is skipped and the
    // window keeps its last position, but it is still brought to the front.
    EXPECT_EQ(window->moves, 1);
    EXPECT_TRUE(window->front);
    EXPECT_TRUE(palette.isOpen());
}

} // namespace
} // namespace veskaro
