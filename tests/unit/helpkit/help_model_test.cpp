// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpkit/help_model.h"

namespace veskaro {
namespace {

// Checks the help model's value types: how entries split by availability, how blocks compare, how
// sections group by category and how raw platform names are read. sectionIn and entries build
// small inputs whose text is an id or a running number, and texts turns blocks back into plain
// strings, so an expected result can be listed directly. Tests with a table run each row under
// SCOPED_TRACE, so a failure names its row. The tests share no state.
HelpSection sectionIn(const QString& id, std::optional<QString> category)
{
    return HelpSection::withBlocks({.id = id, .title = id, .category = std::move(category),
                                    .platforms = {HelpPlatform::Desktop},
                                    .blocks = {HelpBlock::paragraph(id)}});
}

// Numbers the paragraphs from 1 in argument order, so a block's text tells which entry it came
// from after filtering: {Always, CloudOnly} gives "1" and "2".
QList<HelpEntry> entries(std::initializer_list<HelpAvailability> availabilities)
{
    QList<HelpEntry> list;
    int n = 0;
    for (const HelpAvailability a : availabilities)
        list.append({HelpBlock::paragraph(QString::number(++n)), a});
    return list;
}

std::vector<std::string> texts(const QList<HelpBlock>& blocks)
{
    std::vector<std::string> list;
    for (const HelpBlock& b : blocks)
        list.push_back(b.text().toStdString());
    return list;
}

TEST(HelpSectionTest, VariantsKeepTheirEntriesInOrder)
{
    using A = HelpAvailability;
    struct Row {
        const char* name;
        QList<HelpEntry> entries;
        std::vector<std::string> blocks;
        std::vector<std::string> onDevice;
    };
    // Always entries belong to both lists. In the mixed row, entry 3 is on-device-only and missing
    // from blocks(), while entry 2 is cloud-only and missing from onDeviceOnlyBlocks(), which
    // still includes the Always entries 1 and 4.
    const Row rows[] = {
        {"mixed", entries({A::Always, A::CloudOnly, A::OnDeviceOnly, A::Always}), {"1", "2", "4"}, {"1", "3", "4"}},
        {"all on-device-only", entries({A::OnDeviceOnly, A::OnDeviceOnly}), {}, {"1", "2"}},
        {"all cloud-only", entries({A::CloudOnly}), {"1"}, {}},
        {"no entries", {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HelpSection section(QStringLiteral("s"), QStringLiteral("t"), {}, {}, {HelpPlatform::Desktop}, row.entries);
        EXPECT_EQ(texts(section.blocks()), row.blocks);
        EXPECT_EQ(texts(section.onDeviceOnlyBlocks()), row.onDevice);
    }

    const HelpSection plain = HelpSection::withBlocks(
        {.id = QStringLiteral("p"), .title = QStringLiteral("t"), .platforms = {HelpPlatform::Desktop},
         .blocks = {HelpBlock::subheading(QStringLiteral("h")), HelpBlock::bullets({QStringLiteral("a"), QStringLiteral("b")})}});
    // Blocks given without an availability count for both modes, so the two lists must be equal.
    EXPECT_EQ(plain.blocks(), plain.onDeviceOnlyBlocks());
    EXPECT_EQ(plain.blocks().size(), 2);
    EXPECT_TRUE(plain.appearsOn(HelpPlatform::Desktop));
    EXPECT_FALSE(plain.appearsOn(HelpPlatform::Mobile));
}

TEST(HelpBlockTest, EqualityComparesKindAndPayload)
{
    const QString text = QStringLiteral("同じ");
    EXPECT_EQ(HelpBlock::paragraph(text), HelpBlock::paragraph(text));
    EXPECT_NE(HelpBlock::paragraph(text), HelpBlock::subheading(text));
    // Order is part of a bullet list's value, and so is repetition: the next check tells {a} from
    // {a, a}.
    EXPECT_NE(HelpBlock::bullets({QStringLiteral("a"), QStringLiteral("b")}),
              HelpBlock::bullets({QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_NE(HelpBlock::bullets({QStringLiteral("a")}), HelpBlock::bullets({QStringLiteral("a"), QStringLiteral("a")}));
}

TEST(HelpCategoryGroupTest, GroupsOnlyNeighbouringSectionsWithEqualCategories)
{
    const std::optional<QString> none;
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    struct Row {
        const char* name;
        QList<std::optional<QString>> categories;
        QList<std::pair<std::optional<QString>, int>> groups; // category, section count
    };
    // Grouping compares a section with its neighbour and does not collect by name, so A B A gives
    // three groups. An absent category and a present but empty one are different values and start
    // separate groups.
    const Row rows[] = {
        {"empty", {}, {}},
        {"A A B", {a, a, b}, {{a, 2}, {b, 1}}},
        {"A B A makes two groups named A", {a, b, a}, {{a, 1}, {b, 1}, {a, 1}}},
        {"absent absent A", {none, none, a}, {{none, 2}, {a, 1}}},
        {"empty text is not absent", {none, QString(), none}, {{none, 1}, {QString(), 1}, {none, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QList<HelpSection> sections;
        for (const auto& category : row.categories)
            sections.append(sectionIn(QStringLiteral("s%1").arg(sections.size()), category));
        const QList<HelpCategoryGroup> groups = HelpCategoryGroup::grouping(sections);
        // Must stop the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(groups.size(), row.groups.size());
        QList<HelpSection> concatenated;
        for (qsizetype i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].category, row.groups[i].first);
            EXPECT_EQ(groups[i].sections.size(), row.groups[i].second);
            concatenated += groups[i].sections;
        }
        // Joining the groups must give back the input, which shows that no section was lost,
        // repeated or moved.
        EXPECT_EQ(concatenated, sections);
    }
}

TEST(HelpPlatformTest, RawValuesMatchExactly)
{
    EXPECT_EQ(helpPlatformFromRawValue(QStringLiteral("linux")), HelpPlatform::Desktop);
    EXPECT_EQ(helpPlatformFromRawValue(QStringLiteral("ios")), HelpPlatform::Mobile);
    for (const char* raw : {"Linux", "LINUX", "iOS", "IOS", " linux", ""})
        EXPECT_FALSE(helpPlatformFromRawValue(QString::fromUtf8(raw))) << raw;
}

} // namespace
} // namespace veskaro
