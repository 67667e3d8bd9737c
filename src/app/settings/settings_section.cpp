// SPDX-License-Identifier: MIT
#include "app/settings/settings_section.h"

namespace veskaro::SettingsSections {

QString rawValue(SettingsSection section)
{
    switch (section) {
    case SettingsSection::General: return QStringLiteral("general");
    case SettingsSection::Recognition: return QStringLiteral("recognition");
    case SettingsSection::Formatting: return QStringLiteral("formatting");
    case SettingsSection::Advanced: return QStringLiteral("advanced");
    case SettingsSection::Shortcuts: return QStringLiteral("shortcuts");
    case SettingsSection::Privacy: return QStringLiteral("privacy");
    }
    return {};
}

std::optional<SettingsSection> fromRaw(const QString& raw)
{
    for (SettingsSection s : kAllSettingsSections) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

QString title(SettingsSection section)
{
    switch (section) {
    case SettingsSection::General: return QStringLiteral("一般");
    case SettingsSection::Recognition: return QStringLiteral("認識");
    case SettingsSection::Formatting: return QStringLiteral("整形");
    case SettingsSection::Advanced: return QStringLiteral("上級設定");
    case SettingsSection::Shortcuts: return QStringLiteral("ショートカット");
    case SettingsSection::Privacy: return QStringLiteral("プライバシー");
    }
    return {};
}

QString symbolName(SettingsSection section)
{
    // Freedesktop icon names for the gear, microphone, magic wand, sliders,
    // keyboard and shield of the design.
    switch (section) {
    case SettingsSection::General: return QStringLiteral("preferences-system");
    case SettingsSection::Recognition: return QStringLiteral("audio-input-microphone");
    case SettingsSection::Formatting: return QStringLiteral("tools-wizard");
    case SettingsSection::Advanced: return QStringLiteral("preferences-other");
    case SettingsSection::Shortcuts: return QStringLiteral("input-keyboard");
    case SettingsSection::Privacy: return QStringLiteral("security-high");
    }
    return {};
}

SettingsSection pageFor(std::optional<SettingsSection> selection)
{
    return selection.value_or(SettingsSection::General);
}

} // namespace veskaro::SettingsSections
