// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/process/display_session.h"

namespace veskaro {
namespace {

using Kind = DisplaySession::Kind;

// Turns a map into the lookup function that DisplaySession takes, so no test reads or changes the
// real environment. The lambda owns its copy of the map, so it stays valid after the argument is
// gone. A name not in the map gives a null QString, as an unset variable.
DisplaySession::Environment env(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? QString() : QString::fromStdString(found->second);
    };
}

TEST(DisplaySessionTest, TellsTheDesktopFromTheSession)
{
    struct Row {
        const char* name;
        std::map<std::string, std::string> variables;
        Kind expected;
    };
    // A stated x11 type wins over a socket name, while tty counts as Wayland only when a socket is
    // set: tty alone is X11, tty with wayland-1 and SWAYSOCK is Wlroots. With a socket but neither
    // type nor desktop name, the answer is OtherWayland.
    const Row rows[] = {
        // X11, whatever else is set
        {"x11 session", {{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, Kind::X11},
        {"x11 with a stray socket name", {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, Kind::X11},
        {"nothing set", {}, Kind::X11},
        {"tty without a socket", {{"XDG_SESSION_TYPE", "tty"}}, Kind::X11},
        // Wayland desktops
        {"ubuntu gnome", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, Kind::Gnome},
        {"plasma", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, Kind::Kde},
        {"sway", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"}}, Kind::Wlroots},
        {"hyprland", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}}, Kind::Wlroots},
        {"type in capitals", {{"XDG_SESSION_TYPE", "Wayland"}, {"XDG_CURRENT_DESKTOP", "sway"}}, Kind::Wlroots},
        {"sway started from a console", {{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-1"},
                                         {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}, Kind::Wlroots},
        {"socket but no type", {{"WAYLAND_DISPLAY", "wayland-0"}}, Kind::OtherWayland},
        {"unknown compositor", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "weston"}}, Kind::OtherWayland},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DisplaySession::detect(env(row.variables)), row.expected);
    }
}

TEST(DisplaySessionTest, TheSocketIsNamedOnlyOnWayland)
{
    // The variable is set here, yet the session type rules it out, so the result is nullopt and
    // not an empty name.
    EXPECT_EQ(DisplaySession::waylandSocket(env({{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}})),
              std::nullopt);
    EXPECT_EQ(DisplaySession::waylandSocket(env({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-1"}})),
              QStringLiteral("wayland-1"));
    // Without WAYLAND_DISPLAY the name falls back to wayland-0, the usual default of Wayland
    // clients.
    EXPECT_EQ(DisplaySession::waylandSocket(env({{"XDG_SESSION_TYPE", "wayland"}})), QStringLiteral("wayland-0"));
}

// What the compositor offers decides, not its name.
TEST(DisplaySessionTest, ChoosesTheLayersFromWhatTheCompositorOffers)
{
    using L = DisplaySession::Layers;
    using K = DisplaySession::KeyOutput;
    using C = DisplaySession::Clipboard;
    using H = DisplaySession::HotKeys;
    struct Row {
        const char* name;
        Kind kind;
        // The rows show the order of the flags: virtual keyboard, data-control, portal. Flags left
        // out at the end count as not offered, so {true, true} has no portal.
        DisplaySession::Offers offers;
        L expected;
    };
    // Each offer moves its own layers. The portal flag turns both keys and hot keys to Portal but
    // leaves the clipboard alone: KDE with {false, true, true} still gets DataControl. Without
    // data-control the clipboard stays X11. OtherWayland with {true, true} gets the same layers as
    // sway.
    const Row rows[] = {
        {"x11", Kind::X11, {}, L{K::XTest, C::X11, H::X11Grab}},
        {"x11 ignores offers", Kind::X11, {true, true}, L{K::XTest, C::X11, H::X11Grab}},
        {"sway", Kind::Wlroots, {true, true}, L{K::VirtualKeyboard, C::DataControl, H::CommandOnly}},
        {"gnome offers neither", Kind::Gnome, {false, false}, L{K::Unavailable, C::X11, H::CommandOnly}},
        {"kde with data control", Kind::Kde, {false, true}, L{K::Unavailable, C::DataControl, H::CommandOnly}},
        {"gnome through the portal", Kind::Gnome, {false, false, true}, L{K::Portal, C::X11, H::Portal}},
        {"kde through the portal", Kind::Kde, {false, true, true}, L{K::Portal, C::DataControl, H::Portal}},
        {"unknown wlroots compositor", Kind::OtherWayland, {true, true},
         L{K::VirtualKeyboard, C::DataControl, H::CommandOnly}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DisplaySession::choose(row.kind, row.offers), row.expected);
    }
}

TEST(DisplaySessionTest, SaysWhatTheUserCanDoWhereSomethingIsMissing)
{
    EXPECT_TRUE(DisplaySession::missingText(Kind::X11, DisplaySession::choose(Kind::X11, {})).isEmpty());
    // Keys and clipboard both work here and only the hot keys are missing, so the text names the
    // toggle command and must not ask for a paste by hand.
    const QString sway = DisplaySession::missingText(Kind::Wlroots, DisplaySession::choose(Kind::Wlroots, {true, true}));
    EXPECT_TRUE(sway.contains(QStringLiteral("veskaro --toggle")));
    EXPECT_FALSE(sway.contains(QStringLiteral("Ctrl+V")));
    const QString gnome = DisplaySession::missingText(Kind::Gnome, DisplaySession::choose(Kind::Gnome, {}));
    EXPECT_TRUE(gnome.contains(QStringLiteral("Ctrl+V"))) << "no key output: the text waits on the clipboard";

    // Where the portal carries keys and shortcuts, the log must not tell the
    // user that nothing can be typed.
    const auto portal = DisplaySession::choose(Kind::Kde, {false, true, true});
    EXPECT_TRUE(DisplaySession::missingText(Kind::Kde, portal).isEmpty());
    // The whole line is compared, so a change of wording or punctuation in describe has to be made
    // here too. It names the desktop, then keys, then clipboard; hot keys do not appear in it.
    EXPECT_EQ(DisplaySession::describe(Kind::Kde, portal),
              QStringLiteral("デスクトップ: Wayland (KDE)（キー: デスクトップのポータル、クリップボード: data-control）"));
    EXPECT_EQ(DisplaySession::describe(Kind::Gnome, DisplaySession::choose(Kind::Gnome, {})),
              QStringLiteral("デスクトップ: Wayland (GNOME)（キー: なし、クリップボード: X11）"));
}

} // namespace
} // namespace veskaro
