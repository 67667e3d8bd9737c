// SPDX-License-Identifier: MIT
// The sidebar entries of the settings window, in sidebar order. The raw
// values are the names other code may open the window at.
#pragma once

#include <array>
#include <optional>

#include <QString>

namespace veskaro {

enum class SettingsSection { General, Recognition, Formatting, Advanced, Shortcuts, Privacy };

inline constexpr std::array<SettingsSection, 6> kAllSettingsSections{
    SettingsSection::General,  SettingsSection::Recognition, SettingsSection::Formatting,
    SettingsSection::Advanced, SettingsSection::Shortcuts,   SettingsSection::Privacy};

namespace SettingsSections {
[[nodiscard]] QString rawValue(SettingsSection section);
// Exact raw values only; anything else names no section.
[[nodiscard]] std::optional<SettingsSection> fromRaw(const QString& raw);
[[nodiscard]] QString title(SettingsSection section);
// The desktop icon theme's name of the entry's symbol.
[[nodiscard]] QString symbolName(SettingsSection section);
// The page shown for a selection: no selection shows the general page, so
// the detail area is never empty.
[[nodiscard]] SettingsSection pageFor(std::optional<SettingsSection> selection);
} // namespace SettingsSections

} // namespace veskaro
