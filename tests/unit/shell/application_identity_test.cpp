// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/formatting/mode_routing.h"
#include "core/shell/application_identity.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using ApplicationIdentity::LinuxIdentity;

// A window's Linux names, as the workspace reads them, to the identifier of
// the tables and, through it, to the mode the automatic formatting picks. A
// browser's mode comes from the page: every browser row is asked with a
// Gmail title.
TEST(ApplicationIdentityTest, LinuxWindowsAreNamedAndRoutedAsTheTablesKnowThem)
{
    // Each row is followed through both steps, from the window's names to an identifier and from
    // there to a mode, so a name that the identity table knows but the routing does not will fail
    // on the mode.
    struct Row {
        const char* name;
        LinuxIdentity identity; // Flatpak id, .desktop id, WM_CLASS instance, WM_CLASS class
        // No value means that none of the window's names could serve as an identifier; displayName
        // is then empty.
        std::optional<QString> appId;
        QString displayName;
        std::optional<FormatMode> mode;
    };
    // Given with every row, not just the browsers. It also shows that a page title has no say
    // elsewhere: Slack stays Chat, and an unknown program gets no mode even under a Gmail title.
    const QString gmail = u"受信トレイ - Gmail"_s;
    // Several programs may share one identifier while keeping their own display names, as
    // Evolution, Geary and KMail do. For a program that is not known, the desktop id serves as
    // identifier before the class, and the class as display name if there is one:
    // org.example.Editor is shown as "Editor", but org.gnome.TextEditor, which has no class, under
    // its id. The instance "Mail" is too general to count, so Thunderbird is recognised by its
    // class and SomeMailer is not taken for a mail program.
    const Row rows[] = {
        // Browsers, by their Debian windows and their Flatpaks.
        {"Firefox ESR by window class", {{}, {}, u"Navigator"_s, u"firefox-esr"_s}, u"org.mozilla.firefox"_s,
         u"Firefox ESR"_s, FormatMode::Mail},
        {"Firefox ESR by desktop id", {{}, u"firefox-esr"_s, {}, {}}, u"org.mozilla.firefox"_s, u"Firefox ESR"_s,
         FormatMode::Mail},
        {"Firefox by window class", {{}, {}, u"Navigator"_s, u"firefox"_s}, u"org.mozilla.firefox"_s, u"Firefox"_s,
         FormatMode::Mail},
        {"Chromium by window class", {{}, {}, u"chromium"_s, u"Chromium"_s}, u"com.google.Chrome"_s, u"Chromium"_s,
         FormatMode::Mail},
        {"Chromium by desktop id", {{}, u"chromium"_s, {}, {}}, u"com.google.Chrome"_s, u"Chromium"_s, FormatMode::Mail},
        {"Chromium as a Flatpak", {u"org.chromium.Chromium"_s, {}, {}, {}}, u"com.google.Chrome"_s, u"Chromium"_s,
         FormatMode::Mail},
        {"Google Chrome by window class", {{}, {}, u"google-chrome"_s, u"Google-chrome"_s}, u"com.google.Chrome"_s,
         u"Google Chrome"_s, FormatMode::Mail},
        {"Brave by window class", {{}, {}, u"brave-browser"_s, u"Brave-browser"_s}, u"com.brave.Browser"_s, u"Brave"_s,
         FormatMode::Mail},
        {"Edge by window class", {{}, {}, u"microsoft-edge"_s, u"Microsoft-edge"_s}, u"com.microsoft.edgemac"_s,
         u"Microsoft Edge"_s, FormatMode::Mail},
        {"Vivaldi by window class", {{}, {}, u"vivaldi-stable"_s, u"Vivaldi-stable"_s}, u"com.vivaldi.Vivaldi"_s,
         u"Vivaldi"_s, FormatMode::Mail},
        {"Opera as a Flatpak", {u"com.opera.Opera"_s, {}, u"opera"_s, u"Opera"_s}, u"com.operasoftware.Opera"_s,
         u"Opera"_s, FormatMode::Mail},
        // Chat.
        {"Slack as a Flatpak", {u"com.slack.Slack"_s, {}, u"slack"_s, u"Slack"_s}, u"com.tinyspeck.slackmacgap"_s,
         u"Slack"_s, FormatMode::Chat},
        {"Discord by window class", {{}, {}, u"discord"_s, u"discord"_s}, u"com.hnc.Discord"_s, u"Discord"_s,
         FormatMode::Chat},
        {"Telegram by window class", {{}, {}, u"telegram-desktop"_s, u"TelegramDesktop"_s}, u"org.telegram.desktop"_s,
         u"Telegram"_s, FormatMode::Chat},
        {"Teams for Linux as a Flatpak",
         {u"com.github.IsmaelMartinez.teams_for_linux"_s, {}, u"teams-for-linux"_s, u"teams-for-linux"_s},
         u"com.microsoft.teams2"_s, u"Teams for Linux"_s, FormatMode::Chat},
        {"Teams for Linux by window class", {{}, {}, u"teams-for-linux"_s, u"teams-for-linux"_s},
         u"com.microsoft.teams2"_s, u"Teams for Linux"_s, FormatMode::Chat},
        {"text messages from the desktop", {{}, u"org.kde.kdeconnect.sms"_s, {}, {}}, u"com.apple.MobileSMS"_s,
         u"KDE Connect SMS"_s, FormatMode::Chat},
        // Mail: Thunderbird, and the desktop's own in the mail program's place.
        {"Thunderbird by window class", {{}, {}, u"Mail"_s, u"thunderbird"_s}, u"org.mozilla.thunderbird"_s,
         u"Thunderbird"_s, FormatMode::Mail},
        {"Thunderbird's newer Flatpak", {u"net.thunderbird.Thunderbird"_s, {}, {}, {}}, u"org.mozilla.thunderbird"_s,
         u"Thunderbird"_s, FormatMode::Mail},
        {"Outlook for Linux", {{}, u"outlook-for-linux"_s, {}, {}}, u"com.microsoft.Outlook"_s, u"Outlook"_s,
         FormatMode::Mail},
        {"Evolution", {{}, u"org.gnome.Evolution"_s, {}, {}}, u"com.apple.mail"_s, u"Evolution"_s, FormatMode::Mail},
        {"Geary by window class", {{}, {}, u"geary"_s, u"Geary"_s}, u"com.apple.mail"_s, u"Geary"_s, FormatMode::Mail},
        {"KMail", {{}, u"org.kde.kmail2"_s, u"kmail"_s, u"kmail"_s}, u"com.apple.mail"_s, u"KMail"_s, FormatMode::Mail},
        // Notes.
        {"Obsidian as a Flatpak", {u"md.obsidian.Obsidian"_s, {}, u"obsidian"_s, u"obsidian"_s}, u"md.obsidian"_s,
         u"Obsidian"_s, FormatMode::Memo},
        {"GNOME Notes", {{}, u"org.gnome.Notes"_s, {}, {}}, u"com.apple.Notes"_s, u"GNOME Notes"_s, FormatMode::Memo},
        {"Notes-up", {u"com.github.philip_scott.notes-up"_s, {}, {}, {}}, u"com.apple.Notes"_s, u"Notes-up"_s,
         FormatMode::Memo},
        // Not known: their own names, and no mode.
        {"a text editor is no notes program", {{}, u"org.gnome.TextEditor"_s, {}, {}}, u"org.gnome.TextEditor"_s,
         u"org.gnome.TextEditor"_s, std::nullopt},
        {"a generic class instance names nothing", {{}, {}, u"Mail"_s, u"SomeMailer"_s}, u"SomeMailer"_s,
         u"SomeMailer"_s, std::nullopt},
        {"unknown program keeps its desktop id", {{}, u"org.example.Editor"_s, u"editor"_s, u"Editor"_s},
         u"org.example.Editor"_s, u"Editor"_s, std::nullopt},
        {"unknown program by class", {{}, {}, u"xterm"_s, u"XTerm"_s}, u"XTerm"_s, u"XTerm"_s, std::nullopt},
        {"a class that is no name stays out of the log", {{}, {}, u"a b\n"_s, u"名前"_s}, std::nullopt, {}, std::nullopt},
        {"nothing at all", {}, std::nullopt, {}, std::nullopt},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message, since the three comparisons below are shared by the
        // whole table.
        SCOPED_TRACE(row.name);
        const auto named = ApplicationIdentity::identify(row.identity);
        EXPECT_EQ(named.appId, row.appId);
        EXPECT_EQ(named.displayName, row.displayName);
        // identify() reports a missing name as an empty string, while autoMode() takes an
        // optional. The conversion keeps an unnamed window from being passed on as a program whose
        // name is empty.
        const std::optional<QString> shownName =
            named.displayName.isEmpty() ? std::nullopt : std::optional(named.displayName);
        // Uses the identifier that identify() returned and not the expected one, so the two
        // functions are tested as they work together. A wrong identifier can therefore show up as
        // two failures in the same row.
        EXPECT_EQ(ModeRouter::autoMode(named.appId, shownName, gmail), row.mode);
    }
}

