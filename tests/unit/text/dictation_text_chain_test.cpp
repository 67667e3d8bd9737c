// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/text/dictation_text_chain.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using DictationTextChain::Neighbours;
using DictationTextChain::Settings;

// Records what the neighbouring stages saw, in order.
class DictationTextChainTest : public ::testing::Test {
protected:
    Neighbours neighbours()
    {
        return Neighbours{
            .matchSnippet = [this](const QString& text) -> std::optional<QString> {
                calls << u"snippet:"_s + text;
                if (text == u"住所"_s)
                    return u"東京都千代田区一丁目"_s;
                return std::nullopt;
            },
            .applyDictionary = [this](const QString& text) {
                calls << u"dictionary:"_s + text;
                return QString(text).replace(u"ぐーぐる"_s, u"Google"_s);
            },
            .resolveMode = {}, // a switched-to built-in mode counts, otherwise the standard one
        };
    }

    DictationTextChain::Prepared prepare(const QString& recognised, const Settings& settings)
    {
        return DictationTextChain::prepare(recognised, settings, neighbours(), now, QTimeZone("Asia/Tokyo"));
    }

    QStringList calls;
    QDateTime now{QDate(2026, 1, 5), QTime(0, 7), QTimeZone::utc()};
};

TEST_F(DictationTextChainTest, RunsTheEarlyStagesInOrder)
{
    const auto p = prepare(u"違う削除削除ぐーぐるびっくりマーク@日付 絵文字一覧"_s, Settings{});
    EXPECT_EQ(calls, (QStringList{u"snippet:ぐーぐるびっくりマーク2026/01/05"_s,
                                  u"dictionary:ぐーぐるびっくりマーク2026/01/05"_s}));
    EXPECT_EQ(p.text, u"Google！2026/01/05"_s);
    EXPECT_EQ(p.emojiPalette, EmojiPalette::Request{});
    EXPECT_EQ(p.commands.appliedCommands, QStringList{u"日付"_s});
}

TEST_F(DictationTextChainTest, SettingsSwitchTheirStages)
{
    Settings off;
    off.spokenCommands = false;
    off.convertSpokenSymbols = false;
    off.voiceSpeedMeasurement = true;
    const auto p = prepare(u"びっくりマーク@改行 絵文字一覧"_s, off);
    EXPECT_EQ(p.text, u"びっくりマーク@改行 絵文字一覧"_s);
    EXPECT_EQ(p.emojiPalette, std::nullopt);
    EXPECT_TRUE(p.commands.appliedCommands.isEmpty());
}

// A 「改行」 said on its own breaks the line after the marker commands ran
// (the marker's own stays the command's, or text with the commands off) and
// before the user's rules see the text, in both passes.
TEST_F(DictationTextChainTest, VoiceNewlineRunsAfterTheCommandsAndBeforeTheRules)
{
    const struct {
        const char* name;
        bool voiceNewline;
        bool spokenCommands;
        QString recognised;
        QString expected;
    } rows[] = {
        {"on", true, true, u"今日は、アットマーク改行、晴れ。改行。ぐーぐる"_s, u"今日は\n晴れ。\nGoogle"_s},
        {"on, commands off", true, false, u"アットマーク改行。改行。ぐーぐる"_s, u"アットマーク改行。\nGoogle"_s},
        {"off", false, true, u"今日は、アットマーク改行、晴れ。改行。ぐーぐる"_s, u"今日は\n晴れ。改行。Google"_s},
    };
    for (const auto& row : rows) {
        for (const auto pass : {DictationTextChain::Pass::Final, DictationTextChain::Pass::LivePreview}) {
            SCOPED_TRACE(std::string(row.name) + (pass == DictationTextChain::Pass::Final ? " final" : " live"));
            Settings settings;
            settings.pass = pass;
            settings.voiceNewline = row.voiceNewline;
            settings.spokenCommands = row.spokenCommands;
            EXPECT_EQ(prepare(row.recognised, settings).text, row.expected);
        }
    }
}

