// SPDX-License-Identifier: MIT
#include "app/settings/toggle_shortcut_guide.h"

#include <QStringList>

namespace veskaro {

ShortcutDesktop shortcutDesktopOf(const QString& currentDesktop)
{
    for (const QString& part : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toLower();
        if (name == QLatin1String("gnome"))
            return ShortcutDesktop::Gnome;
        if (name == QLatin1String("kde"))
            return ShortcutDesktop::Kde;
        if (name == QLatin1String("sway"))
            return ShortcutDesktop::Sway;
        if (name == QLatin1String("hyprland"))
            return ShortcutDesktop::Hyprland;
    }
    return ShortcutDesktop::Other;
}

QString toggleShortcutGuide(ShortcutDesktop desktop, const QString& program)
{
    // A path with spaces must stay one word in the desktop's command line.
    const QString quoted = program.contains(QLatin1Char(' ')) ? QLatin1Char('"') + program + QLatin1Char('"') : program;
    const QString toggle = quoted + QStringLiteral(" --toggle");
    const QString cancel = quoted + QStringLiteral(" --cancel");
    switch (desktop) {
    case ShortcutDesktop::Gnome:
        return QStringLiteral("GNOME の 設定 → キーボード → カスタムショートカット で「＋」を押し、コマンドに「%1」を入れて、"
                              "お好みのキー（例: Ctrl+Shift+Space）を割り当ててください。取り消しには「%2」を割り当てられます。")
            .arg(toggle, cancel);
    case ShortcutDesktop::Kde:
        return QStringLiteral("KDE の システム設定 → ショートカット で「新規追加」→「コマンドまたはスクリプト」を選び、"
                              "「%1」を入れて、お好みのキー（例: Ctrl+Shift+Space）を割り当ててください。"
                              "取り消しには「%2」を割り当てられます。")
            .arg(toggle, cancel);
    case ShortcutDesktop::Sway:
        return QStringLiteral("Sway の設定ファイル（~/.config/sway/config）に次の行を加えて、設定を読み直してください: "
                              "bindsym Ctrl+Shift+space exec %1")
            .arg(toggle);
    case ShortcutDesktop::Hyprland:
        return QStringLiteral("Hyprland の設定ファイル（~/.config/hypr/hyprland.conf）に次の行を加えてください: "
                              "bind = CTRL SHIFT, space, exec, %1")
            .arg(toggle);
    case ShortcutDesktop::Other:
        break;
    }
    return QStringLiteral("デスクトップのキーボードショートカットの設定で、コマンド「%1」をお好みのキーに割り当ててください。"
                          "取り消しには「%2」を割り当てられます。")
        .arg(toggle, cancel);
}

} // namespace veskaro
