// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QSet>

#include "core/kit/text.h"
#include "core/text/emoji_palette.h"
#include "core/text/emoji_palette_trigger.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using EmojiPalette::Request;

// Checks the emoji table, the requests that point into it and the trigger that recognises a spoken
// request for the list. EmojiPaletteTrigger::split cuts such a request off the end of a dictation
// and returns the remaining text with a Request, whose category id may be empty. The preview and
// history labels are then built from that Request.
TEST(EmojiPaletteTest, LooksCategoriesUpByExactId)
{
    // Ids are case-sensitive. "recent" is a valid request id but has no category here, so a lookup
    // by a request's id has to cope with nullptr.
    const EmojiPalette::Category* animals = EmojiPalette::category(u"animals"_s);
    ASSERT_NE(animals, nullptr);
    EXPECT_EQ(animals->name, u"動物"_s);
    // The exact size is fixed, so adding or removing an animal means changing this number too.
    EXPECT_EQ(animals->emoji.size(), 56);
    EXPECT_EQ(EmojiPalette::category(u"recent"_s), nullptr);
    EXPECT_EQ(EmojiPalette::category(u"Animals"_s), nullptr);
}

TEST(EmojiPaletteTest, EveryEmojiIsOneCharacterAndListedOncePerCategory)
{
    for (const EmojiPalette::Category& c : EmojiPalette::categories()) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(text::characterCount(c.icon), 1);
        // A fresh set for each category: an emoji may appear in two categories, but not twice in
        // one.
        QSet<QString> seen;
        for (const QString& e : c.emoji) {
            EXPECT_EQ(text::characterCount(e), 1) << e.toStdString();
            EXPECT_FALSE(seen.contains(e)) << e.toStdString();
            seen.insert(e);
        }
    }
    // Variation selectors are part of the entry, not entries of their own.
    EXPECT_EQ(EmojiPalette::category(u"hearts"_s)->icon, u"\u2764\uFE0F"_s);
    EXPECT_TRUE(EmojiPalette::category(u"weather"_s)->emoji.contains(u"\u2600\uFE0F"_s));
}

TEST(EmojiPaletteTest, NamesRequests)
{
    // "recent" has a name although category() returns nullptr for it. An unknown id and no id both
    // give nullopt.
    EXPECT_EQ(Request{u"recent"_s}.categoryName(), u"最近"_s);
    EXPECT_EQ(Request{u"plants"_s}.categoryName(), u"花"_s);
    EXPECT_EQ(Request{u"nope"_s}.categoryName(), std::nullopt);
    EXPECT_EQ(Request{}.categoryName(), std::nullopt);
}

TEST(EmojiPaletteTriggerTest, SplitsARequestOffTheEnd)
{
    using EmojiPaletteTrigger::Split;
    // In 了解です。ハートの絵文字一覧をお願いします！ the polite ending, the list words, the category word and the 。
    // before them all go, leaving 了解です with hearts. A category word must stand on its own: 子猫 and
    // ラブラブ stay in the text, and the request then names no category.
    const struct {
        QString input;
        std::optional<Split> expected;
    } rows[] = {
        {u"絵文字一覧"_s, Split{u""_s, Request{}}},
        {u"動物の絵文字一覧を見せて"_s, Split{u""_s, Request{u"animals"_s}}},
        {u"了解です。ハートの絵文字一覧をお願いします！"_s, Split{u"了解です"_s, Request{u"hearts"_s}}},
        {u"子猫の絵文字一覧"_s, Split{u"子猫"_s, Request{}}},
        {u"ラブラブの絵文字一覧"_s, Split{u"ラブラブ"_s, Request{}}},
        {u"お花の絵文字のリストください"_s, Split{u""_s, Request{u"plants"_s}}},
        {u"最近の絵文字一覧"_s, Split{u""_s, Request{u"recent"_s}}},
        {u"えもじ\u3000いちらん"_s, Split{u""_s, Request{}}},
        {u"メモ、絵文字一覧"_s, Split{u"メモ"_s, Request{}}},
        {u"見せてください。絵文字一覧見せてください。"_s, Split{u"見せてください"_s, Request{}}},
        {u"👨‍👩‍👧 犬の絵文字一覧\n"_s, Split{u"👨‍👩‍👧"_s, Request{u"animals"_s}}},
        {u"猫の絵文字"_s, std::nullopt},        // no list word
        {u"絵文字一覧はどこ"_s, std::nullopt},  // the request must end the text
        {u"一覧を見せて"_s, std::nullopt},      // no emoji word at all
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input.toStdString());
        EXPECT_EQ(EmojiPaletteTrigger::split(row.input), row.expected);
    }
}

TEST(EmojiPaletteTriggerTest, DescribesRequests)
{
    using EmojiPaletteTrigger::historyLabel;
    using EmojiPaletteTrigger::previewSuffix;
    // An unknown id falls back to the plain label, so the user sees neither a raw id nor an empty
    // name.
    EXPECT_EQ(previewSuffix(Request{}), u"〔絵文字一覧〕"_s);
    EXPECT_EQ(previewSuffix(Request{u"animals"_s}), u"〔絵文字一覧: 動物〕"_s);
    EXPECT_EQ(previewSuffix(Request{u"recent"_s}), u"〔絵文字一覧: 最近〕"_s);
    EXPECT_EQ(previewSuffix(Request{u"unknown"_s}), u"〔絵文字一覧〕"_s);
    EXPECT_EQ(historyLabel(Request{}), u"絵文字一覧"_s);
    EXPECT_EQ(historyLabel(Request{u"recent"_s}), u"絵文字一覧（最近）"_s);
    EXPECT_EQ(historyLabel(Request{u"food"_s}), u"絵文字一覧（食べ物）"_s);
    EXPECT_EQ(historyLabel(Request{u"unknown"_s}), u"絵文字一覧"_s);
}

} // namespace
} // namespace veskaro
