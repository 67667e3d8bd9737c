// SPDX-License-Identifier: MIT
#include "core/shell/application_identity.h"

#include <algorithm>

#include <QStringList>

namespace veskaro::ApplicationIdentity {

namespace {

struct Known {
    const char16_t* appId;
    const char16_t* displayName;
    // Flatpak ids, .desktop ids, window classes (WM_CLASS) and, on Wayland,
    // program names; compared without case. A window class's instance part
    // ("Navigator", "Mail") names no program by itself and is left out.
    std::initializer_list<const char16_t*> names;
};

// The applications the routing and paste tables name, by the identifiers of
// those tables. Several programs may stand for one identifier: Chromium for
// the Chrome the tables know as a browser, the desktop's own mail and notes
// programs for the ones the tables name. The first row that knows one of a
// window's names decides.
const Known kKnown[] = {
    // Browsers: routed by the title of the page.
    {u"org.mozilla.firefox", u"Firefox ESR", {u"firefox-esr"}},
    {u"org.mozilla.firefox", u"Firefox", {u"org.mozilla.firefox", u"firefox"}},
    {u"com.google.Chrome", u"Google Chrome",
     {u"com.google.Chrome", u"google-chrome", u"google-chrome-stable", u"google-chrome-beta", u"google-chrome-unstable",
      u"chrome"}},
    {u"com.google.Chrome", u"Chromium", {u"org.chromium.Chromium", u"chromium", u"chromium-browser"}},
    {u"com.brave.Browser", u"Brave", {u"com.brave.Browser", u"brave-browser", u"brave-browser-stable", u"brave"}},
    {u"com.microsoft.edgemac", u"Microsoft Edge",
     {u"com.microsoft.Edge", u"microsoft-edge", u"microsoft-edge-stable", u"microsoft-edge-beta",
      u"microsoft-edge-dev", u"msedge"}},
    {u"com.vivaldi.Vivaldi", u"Vivaldi", {u"com.vivaldi.Vivaldi", u"vivaldi", u"vivaldi-stable", u"vivaldi-bin"}},
    {u"com.operasoftware.Opera", u"Opera", {u"com.opera.Opera", u"opera"}},
    // Chat.
    {u"com.tinyspeck.slackmacgap", u"Slack", {u"com.slack.Slack", u"slack"}},
    {u"com.hnc.Discord", u"Discord", {u"com.discordapp.Discord", u"discord"}},
    {u"org.telegram.desktop", u"Telegram",
     {u"org.telegram.desktop", u"telegram-desktop", u"telegramdesktop", u"telegram"}},
    {u"net.whatsapp.WhatsApp", u"WhatsApp", {u"whatsapp", u"whatsapp-for-linux", u"com.github.eneshecan.WhatsAppForLinux"}},
    {u"jp.naver.line", u"LINE", {u"line"}},
    {u"com.microsoft.teams2", u"Teams for Linux", {u"com.github.IsmaelMartinez.teams_for_linux", u"teams-for-linux"}},
    // Text messages from the desktop stand where the other platform's messages program does.
    {u"com.apple.MobileSMS", u"KDE Connect SMS", {u"org.kde.kdeconnect.sms", u"kdeconnect-sms"}},
    {u"com.apple.MobileSMS", u"Chatty", {u"sm.puri.Chatty", u"chatty"}},
    // Mail: the desktop's mail programs stand where the other platform's own does.
    {u"org.mozilla.thunderbird", u"Thunderbird",
     {u"org.mozilla.Thunderbird", u"net.thunderbird.Thunderbird", u"thunderbird"}},
    {u"com.microsoft.Outlook", u"Outlook", {u"outlook-for-linux"}},
    {u"com.apple.mail", u"Evolution", {u"org.gnome.Evolution", u"evolution"}},
    {u"com.apple.mail", u"Geary", {u"org.gnome.Geary", u"geary"}},
    {u"com.apple.mail", u"KMail", {u"org.kde.kmail2", u"kmail", u"kmail2"}},
    // Notes: likewise.
    {u"md.obsidian", u"Obsidian", {u"md.obsidian.Obsidian", u"obsidian"}},
    {u"com.evernote.Evernote", u"Evernote", {u"com.evernote.Evernote", u"evernote"}},
    {u"com.apple.Notes", u"GNOME Notes", {u"org.gnome.Notes", u"bijiben", u"gnome-notes"}},
    {u"com.apple.Notes", u"Notes-up", {u"com.github.philip_scott.notes-up", u"notes-up"}},
    // Prompts.
    {u"com.openai.chat", u"ChatGPT", {u"chatgpt"}},
    {u"com.anthropic.claude", u"Claude", {u"claude", u"claude-desktop"}},
};

struct KnownTerminal {
    const char16_t* pasteKey;
    bool fromPrimarySelection;
    // Window classes (instance or class part), Flatpak ids and, on Wayland,
    // program names; compared without case.
    std::initializer_list<const char16_t*> names;
};

// Terminal programs and the key that pastes into each. xterm and
// rxvt-unicode paste only the primary selection from the keyboard (xterm has
// no key for the clipboard at all); the others paste the clipboard with
// Ctrl+Shift+V.
const KnownTerminal kTerminals[] = {
    {u"Shift+Insert", true, {u"xterm", u"uxterm"}},
    {u"Shift+Insert", true, {u"urxvt", u"rxvt", u"urxvt-unicode", u"rxvt-unicode"}},
    {u"Ctrl+Shift+V", false, {u"Alacritty", u"org.alacritty.Alacritty"}},
    {u"Ctrl+Shift+V", false, {u"kitty"}},
    {u"Ctrl+Shift+V", false, {u"foot", u"footclient", u"org.codeberg.dnkl.foot"}},
    {u"Ctrl+Shift+V", false, {u"st", u"st-256color"}},
    {u"Ctrl+Shift+V", false, {u"org.wezfurlong.wezterm", u"wezterm", u"wezterm-gui"}},
    {u"Ctrl+Shift+V", false, {u"com.mitchellh.ghostty", u"ghostty"}},
    {u"Ctrl+Shift+V", false, {u"terminology"}},
    // Terminals whose field the accessibility bus sees while it is on.
    {u"Ctrl+Shift+V", false, {u"org.gnome.Terminal", u"gnome-terminal", u"gnome-terminal-server"}},
    {u"Ctrl+Shift+V", false, {u"org.gnome.Console", u"kgx"}},
    {u"Ctrl+Shift+V", false, {u"org.kde.konsole", u"konsole"}},
    {u"Ctrl+Shift+V", false, {u"xfce4-terminal"}},
    {u"Ctrl+Shift+V", false, {u"com.gexperts.Tilix", u"tilix"}},
    {u"Ctrl+Shift+V", false, {u"terminator"}},
    {u"Ctrl+Shift+V", false, {u"mate-terminal"}},
    {u"Ctrl+Shift+V", false, {u"lxterminal"}},
    {u"Ctrl+Shift+V", false, {u"qterminal"}},
    {u"Ctrl+Shift+V", false, {u"sakura"}},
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
    QStringList names;
    for (const Known& known : kKnown) {
        const QString name = QString::fromUtf16(known.displayName);
        if (appId == QString::fromUtf16(known.appId) && !names.contains(name))
            names.append(name);
    }
    if (names.isEmpty())
        return std::nullopt;
    return names.join(QStringLiteral("・"));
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

std::optional<TerminalPaste> terminalOf(const LinuxIdentity& id)
{
    const QString candidates[] = {id.flatpakId, id.wmClass, id.wmInstance};
    for (const auto& terminal : kTerminals)
        for (const auto& c : candidates)
            if (!c.isEmpty() && std::any_of(terminal.names.begin(), terminal.names.end(), [&](const char16_t* n) {
                    return c.compare(QString::fromUtf16(n), Qt::CaseInsensitive) == 0;
                }))
                return TerminalPaste{QString::fromUtf16(terminal.pasteKey), terminal.fromPrimarySelection};
    return std::nullopt;
}

Identified identify(const LinuxIdentity& id)
{
    const auto terminal = terminalOf(id);
    const QString candidates[] = {id.flatpakId, id.desktopId, id.wmClass, id.wmInstance};
    for (const auto& known : kKnown)
        for (const auto& c : candidates)
            if (matches(known, c))
                return {QString::fromUtf16(known.appId), QString::fromUtf16(known.displayName), terminal};
    for (const auto& c : candidates) {
        if (auto safe = loggableName(c))
            return {*safe, loggableName(id.wmClass).value_or(*safe), terminal};
    }
    return {std::nullopt, {}, terminal};
}

} // namespace veskaro::ApplicationIdentity
