// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/text/dictation_text_chain.h"
#include "core/text/spoken_conversions.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using SpokenConversions::PreviewSettings;

TEST(SpokenConversionsTest, GlyphsFollowTheModeAndTheSnippetFlag)
{
    const QString both = u"びっくりマーク 丸数字の一"_s;
    const ModeTraits mail = ModeTraits::of(FormatMode::Mail);
    const ModeTraits numbers = ModeTraits::of(FormatMode::Numbers);
    EXPECT_EQ(SpokenConversions::applyGlyphs(both, mail, /*isSnippet=*/false), u"！①"_s);
    EXPECT_EQ(SpokenConversions::applyGlyphs(both, numbers, /*isSnippet=*/false), u"びっくりマーク ①"_s);
    EXPECT_EQ(SpokenConversions::applyGlyphs(both, mail, /*isSnippet=*/true), both);
}

class LivePreviewTest : public ::testing::Test {
protected:
    SpokenConversions::Preview preview(const QString& partial, PreviewSettings settings,
                                       const QList<UserDictionary::Rule>& rules = {})
    {
        return SpokenConversions::livePreview(partial, CompiledDictionary(rules, guard), ModeTraits{}, settings, clock.now(),
                                              QTimeZone("Asia/Tokyo"));
    }

    VirtualClock clock{QDateTime(QDate(2026, 1, 5), QTime(0, 7), QTimeZone::utc())};
    RegexGuard guard{clock};
    PreviewSettings all{.spokenCommandsEnabled = true,
                        .convertSpokenSymbols = true,
                        .convertSpokenEmoji = true,
                        .emojiPaletteEnabled = true};
};

TEST_F(LivePreviewTest, SymbolsFollowTheirSetting)
{
    PreviewSettings off = all;
    off.convertSpokenSymbols = false;
    EXPECT_EQ(preview(u"びっくりマーク"_s, off).text, u"びっくりマーク"_s);
    EXPECT_EQ(preview(u"びっくりマーク"_s, all).text, u"！"_s);
}

TEST_F(LivePreviewTest, CarriesAnEmojiListRequest)
{
    const auto withRequest = preview(u"メモ、動物の絵文字一覧"_s, all);
    EXPECT_EQ(withRequest.text, u"メモ"_s);
    EXPECT_EQ(withRequest.emojiPalette, EmojiPalette::Request{u"animals"_s});

    PreviewSettings noPalette = all;
    noPalette.emojiPaletteEnabled = false;
    const auto without = preview(u"メモ、動物の絵文字一覧"_s, noPalette);
    EXPECT_EQ(without.text, u"メモ、動物の絵文字一覧"_s);
    EXPECT_EQ(without.emojiPalette, std::nullopt);
}

TEST_F(LivePreviewTest, ASpokenNumbersModeSkipsSymbolsAndEmoji)
{
    const auto p = preview(u"アットマーク数字 びっくりマーク 丸数字の一 犬の絵文字"_s, all);
    EXPECT_EQ(p.forcedMode, FormatMode::Numbers);
    EXPECT_EQ(p.text, u"びっくりマーク ① 犬の絵文字"_s);
    // The same text in another mode converts everything (each name takes the
    // space before or after it along).
    EXPECT_EQ(preview(u"びっくりマーク 丸数字の一 犬の絵文字"_s, all).text, u"！①🐶"_s);
}

TEST_F(LivePreviewTest, RunsTheStagesInTheFinishTaskOrder)
{
    // The dictionary runs after restart, emoji list and commands (a rule on
    // the command's date applies), and before the symbols (a rule that spells
    // a symbol name out is converted).
    UserDictionary::Rule date;
    date.pattern = u"2026/01/05"_s;
    date.replacement = u"本日"_s;
    UserDictionary::Rule bang;
    bang.pattern = u"!!"_s;
    bang.replacement = u"びっくりマーク"_s;
    const auto p = preview(u"違う削除削除アットマーク日付!! 絵文字一覧"_s, all, {date, bang});
    EXPECT_EQ(p.text, u"本日！"_s);
    EXPECT_EQ(p.emojiPalette, EmojiPalette::Request{});
}

TEST_F(LivePreviewTest, ShowsWhatTheFinishedDictationInsertsInTheSameOrder)
{
    // The preview and the finished dictation run one chain: where no stage of
    // a whole dictation applies, the panel shows exactly the text that goes in.
    // Rows whose stages interact show the order (a rule that writes a spoken
    // emoji name is converted after it in both).
    UserDictionary::Rule cat;
    cat.pattern = u"にゃんこ"_s;
    cat.replacement = u"猫の絵文字"_s;
    const QList<UserDictionary::Rule> rules{cat};
    const auto finished = [&](const QString& recognised) {
        const DictationTextChain::Settings settings; // the finished dictation, every setting on
        CompiledDictionary dictionary(rules, guard);
        const DictationTextChain::Neighbours neighbours{
            .matchSnippet = {},
            .applyDictionary = [&dictionary](const QString& text) { return dictionary.apply(text); },
            .resolveMode = {}};
        const auto prepared = DictationTextChain::prepare(recognised, settings, neighbours, clock.now(),
                                                          QTimeZone("Asia/Tokyo"));
        return DictationTextChain::finish(prepared, prepared.text, /*wasFormatted=*/false, settings, neighbours);
    };
    struct Row {
        const char* name;
        QString partial;
        QString expectedPreview;
        bool sameAsFinished = true;
    };
    const Row rows[] = {
        // Same text in the panel and in the field.
        {.name = "a rule then spoken emoji", .partial = u"今日はにゃんこ、楽しかったびっくりマーク"_s,
         .expectedPreview = u"今日は🐱、楽しかった！"_s},
        {.name = "restart, command, symbols", .partial = u"違う削除削除本日はびっくりマーク@改行次へ"_s,
         .expectedPreview = u"本日は！\n次へ"_s},
        {.name = "an emoji-list request", .partial = u"メモ、動物の絵文字一覧"_s, .expectedPreview = u"メモ"_s},
        // What only a whole utterance decides stays out of the preview.
        {.name = "a single word keeps its full stop", .partial = u"はい。"_s, .expectedPreview = u"はい。"_s,
         .sameAsFinished = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString shown = preview(row.partial, all, rules).text;
        EXPECT_EQ(shown, row.expectedPreview);
        if (row.sameAsFinished)
            EXPECT_EQ(shown, finished(row.partial));
        else
            EXPECT_NE(shown, finished(row.partial));
    }
}

} // namespace
} // namespace veskaro
