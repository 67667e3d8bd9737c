// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include "app/help/help_content.h"
#include "app/help/help_navigator.h"
#include "core/kit/text.h"

namespace veskaro {
namespace {

// Checks the desktop guide's text as data: how its sections are grouped, the limits a section
// keeps, whether the pages named in the prose exist, and which page title a topic leads to. The
// tests read the same list through this accessor and change nothing, so they can run in any order.
// The cross-reference test first collects the pairs of category and title, then scans the prose
// with the bracket reader and looks up what it finds in that set.
const QList<HelpSection>& guide() { return HelpContent::desktopSections(); }

TEST(HelpContentTest, TwelveCategoriesInOrderEachInOneRun)
{
    // The counts add up to the total checked below: 5+8+6+8+7+8+10+4+9+15+2+1 = 83. A new section
    // needs both its category's count and the total raised.
    const std::pair<const char*, int> expected[] = {
        {"はじめに", 5}, {"話して入力する", 8}, {"キーを自分に合わせる", 6}, {"声で操作する（音声コマンド）", 8},
        {"辞書と定型文", 7}, {"整形モード", 8}, {"文字起こしと記録", 10}, {"持ち出しと同期", 4},
        {"プライバシー", 9}, {"困ったとき", 15}, {"サポートと法的情報", 2}, {"言葉の意味", 1},
    };
    const QList<HelpCategoryGroup> groups = HelpCategoryGroup::grouping(guide());
    // Stops the test on a mismatch, because the loop uses the group index on the expected table
    // too: a thirteenth group would read past its end.
    ASSERT_EQ(groups.size(), 12);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].category, QString::fromUtf8(expected[i].first));
        EXPECT_EQ(groups[i].sections.size(), expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(guide().size(), 83);
    EXPECT_EQ(guide().first().id(), QStringLiteral("getting-started"));
    EXPECT_EQ(guide().last().id(), QStringLiteral("glossary"));
}

TEST(HelpContentTest, EverySectionFollowsTheConventions)
{
    std::set<QString> ids;
    std::set<QString> titles;
    for (const HelpSection& section : guide()) {
        SCOPED_TRACE(section.id().toStdString());
        // insert() gives false in `second` when the value is already in the set, so a repeated id
        // or title fails here.
        EXPECT_TRUE(ids.insert(section.id()).second);
        EXPECT_TRUE(titles.insert(section.title()).second);
        EXPECT_LE(text::characterCount(section.title()), 25);
        // Both are optional and the summary is dereferenced below, so a missing one must end the
        // test first.
        ASSERT_TRUE(section.category() && section.summary());
        EXPECT_LE(text::characterCount(*section.summary()), 47);
        EXPECT_TRUE(section.summary()->endsWith(QStringLiteral("。")));
        // Together with the ending check this makes the summary exactly one sentence: its single
        // full stop is its last character.
        EXPECT_EQ(section.summary()->count(QStringLiteral("。")), 1);
        EXPECT_EQ(section.platforms(), QList<HelpPlatform>{HelpPlatform::Desktop});
        // Filtering a desktop section for on-device content must drop nothing.
        EXPECT_EQ(section.blocks(), section.onDeviceOnlyBlocks());
        EXPECT_FALSE(section.blocks().isEmpty());
    }
}

// Reads a run in corner brackets that may hold brackets of its own, starting
// just after the opening one; returns the text and moves `at` past the close.
std::optional<QString> bracketed(const QString& text, qsizetype& at)
{
    // The opening bracket before `at` counts as the first level. For A「B」C」 the depth goes 2, 1,
    // 0, and the result is A「B」C. Without a matching close, `at` stays where it was.
    int depth = 1;
    for (qsizetype i = at; i < text.size(); ++i) {
        if (text.at(i) == QChar(u'「'))
            ++depth;
        else if (text.at(i) == QChar(u'」') && --depth == 0) {
            // Taken before `at` moves, because the length is measured from the old position.
            const QString inner = text.mid(at, i - at);
            at = i + 1;
            return inner;
        }
    }
    return std::nullopt;
}

TEST(HelpContentTest, CrossReferencesNameAnExistingCategoryAndTitle)
{
    // Titles are stored with their category, so a right title under the wrong category still
    // fails.
    std::set<std::pair<QString, QString>> pages;
    for (const HelpSection& section : guide())
        pages.insert({*section.category(), section.title()});
    const QString marker = QStringLiteral("使い方の「");
    int references = 0;
    for (const HelpSection& section : guide()) {
        QStringList texts;
        for (const HelpBlock& block : section.blocks())
            texts += block.kind() == HelpBlock::Kind::Bullets ? block.items() : QStringList{block.text()};
        for (const QString& text : texts) {
            // The header has no step of its own: the body moves `at` past the marker and the
            // closing bracket, so the next search starts behind the reference just read.
            for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at)) {
                at += marker.size();
                const auto category = bracketed(text, at);
                ASSERT_TRUE(category) << qPrintable(text);
                // After the category's closing bracket, these two characters announce a title.
                // 使い方の「A」の「B」 gives category A and title B; skipping both characters leaves `at`
                // just behind the second opening bracket, where the reader expects it.
                if (text.mid(at, 2) != QStringLiteral("の「"))
                    continue; // a category named on its own
                at += 2;
                const auto title = bracketed(text, at);
                ASSERT_TRUE(title) << qPrintable(text);
                EXPECT_TRUE(pages.contains({*category, *title}))
                    << section.id().toStdString() << ": " << qPrintable(*category) << " / " << qPrintable(*title);
                ++references;
            }
        }
    }
    // Keeps the test from passing with nothing checked, for example after the guide's wording
    // moves away from the marker.
    EXPECT_GT(references, 0);
}

TEST(HelpContentTest, EveryTopicOpensItsPage)
{
    const std::pair<HelpTopic, const char*> expected[] = {
        {HelpTopic::RecordAndInsert, "録音して、文字が入るまで"},
        {HelpTopic::Shortcuts, "開始/停止キーと長押しキー"},
        {HelpTopic::SpokenCommands, "音声コマンドとは（合図の言い方）"},
        {HelpTopic::Dictionary, "辞書は2種類あります"},
        {HelpTopic::FormatModes, "どのモードで、何が変わるのか"},
        {HelpTopic::Records, "録音履歴"},
        {HelpTopic::Sync, "同期フォルダで同期する"},
        {HelpTopic::Privacy, "クラウドを選ぶと、何が送られるのか"},
    };
    for (const auto& [topic, pageTitle] : expected) {
        SCOPED_TRACE(rawValue(topic).toStdString());
        EXPECT_EQ(title(topic), QString::fromUtf8(pageTitle));
        EXPECT_EQ(helpTopicFromRawValue(rawValue(topic)), topic);
    }
    // The lookup is exact: a capital letter finds no topic, and neither does a section id that is
    // not a topic's raw value.
    EXPECT_FALSE(helpTopicFromRawValue(QStringLiteral("Records")));
    EXPECT_FALSE(helpTopicFromRawValue(QStringLiteral("getting-started")));
    EXPECT_FALSE(titleOfPage(QStringLiteral("no-such-page")));
}

} // namespace
} // namespace veskaro