// Terminals, by the names their windows carry, with the key that pastes into
// each: the advice for a text left on the clipboard names it.
TEST(ApplicationIdentityTest, TerminalsAreKnownByTheirWindowsWithTheKeyThatPastesIntoThem)
{
    struct Row {
        const char* name;
        LinuxIdentity identity; // Flatpak id, .desktop id, WM_CLASS instance, WM_CLASS class
        // No value means the window is not a terminal, so there is no paste key to advise.
        std::optional<TerminalPaste> terminal;
    };
    // The flag goes with the key: true where the key pastes the primary selection, false where it
    // pastes the clipboard. A text that is only on the clipboard would not be pasted by
    // Shift+Insert in these terminals.
    const TerminalPaste primary{u"Shift+Insert"_s, true};
    const TerminalPaste clipboard{u"Ctrl+Shift+V"_s, false};
    // A desktop id is not enough to make a window a terminal: gedit started from GNOME Terminal
    // carries org.gnome.Terminal but has its own class, and gets no value. A Flatpak id does
    // suffice, as the WezTerm row with nothing else shows. Class names must not be matched by
    // their beginning alone, because "stellarium" starts with "st" just as "st-256color" does.
    const Row rows[] = {
        // Ctrl+V and Ctrl+Shift+V arrive in xterm as ^V; Shift+Insert pastes
        // the primary selection there and in rxvt-unicode.
        {"xterm", {{}, {}, u"xterm"_s, u"XTerm"_s}, primary},
        {"xterm started from its menu entry", {{}, u"debian-uxterm"_s, u"uxterm"_s, u"UXTerm"_s}, primary},
        {"rxvt-unicode", {{}, {}, u"urxvt"_s, u"URxvt"_s}, primary},
        {"Alacritty", {{}, {}, u"Alacritty"_s, u"Alacritty"_s}, clipboard},
        {"kitty", {{}, {}, u"kitty"_s, u"kitty"_s}, clipboard},
        {"foot on Wayland, by its program name", {{}, {}, u"foot"_s, u"foot"_s}, clipboard},
        {"st", {{}, {}, u"st-256color"_s, u"st-256color"_s}, clipboard},
        {"WezTerm", {{}, {}, u"org.wezfurlong.wezterm"_s, u"org.wezfurlong.wezterm"_s}, clipboard},
        {"WezTerm as a Flatpak", {u"org.wezfurlong.wezterm"_s, {}, {}, {}}, clipboard},
        {"GNOME Terminal", {{}, {}, u"gnome-terminal-server"_s, u"Gnome-terminal"_s}, clipboard},
        {"Konsole", {{}, {}, u"konsole"_s, u"konsole"_s}, clipboard},
        // Not terminals.
        {"Firefox", {{}, {}, u"Navigator"_s, u"firefox-esr"_s}, std::nullopt},
        {"an editor started from a terminal inherits its desktop id", {{}, u"org.gnome.Terminal"_s, u"gedit"_s, u"Gedit"_s},
         std::nullopt},
        {"a class that only contains a terminal's name", {{}, {}, u"stellarium"_s, u"Stellarium"_s}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Asked directly first, then through identify() in the next line. Both have to give the
        // same answer, or the advice would depend on which function a caller happened to use.
        EXPECT_EQ(ApplicationIdentity::terminalOf(row.identity), row.terminal);
        EXPECT_EQ(ApplicationIdentity::identify(row.identity).terminal, row.terminal);
    }
}

// The lookup runs the other way from identify(), from an identifier back to names. As one
// identifier can stand for several programs, the answer is a joined text and not the name of the
// program that is running.
TEST(ApplicationIdentityTest, AnIdentifierSeveralProgramsShareNamesThemAll)
{
    // The names are joined by "・" in a fixed order, and the comparison is exact, so adding a
    // program to this identifier or reordering the table changes the expected text.
    EXPECT_EQ(ApplicationIdentity::knownDisplayName(u"com.apple.mail"_s), u"Evolution・Geary・KMail"_s);
    EXPECT_EQ(ApplicationIdentity::knownDisplayName(u"com.google.Chrome"_s), u"Google Chrome・Chromium"_s);
    // identify() turns this Flatpak id into com.tinyspeck.slackmacgap. Only that result is a key
    // for this lookup, so a caller has to identify the window first; a raw Linux id gives no
    // value, not a guess.
    EXPECT_EQ(ApplicationIdentity::knownDisplayName(u"com.slack.Slack"_s), std::nullopt) << "a Linux id is not a table's";
}

} // namespace
} // namespace veskaro