TEST_F(DictationTextChainTest, ASnippetSkipsRulesGlyphsAndCorrections)
{
    const Settings settings;
    const auto p = prepare(u"住所"_s, settings);
    EXPECT_TRUE(p.isSnippet);
    EXPECT_EQ(calls, QStringList{u"snippet:住所"_s});
    EXPECT_EQ(DictationTextChain::finish(p, p.text, /*wasFormatted=*/false, settings, neighbours()),
              u"東京都千代田区一丁目"_s);
}

TEST_F(DictationTextChainTest, TheNumbersModeNormalisesInsteadOfFormatting)
{
    const Settings settings;
    const auto p = prepare(u"アットマーク数字 三千五百円。"_s, settings);
    EXPECT_TRUE(p.mode.isNumbers);
    EXPECT_TRUE(p.numbersNormalized);
    EXPECT_EQ(p.text, u"3500"_s);
    EXPECT_EQ(DictationTextChain::finish(p, p.text, /*wasFormatted=*/false, settings, neighbours()), u"3500"_s);
}

TEST_F(DictationTextChainTest, TheCallersResolverDecidesTheModeOnce)
{
    // The numbers mode chosen at the start, no spoken switch: only the caller knows it.
    std::vector<std::optional<FormatMode>> asked;
    Neighbours withMode = neighbours();
    withMode.resolveMode = [&](const std::optional<FormatMode>& forced) {
        asked.push_back(forced);
        return ModeTraits{.isNumbers = !forced.has_value()};
    };
    const Settings settings;
    const auto chosen = DictationTextChain::prepare(u"三千五百円"_s, settings, withMode, QDateTime());
    EXPECT_TRUE(chosen.mode.isNumbers);
    EXPECT_EQ(chosen.text, u"3500"_s);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), std::nullopt);

    // A spoken switch reaches the resolver as the forced mode; its answer stands.
    asked.clear();
    const auto switched = DictationTextChain::prepare(u"アットマークメール 三千五百円"_s, settings, withMode, QDateTime());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), FormatMode::Mail);
    EXPECT_FALSE(switched.mode.isNumbers);
    EXPECT_FALSE(switched.numbersNormalized);
}

TEST_F(DictationTextChainTest, FinishesWithRulesCorrectionsEmojiAndTheWordPeriod)
{
    Settings settings;
    const auto shortOne = prepare(u"りんご三個"_s, settings);
    calls.clear();
    // The formatter wrote the dictionary's word back in its own spelling.
    EXPECT_EQ(DictationTextChain::finish(shortOne, u"ぐーぐるでりんご三個。犬の絵文字"_s, /*wasFormatted=*/true,
                                         settings, neighbours()),
              u"Googleでりんご3個🐶"_s); // a closing emoji request takes the sentence end
    EXPECT_EQ(calls, QStringList{u"dictionary:ぐーぐるでりんご三個。犬の絵文字"_s});

    // A short utterance loses its word period; a long one keeps it.
    EXPECT_EQ(DictationTextChain::finish(shortOne, u"田中さん。"_s, false, settings, neighbours()), u"田中さん"_s);
    const auto longOne = prepare(u"これは二十文字を超えるとても長い発話の例文になります"_s, settings);
    EXPECT_EQ(DictationTextChain::finish(longOne, u"田中さん。"_s, false, settings, neighbours()), u"田中さん。"_s);

    // Years and decimals only with the digit setting on.
    settings.normalizeDigits = false;
    EXPECT_EQ(DictationTextChain::finish(shortOne, u"二〇二六年に三点五倍"_s, false, settings, neighbours()),
              u"二〇二六年に三点五倍"_s);
    settings.normalizeDigits = true;
    EXPECT_EQ(DictationTextChain::finish(shortOne, u"二〇二六年に三点五倍"_s, false, settings, neighbours()),
              u"2026年に3.5倍"_s);
}

} // namespace
} // namespace veskaro
