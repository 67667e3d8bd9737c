// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/formatting/mode_routing.h"

namespace veskaro {
namespace {

// Checks how the router picks a formatting mode from the application in front. A row gives an
// identifier, a name and a window title, and autoMode() returns a mode or nothing. The identifier
// is tried before the name, and the title counts just for browsers. The table fixes these
// priorities as well as the matching of words, so reordering the router's rules can break rows
// that look unrelated.
struct RouteRow {
    const char* name;
    std::optional<QString> appId;
    std::optional<QString> appName;
    std::optional<QString> title;
    std::optional<FormatMode> expected;
};

// Returns an optional that is always engaged, so s("") is an empty title and differs from a
// missing one.
std::optional<QString> s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(ModeRouterTest, RoutesByApplicationThenBrowserTitle)
{
    // A short name for the empty optional, which converts to both column types, string and mode.
    constexpr auto none = std::nullopt;
    // An application name has to match as a whole word: "LINE-Beta" passes because a hyphen ends
    // the word, while "Linear", "LINE2" and "LINE公式" go on with a letter or digit. Titles follow
    // other rules: "LINE公式アカウント" matches there, yet lower-case "line" does not. When a title fits
    // two groups, the group order decides, not the position, so "Notion - Gmail" is mail.
    const RouteRow rows[] = {
        // Application identifiers
        {"LINE by prefix", s("jp.naver.line.mac"), none, none, FormatMode::Chat},
        {"identifier case matters, name decides", s("com.apple.MailCompositionService"), s("Outlook"), none,
         FormatMode::Mail},
        {"identifier rows come first", s("com.apple.Notes"), s("LINE"), none, FormatMode::Memo},
        {"prompt app", s("com.anthropic.claudefordesktop"), none, none, FormatMode::Prompt},
        // Application names
        {"LINE", none, s("LINE"), none, FormatMode::Chat},
        {"line", none, s("line"), none, FormatMode::Chat},
        {"LINE WORKS", none, s("LINE WORKS"), none, FormatMode::Chat},
        {"LINE-Beta", none, s("LINE-Beta"), none, FormatMode::Chat},
        {"Linear", none, s("Linear"), none, none},
        {"LINE2", none, s("LINE2"), none, none},
        {"LINE公式 (kanji is a letter)", none, s("LINE公式"), none, none},
        {"Notion Calendar", none, s("Notion Calendar"), none, FormatMode::Memo},
        {"Notional", none, s("Notional"), none, none},
        {"Spark Desktop", none, s("Spark Desktop"), none, FormatMode::Mail},
        {"Sparkle", none, s("Sparkle"), none, none},
        {"メモ", none, s("メモ"), none, FormatMode::Memo},
        // Browsers by their window title
        {"Safari on Gmail", s("com.apple.Safari"), none, s("受信トレイ - Gmail"), FormatMode::Mail},
        {"prompt group before chat group", s("com.apple.Safari"), none, s("ChatGPT - Slack"), FormatMode::Prompt},
        {"group order, not position", s("com.apple.Safari"), none, s("Outlook and Notion"), FormatMode::Mail},
        {"Notion and Gmail", s("com.apple.Safari"), none, s("Notion - Gmail"), FormatMode::Mail},
        {"empty title", s("com.apple.Safari"), none, s(""), none},
        {"missing title", s("com.apple.Safari"), none, none, none},
        {"browser by prefix", s("com.google.Chrome.canary"), none, s("Claude"), FormatMode::Prompt},
        {"LINE公式アカウント", s("org.mozilla.firefox"), none, s("LINE公式アカウント"), FormatMode::Chat},
        {"LINEで送る", s("org.mozilla.firefox"), none, s("LINEで送る"), FormatMode::Chat},
        {"Online", s("org.mozilla.firefox"), none, s("Online"), none},
        {"line in lower case", s("org.mozilla.firefox"), none, s("line"), none},
        {"manus.im - Manus", s("org.mozilla.firefox"), none, s("manus.im - Manus"), FormatMode::Prompt},
        {"MANUS", s("org.mozilla.firefox"), none, s("MANUS"), FormatMode::Prompt},
        {"Manuscript", s("org.mozilla.firefox"), none, s("Manuscript"), none},
        {"browser found by name inside a word", none, s("Research"), s("Gmail"), FormatMode::Mail},
        {"browser name in any case", none, s("FIREFOX"), s("Google Keep"), FormatMode::Memo},
        // Nothing to go on
        {"no application at all", none, none, s("Gmail"), none},
        {"not a browser: title ignored", s("org.gnome.TextEditor"), s("Text Editor"), s("Gmail"), none},
    };
    for (const RouteRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Compared as optionals, so an expected none also fails if the router falls back to a
        // default mode.
        EXPECT_EQ(ModeRouter::autoMode(row.appId, row.appName, row.title), row.expected);
    }
}

} // namespace
} // namespace veskaro
