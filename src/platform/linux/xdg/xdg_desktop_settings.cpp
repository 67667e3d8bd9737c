// SPDX-License-Identifier: MIT
#include "platform/linux/xdg/xdg_desktop_settings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace veskaro {

XdgDesktopSettings::XdgDesktopSettings(const QString& currentDesktop) : m_kind(kindOf(currentDesktop)) {}

DesktopKind XdgDesktopSettings::kindOf(const QString& currentDesktop)
{
    // A colon-separated list, most specific first ("ubuntu:GNOME").
    for (const QString& name : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        const QString n = name.trimmed().toUpper();
        if (n == QLatin1String("GNOME") || n == QLatin1String("GNOME-CLASSIC") || n == QLatin1String("UNITY"))
            return DesktopKind::Gnome;
        if (n == QLatin1String("KDE"))
            return DesktopKind::Kde;
    }
    return DesktopKind::Other;
}

bool XdgDesktopSettings::open(SettingsPane pane)
{
    const bool accessibility = pane == SettingsPane::Accessibility;
    QStringList programs;
    QString argument;
    switch (m_kind) {
    case DesktopKind::Gnome:
        programs = {QStringLiteral("gnome-control-center")};
        argument = accessibility ? QStringLiteral("universal-access") : QStringLiteral("sound");
        break;
    case DesktopKind::Kde:
        // Plasma 6 names it systemsettings, Plasma 5 systemsettings5.
        programs = {QStringLiteral("systemsettings"), QStringLiteral("systemsettings5")};
        argument = accessibility ? QStringLiteral("kcm_access") : QStringLiteral("kcm_pulseaudio");
        break;
    case DesktopKind::Other:
        return false;
    }
    for (const QString& program : programs) {
        const QString path = QStandardPaths::findExecutable(program);
        if (!path.isEmpty() && QProcess::startDetached(path, {argument}))
            return true;
    }
    return false;
}

} // namespace veskaro
