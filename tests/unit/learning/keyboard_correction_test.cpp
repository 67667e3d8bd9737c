// SPDX-License-Identifier: MIT
// Corrections typed on the keyboard: reading back the text between two
// anchors, and keeping only the edits that fix a misheard word.
#include <gtest/gtest.h>

#include "learning_printers.h"

#include "core/learning/correction_anchor.h"
#include "core/learning/keyboard_correction_filter.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;
using Pair = CorrectionLearner::Pair;

TEST(CorrectionAnchorTest, ReadsWhatLiesBetweenUniqueAnchors)
{
    struct Row {
        const char* name;
        QString before;
        QString after;
        QString anchorBefore;
        QString anchorAfter;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {.name = "both anchors", .before = u"お世話になります。本日はVeskaro"_s, .after = u"の件で伺います"_s,
         .anchorBefore = u"本日は"_s, .anchorAfter = u"の件で"_s, .expected = u"Veskaro"_s},
        {.name = "no anchors", .before = u"前"_s, .after = u"後"_s, .anchorBefore = QString(), .anchorAfter = QString(),
         .expected = u"前後"_s},
        {.name = "anchor twice", .before = u"はいはい"_s, .after = u"x"_s, .anchorBefore = u"はい"_s,
         .anchorAfter = QString(), .expected = std::nullopt},
        {.name = "anchor found again only past its first character", .before = u"ああaあ"_s, .after = u"x"_s,
         .anchorBefore = u"ああ"_s, .anchorAfter = QString(), .expected = u"aあx"_s},
        {.name = "missing anchor", .before = u"abc"_s, .after = u"x"_s, .anchorBefore = u"z"_s,
         .anchorAfter = QString(), .expected = std::nullopt},
        {.name = "anchor with nothing to search", .before = QString(), .after = u"x"_s, .anchorBefore = u"a"_s,
         .anchorAfter = QString(), .expected = std::nullopt},
        {.name = "after anchor twice", .before = u"a"_s, .after = u"。x。"_s, .anchorBefore = QString(),
         .anchorAfter = u"。"_s, .expected = std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CorrectionAnchor::reconstruct(row.before, row.after, row.anchorBefore, row.anchorAfter),
                  row.expected);
    }
    // Three equal characters hold the two-character anchor twice, overlapping.
    EXPECT_EQ(CorrectionAnchor::reconstruct(u"あああ"_s, QString(), u"ああ"_s, QString()), std::nullopt);
}

TEST(KeyboardCorrectionFilterTest, KeepsOnlyFixesOfMisheardWords)
{
    const KeyboardCorrectionFilter::Options options{.maxChangeRatio = 0.5, .minPairLength = 2, .shared = {}};
    struct Row {
        const char* name;
        QString original;
        QString corrected;
        QList<Pair> expected;
    };
    const Row rows[] = {
        {.name = "a misheard name", .original = u"今日はベスカロで入力します"_s,
         .corrected = u"今日はVeskaroで入力します"_s, .expected = {Pair{u"ベスカロ"_s, u"Veskaro"_s}}},
        // Dropped
        {.name = "a digit changed", .original = u"会議は3時から始めます"_s, .corrected = u"会議は4時から始めます"_s,
         .expected = {}},
        {.name = "one kanji numeral for another", .original = u"会議は三時から始めます"_s,
         .corrected = u"会議は四時から始めます"_s, .expected = {}},
        {.name = "hiragana on both sides", .original = u"これはとてもいいです"_s,
         .corrected = u"これはとてもよいです"_s, .expected = {}},
        {.name = "a full stop added", .original = u"資料を送付します了解"_s, .corrected = u"資料を送付します。了解"_s,
         .expected = {}},
        {.name = "an emoji added", .original = u"明日の会議資料を確認"_s, .corrected = u"明日の会議資料😀を確認"_s,
         .expected = {}},
        {.name = "the change is most of the text", .original = u"ベスカロ"_s, .corrected = u"Veskaro"_s,
         .expected = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KeyboardCorrectionFilter::pairs(row.original, row.corrected, options), row.expected);
    }
}

TEST(KeyboardCorrectionFilterTest, JudgesTheDifferingCore)
{
    EXPECT_EQ(KeyboardCorrectionFilter::differingCore(u"会議質です"_s, u"会議室です"_s),
              (std::pair<QString, QString>{u"質"_s, u"室"_s}));
    EXPECT_EQ(KeyboardCorrectionFilter::differingCore(u"aa"_s, u"aaa"_s), (std::pair<QString, QString>{QString(), u"a"_s}));
    EXPECT_TRUE(KeyboardCorrectionFilter::involvesNumberChange(Pair{u"第1回"_s, u"第一回"_s}));
    EXPECT_FALSE(KeyboardCorrectionFilter::involvesNumberChange(Pair{u"三時"_s, u"時"_s}));
    EXPECT_TRUE(KeyboardCorrectionFilter::isHiraganaOnly(u"か\u3099ー"_s));
    EXPECT_FALSE(KeyboardCorrectionFilter::isHiraganaOnly(u"カ"_s));
    EXPECT_FALSE(KeyboardCorrectionFilter::isHiraganaOnly(QString()));
    EXPECT_TRUE(KeyboardCorrectionFilter::addsEmoji(Pair{u"ok"_s, u"ok\u2764\uFE0F"_s}));
    EXPECT_FALSE(KeyboardCorrectionFilter::addsEmoji(Pair{u"ok😀"_s, u"ok"_s}));
}

} // namespace
} // namespace veskaro
