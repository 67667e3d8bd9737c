// SPDX-License-Identifier: MIT
#include "core/shell/application_identity.h"

#include <algorithm>

namespace veskaro::ApplicationIdentity {

namespace {

struct Known {
    const char16_t* appId;
    const char16_t* displayName;
    // Flatpak ids, .desktop ids and window classes, compared without case.
    std::initializer_list<const char16_t*> names;
};

// The applications the routing and paste tables name.
const Known kKnown[] = {
    {u"org.mozilla.firefox", u"Firefox", {u"org.mozilla.firefox", u"firefox", u"firefox-esr", u"Navigator"}},
    {u"org.mozilla.thunderbird", u"Thunderbird", {u"org.mozilla.Thunderbird", u"thunderbird", u"Mail"}},
    {u"com.google.Chrome", u"Google Chrome", {u"com.google.Chrome", u"google-chrome", u"google-chrome-stable"}},
    {u"com.brave.Browser", u"Brave", {u"com.brave.Browser", u"brave-browser", u"brave-browser-stable"}},
    {u"com.microsoft.edgemac", u"Microsoft Edge", {u"com.microsoft.Edge", u"microsoft-edge", u"microsoft-edge-stable"}},
    {u"com.vivaldi.Vivaldi", u"Vivaldi", {u"com.vivaldi.Vivaldi", u"vivaldi", u"vivaldi-stable"}},
    {u"com.operasoftware.Opera", u"Opera", {u"com.opera.Opera", u"opera"}},
    {u"com.tinyspeck.slackmacgap", u"Slack", {u"com.slack.Slack", u"slack"}},
    {u"com.hnc.Discord", u"Discord", {u"com.discordapp.Discord", u"discord"}},
    {u"org.telegram.desktop", u"Telegram", {u"org.telegram.desktop", u"telegram-desktop", u"TelegramDesktop"}},
    {u"com.microsoft.Outlook", u"Outlook", {u"com.github.IsmaelMartinez.teams_for_linux", u"outlook-for-linux"}},
    {u"com.evernote.Evernote", u"Evernote", {u"com.evernote.Evernote", u"evernote"}},
    {u"com.openai.chat", u"ChatGPT", {u"chatgpt"}},
    {u"com.anthropic.claude", u"Claude", {u"claude", u"claude-desktop"}},
    {u"net.whatsapp.WhatsApp", u"WhatsApp", {u"whatsapp", u"whatsapp-for-linux", u"com.github.eneshecan.WhatsAppForLinux"}},
    {u"jp.naver.line", u"LINE", {u"line"}},
    // Desktop mail programs stand in the mail program's place in the routing.
    {u"com.apple.mail", u"Evolution", {u"org.gnome.Evolution", u"evolution"}},
    {u"com.apple.Notes", u"メモ帳", {u"org.gnome.TextEditor", u"gnome-text-editor", u"org.gnome.gedit", u"gedit"}},
};

bool matches(const Known& known, const QString& name)
{
    if (name.isEmpty())
        return false;
    return std::any_of(known.names.begin(), known.names.end(), [&](const char16_t* n) {
        return name.compare(QString::fromUtf16(n), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

std::optional<QString> knownDisplayName(const QString& appId)
{
    for (const Known& known : kKnown) {
        if (appId == QString::fromUtf16(known.appId))
            return QString::fromUtf16(known.displayName);
    }
    return std::nullopt;
}

std::optional<QString> loggableName(const QString& name)
{
    if (name.isEmpty() || name.size() > 100)
        return std::nullopt;
    const bool ok = std::all_of(name.begin(), name.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
            || u == u'_' || u == u'-';
    });
    return ok ? std::optional(name) : std::nullopt;
}

Identified identify(const LinuxIdentity& id)
{
    const QString candidates[] = {id.flatpakId, id.desktopId, id.wmClass, id.wmInstance};
    for (const auto& known : kKnown)
        for (const auto& c : candidates)
            if (matches(known, c))
                return {QString::fromUtf16(known.appId), QString::fromUtf16(known.displayName)};
    for (const auto& c : candidates) {
        if (auto safe = loggableName(c))
            return {*safe, loggableName(id.wmClass).value_or(*safe)};
    }
    return {std::nullopt, {}};
}

} // namespace veskaro::ApplicationIdentity
