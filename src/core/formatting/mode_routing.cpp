// SPDX-License-Identifier: MIT
#include "core/formatting/mode_routing.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/kit/regex.h"
#include "core/kit/text.h"

namespace veskaro::ModeRouter {

namespace {

struct Rule {
    const char* key;
    FormatMode mode;
};

// Tried in order; the first match decides.
const Rule kAppIdRules[] = {
    {"jp.naver.line", FormatMode::Chat},
    {"com.tinyspeck.slackmacgap", FormatMode::Chat},
    {"com.hnc.Discord", FormatMode::Chat},
    {"com.apple.MobileSMS", FormatMode::Chat},
    {"net.whatsapp.WhatsApp", FormatMode::Chat},
    {"ru.keepcoder.Telegram", FormatMode::Chat},
    {"org.telegram.desktop", FormatMode::Chat},
    // Teams is a chat program too; Linux has its own client of it.
    {"com.microsoft.teams", FormatMode::Chat},
    {"com.apple.mail", FormatMode::Mail},
    {"com.microsoft.Outlook", FormatMode::Mail},
    {"org.mozilla.thunderbird", FormatMode::Mail},
    {"com.readdle.smartemail", FormatMode::Mail},
    {"com.anthropic.claude", FormatMode::Prompt},
    {"com.openai.chat", FormatMode::Prompt},
    {"im.manus", FormatMode::Prompt},
    {"com.apple.Notes", FormatMode::Memo},
    {"md.obsidian", FormatMode::Memo},
    {"notion.id", FormatMode::Memo},
    {"com.evernote.Evernote", FormatMode::Memo},
    {"net.shinyfrog.bear", FormatMode::Memo},
};

const Rule kNameRules[] = {
    {"LINE", FormatMode::Chat},        {"Slack", FormatMode::Chat},      {"Discord", FormatMode::Chat},
    {"メッセージ", FormatMode::Chat},  {"WhatsApp", FormatMode::Chat},   {"Telegram", FormatMode::Chat},
    {"Chatwork", FormatMode::Chat},    {"Outlook", FormatMode::Mail},    {"Thunderbird", FormatMode::Mail},
    {"Spark", FormatMode::Mail},       {"Claude", FormatMode::Prompt},   {"ChatGPT", FormatMode::Prompt},
    {"Perplexity", FormatMode::Prompt}, {"NotebookLM", FormatMode::Prompt}, {"Manus", FormatMode::Prompt},
    {"メモ", FormatMode::Memo},        {"Notion", FormatMode::Memo},     {"Obsidian", FormatMode::Memo},
    {"Evernote", FormatMode::Memo},    {"Bear", FormatMode::Memo},       {"OneNote", FormatMode::Memo},
};

const char* const kBrowserPrefixes[] = {
    "com.apple.Safari",      "com.google.Chrome",          "org.mozilla.firefox", "com.microsoft.edgemac",
    "company.thebrowser.Browser", "com.brave.Browser",     "com.vivaldi.Vivaldi", "com.operasoftware.Opera",
};

const char* const kBrowserNames[] = {"Safari", "Chrome", "Firefox", "Edge", "Arc", "Brave", "Vivaldi", "Opera"};

struct TitleGroup {
    std::initializer_list<const char*> keywords;
    FormatMode mode;
};

const TitleGroup kTitleRules[] = {
    {{"Gmail", "Outlook", "Yahoo!メール", "Proton Mail"}, FormatMode::Mail},
    {{"Claude", "ChatGPT", "Gemini", "Perplexity", "Copilot", "NotebookLM"}, FormatMode::Prompt},
    {{"Slack", "Chatwork", "Discord", "Messenger", "WhatsApp"}, FormatMode::Chat},
    {{"Notion", "Evernote", "OneNote", "Google Keep"}, FormatMode::Memo},
};

struct TitleWordRule {
    const char* keyword;
    bool caseSensitive;
    FormatMode mode;
};

const TitleWordRule kTitleWordRules[] = {
    {"LINE", true, FormatMode::Chat},
    {"Manus", false, FormatMode::Prompt},
};

// The title words as whole words, compiled once: fixed patterns that are
// known to compile.
const std::vector<std::pair<Regex, FormatMode>>& titleWordPatterns()
{
    static const std::vector<std::pair<Regex, FormatMode>> patterns = [] {
        std::vector<std::pair<Regex, FormatMode>> compiled;
        for (const TitleWordRule& rule : kTitleWordRules) {
            RegexOptions options;
            options.caseInsensitive = !rule.caseSensitive;
            compiled.emplace_back(Regex::builtIn(QStringLiteral("(?<![A-Za-z0-9])") +
                                                     Regex::escape(QString::fromUtf8(rule.keyword)) +
                                                     QStringLiteral("(?![A-Za-z0-9])"),
                                                 options),
                                  rule.mode);
        }
        return compiled;
    }();
    return patterns;
}

// After a matched name, a letter or number means a longer word ("Linear").
bool endsWord(const QString& name, qsizetype at)
{
    if (at >= name.size())
        return true;
    const char32_t next = text::firstScalar(QStringView(name).mid(at));
    return !text::isLetter(next) && !text::isNumber(next);
}

} // namespace

std::optional<FormatMode> appMode(const std::optional<QString>& appId, const std::optional<QString>& appName)
{
    if (appId) {
        for (const Rule& rule : kAppIdRules) {
            if (appId->startsWith(QString::fromUtf8(rule.key)))
                return rule.mode;
        }
    }
    if (!appName)
        return std::nullopt;
    for (const Rule& rule : kNameRules) {
        const QString name = QString::fromUtf8(rule.key);
        if (appName->startsWith(name, Qt::CaseInsensitive) && endsWord(*appName, name.size()))
            return rule.mode;
    }
    return std::nullopt;
}

bool isBrowser(const std::optional<QString>& appId, const std::optional<QString>& appName)
{
    if (appId) {
        for (const char* prefix : kBrowserPrefixes) {
            if (appId->startsWith(QString::fromUtf8(prefix)))
                return true;
        }
    }
    if (appName) {
        for (const char* name : kBrowserNames) {
            if (appName->contains(QString::fromUtf8(name), Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

std::optional<FormatMode> titleMode(const std::optional<QString>& title)
{
    if (!title || title->isEmpty())
        return std::nullopt;
    for (const TitleGroup& group : kTitleRules) {
        for (const char* keyword : group.keywords) {
            if (title->contains(QString::fromUtf8(keyword), Qt::CaseInsensitive))
                return group.mode;
        }
    }
    for (const auto& [regex, mode] : titleWordPatterns()) {
        const auto match = regex.firstMatch(*title);
        if (match && match->has_value())
            return mode;
    }
    return std::nullopt;
}

std::optional<FormatMode> autoMode(const std::optional<QString>& appId, const std::optional<QString>& appName,
                                   const std::optional<QString>& windowTitle)
{
    if (auto mode = appMode(appId, appName))
        return mode;
    if (isBrowser(appId, appName))
        return titleMode(windowTitle);
    return std::nullopt;
}

} // namespace veskaro::ModeRouter
