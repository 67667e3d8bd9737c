// SPDX-License-Identifier: MIT
// The key choices the user makes for starting and stopping a dictation:
// the toggle shortcut (a modifier combination with Space), the copy-latest
// shortcut (with V) and the hold-to-talk key. Stored by raw value (the case
// name). Modifiers are named as a Linux keyboard names them; the masks are
// bit sets of the four modifiers and only their overlap matters.
#pragma once

#include <array>
#include <optional>

#include <QString>

namespace veskaro {

namespace ModifierMask {
inline constexpr quint32 super = 256;
inline constexpr quint32 shift = 512;
inline constexpr quint32 alt = 2048;
inline constexpr quint32 control = 4096;
} // namespace ModifierMask

enum class ToggleHotkey { OptionSpace, ControlOptionSpace, CommandShiftSpace, OptionShiftSpace, ControlShiftSpace };
enum class CopyLatestHotkey { Off, ControlOptionV, OptionShiftV, ControlShiftV };
enum class PushToTalkKey {
    FnKey,
    LeftCommand,
    RightCommand,
    LeftOption,
    RightOption,
    LeftControl,
    RightControl,
    LeftShift,
    RightShift,
};

inline constexpr std::array<ToggleHotkey, 5> kAllToggleHotkeys{
    ToggleHotkey::OptionSpace, ToggleHotkey::ControlOptionSpace, ToggleHotkey::CommandShiftSpace,
    ToggleHotkey::OptionShiftSpace, ToggleHotkey::ControlShiftSpace};
inline constexpr std::array<CopyLatestHotkey, 4> kAllCopyLatestHotkeys{
    CopyLatestHotkey::Off, CopyLatestHotkey::ControlOptionV, CopyLatestHotkey::OptionShiftV,
    CopyLatestHotkey::ControlShiftV};
inline constexpr std::array<PushToTalkKey, 9> kAllPushToTalkKeys{
    PushToTalkKey::FnKey,       PushToTalkKey::LeftCommand,  PushToTalkKey::RightCommand,
    PushToTalkKey::LeftOption,  PushToTalkKey::RightOption,  PushToTalkKey::LeftControl,
    PushToTalkKey::RightControl, PushToTalkKey::LeftShift,   PushToTalkKey::RightShift};

[[nodiscard]] QString rawValue(ToggleHotkey key);
[[nodiscard]] QString rawValue(CopyLatestHotkey key);
[[nodiscard]] QString rawValue(PushToTalkKey key);
// Exactly a case name; anything else gives nothing.
[[nodiscard]] std::optional<ToggleHotkey> toggleHotkeyFromRaw(const QString& raw);
[[nodiscard]] std::optional<CopyLatestHotkey> copyLatestHotkeyFromRaw(const QString& raw);
[[nodiscard]] std::optional<PushToTalkKey> pushToTalkKeyFromRaw(const QString& raw);

[[nodiscard]] QString displayName(ToggleHotkey key);     // "Alt+Space", …
[[nodiscard]] QString displayName(CopyLatestHotkey key); // "使わない", "Ctrl+Alt+V", …
[[nodiscard]] quint32 modifiers(ToggleHotkey key);
[[nodiscard]] quint32 modifiers(CopyLatestHotkey key);
// The modifier a hold-to-talk key is (0 for fn).
[[nodiscard]] quint32 modifier(PushToTalkKey key);
[[nodiscard]] QString shortName(PushToTalkKey key); // "fn", "左Super", …

// The copy-latest shortcut to register: off stays off; the preferred one
// when it avoids the mask; otherwise Ctrl+Shift+V when free, else the first
// free of Ctrl+Alt+V and Alt+Shift+V, else off.
[[nodiscard]] CopyLatestHotkey effectiveCopyLatestHotkey(CopyLatestHotkey preferred, quint32 avoiding);

} // namespace veskaro
