// SPDX-License-Identifier: MIT
#include "platform/linux/process/display_session.h"

#include <QStringList>

namespace veskaro {

// Reads the session's variables and the compositor's offers and derives from them a desktop kind,
// a set of layers, and the texts that explain both. detect() gives the kind, which waylandSocket()
// works out again for itself; choose() turns kind and offers into layers, and the text functions
// take that pair. Nothing is kept between calls, so a substituted environment function fully
// decides what detect() and waylandSocket() return.
QString DisplaySession::systemVariable(const char* name)
{
    return qEnvironmentVariable(name);
}

namespace {

bool isWayland(const DisplaySession::Environment& environment)
{
    // Case and stray spaces are removed first, so "Wayland " still matches the lower-case literals
    // below.
    const QString type = environment("XDG_SESSION_TYPE").trimmed().toLower();
    if (type == QLatin1String("wayland"))
        return true;
    // A session manager that sets no type (a compositor started from a
    // console) still names its socket.
    if (type.isEmpty() || type == QLatin1String("tty"))
        return !environment("WAYLAND_DISPLAY").isEmpty();
    // Another non-empty type, such as "x11", counts as not Wayland even if WAYLAND_DISPLAY is set.
    return false;
}

} // namespace

DisplaySession::Kind DisplaySession::detect(const Environment& environment)
{
    // This test comes before the desktop names, so GNOME or KDE running on an X11 session is
    // reported as X11.
    if (!isWayland(environment))
        return Kind::X11;
    // XDG_CURRENT_DESKTOP is a colon-separated list, most specific first
    // ("ubuntu:GNOME", "KDE", "sway", "Hyprland").
    const QStringList desktops = environment("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
    // The first recognised entry wins and unknown ones are passed over: "ubuntu:GNOME" becomes
    // "ubuntu", which matches nothing, then "gnome", which gives Gnome.
    for (const QString& desktop : desktops) {
        const QString d = desktop.trimmed();
        if (d == QLatin1String("gnome") || d == QLatin1String("gnome-classic") || d == QLatin1String("gnome-flashback"))
            return Kind::Gnome;
        if (d == QLatin1String("kde") || d == QLatin1String("plasma"))
            return Kind::Kde;
        if (d == QLatin1String("sway") || d == QLatin1String("hyprland") || d == QLatin1String("river")
            || d == QLatin1String("wayfire") || d == QLatin1String("labwc") || d == QLatin1String("wlroots"))
            return Kind::Wlroots;
    }
    // Sway sets SWAYSOCK and Hyprland its instance signature even where the
    // session names no desktop.
    if (!environment("SWAYSOCK").isEmpty() || !environment("HYPRLAND_INSTANCE_SIGNATURE").isEmpty())
        return Kind::Wlroots;
    return Kind::OtherWayland;
}

std::optional<QString> DisplaySession::waylandSocket(const Environment& environment)
{
    // Passing the same environment on keeps this answer in step with detect().
    if (detect(environment) == Kind::X11)
        return std::nullopt;
    const QString socket = environment("WAYLAND_DISPLAY");
    // The default is reached only when XDG_SESSION_TYPE says wayland, because the other way into a
    // Wayland kind already requires WAYLAND_DISPLAY to be non-empty.
    return socket.isEmpty() ? QStringLiteral("wayland-0") : socket;
}

DisplaySession::Layers DisplaySession::choose(Kind kind, Offers offers)
{
    // A default Layers is the complete X11 set (XTest, the X11 clipboard, root-window grabs), so
    // the offers are not looked at here.
    if (kind == Kind::X11)
        return {};
    // What the compositor offers decides, not its name: GNOME offers neither
    // protocol, a KDE with data-control gets it, an unknown wlroots-based
    // compositor gets both.
    Layers layers;
    // The portal takes precedence when both key paths are offered. With only virtualKeyboard and
    // dataControl set, the result is VirtualKeyboard, DataControl and CommandOnly.
    layers.keys = offers.portal            ? KeyOutput::Portal
                  : offers.virtualKeyboard ? KeyOutput::VirtualKeyboard
                                           : KeyOutput::Unavailable;
    layers.clipboard = offers.dataControl ? Clipboard::DataControl : Clipboard::X11;
    layers.hotKeys = offers.portal ? HotKeys::Portal : HotKeys::CommandOnly;
    return layers;
}

QString DisplaySession::missingText(Kind kind, const Layers& layers)
{
    if (kind == Kind::X11)
        return {};
    // The two conditions are independent, so there can be zero, one or two lines; joining an empty
    // list gives the empty string that means nothing is missing.
    QStringList lines;
    if (layers.hotKeys == HotKeys::CommandOnly)
        lines << QStringLiteral(
            "Wayland ではショートカットを Veskaro が直接受け取れません。デスクトップのキーボード設定で、"
            "好きなキーに「veskaro --toggle」を割り当ててください");
    if (layers.keys == KeyOutput::Unavailable)
        lines << QStringLiteral("このデスクトップでは Veskaro からキーを送れません。"
                                "テキストはクリップボードに入るので、Ctrl+V で貼り付けてください");
    return lines.join(u'\n');
}

QString DisplaySession::checklistAdvice(Kind kind, const Layers& layers)
{
    if (kind == Kind::X11 || layers.keys != KeyOutput::VirtualKeyboard)
        return {};
    // The keys are VirtualKeyboard at this point, so missingText() can add only its line about the
    // shortcut, not the one about keys that cannot be sent.
    QString advice = QStringLiteral("Wayland のセッションです。入力とクリップボードは使えます。") + missingText(kind, layers);
    if (kind == Kind::Wlroots)
        advice += QStringLiteral("（Sway なら設定ファイルに「bindsym Ctrl+Shift+space exec veskaro --toggle」）");
    return advice;
}

QString DisplaySession::name(Kind kind)
{
    switch (kind) {
    case Kind::X11:
        return QStringLiteral("X11");
    case Kind::Wlroots:
        return QStringLiteral("Wayland (wlroots)");
    case Kind::Gnome:
        return QStringLiteral("Wayland (GNOME)");
    case Kind::Kde:
        return QStringLiteral("Wayland (KDE)");
    case Kind::OtherWayland:
        return QStringLiteral("Wayland");
    }
    // The switch has no default and returns for each enumerator; this line serves only a value
    // outside the enumeration.
    return {};
}

QString DisplaySession::describe(Kind kind, const Layers& layers)
{
    const auto keys = [&] {
        switch (layers.keys) {
        case KeyOutput::XTest:
            return QStringLiteral("XTest");
        case KeyOutput::VirtualKeyboard:
            return QStringLiteral("仮想キーボード");
        case KeyOutput::Portal:
            return QStringLiteral("デスクトップのポータル");
        case KeyOutput::Unavailable:
            break;
        }
        return QStringLiteral("なし");
    };
    // The multi-argument arg() fills the three places in one pass, so a percent sign inside an
    // inserted text would not be taken for a placeholder.
    return QStringLiteral("デスクトップ: %1（キー: %2、クリップボード: %3）")
        .arg(name(kind), keys(),
             layers.clipboard == Clipboard::DataControl ? QStringLiteral("data-control") : QStringLiteral("X11"));
}

} // namespace veskaro
