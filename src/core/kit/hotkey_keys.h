// SPDX-License-Identifier: MIT
// The three key choices of the settings — the start/stop shortcut (Space with
// modifiers), the copy-latest shortcut (V with modifiers) and the modifier held
// for push-to-talk — with their stored raw values and labels, and the rules
// that keep the two shortcuts off the push-to-talk key's modifier.
//
// Modifier masks keep the values the stored settings were designed with
// (Command 0x100, Shift 0x200, Option 0x800, Control 0x1000); on Linux they
// stand for Super, Shift, Alt and Ctrl, and the labels name those keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

namespace veskaro {

namespace HotkeyModifier {
inline constexpr std::uint32_t command = 0x100; // Super
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;  // Alt
inline constexpr std::uint32_t control = 0x1000;
} // namespace HotkeyModifier

// The keys the shortcuts are made of, independent of any keyboard layout.
enum class HotkeyKey { Space, Escape, V };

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
    RightShift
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

namespace ToggleHotkeys {
[[nodiscard]] QString rawValue(ToggleHotkey key);
[[nodiscard]] std::optional<ToggleHotkey> fromRaw(const QString& raw);
[[nodiscard]] QString displayName(ToggleHotkey key);
[[nodiscard]] std::uint32_t modifiers(ToggleHotkey key);
[[nodiscard]] bool usesOption(ToggleHotkey key);
inline constexpr HotkeyKey key = HotkeyKey::Space;
} // namespace ToggleHotkeys

namespace CopyLatestHotkeys {
inline constexpr CopyLatestHotkey defaultValue = CopyLatestHotkey::ControlShiftV;
[[nodiscard]] QString rawValue(CopyLatestHotkey key);
[[nodiscard]] std::optional<CopyLatestHotkey> fromRaw(const QString& raw);
[[nodiscard]] QString displayName(CopyLatestHotkey key);
// Absent for Off.
[[nodiscard]] std::optional<std::uint32_t> modifiers(CopyLatestHotkey key);
// The shortcut to register when the push-to-talk modifier `avoiding` is in
// use: the preferred one when it is free, else a free one without Alt first.
[[nodiscard]] CopyLatestHotkey effective(CopyLatestHotkey preferred, std::uint32_t avoiding);
inline constexpr HotkeyKey key = HotkeyKey::V;
} // namespace CopyLatestHotkeys

namespace PushToTalkKeys {
[[nodiscard]] QString rawValue(PushToTalkKey key);
[[nodiscard]] std::optional<PushToTalkKey> fromRaw(const QString& raw);
[[nodiscard]] QString displayName(PushToTalkKey key);
[[nodiscard]] QString shortName(PushToTalkKey key);
// A stable number per key (the codes the choice was designed with); the
// detector learns per code which readings of a key can be trusted.
[[nodiscard]] std::uint16_t keyCode(PushToTalkKey key);
[[nodiscard]] std::optional<PushToTalkKey> fromKeyCode(std::uint16_t code);
// The modifier family of the key (0 for fn, which has none).
[[nodiscard]] std::uint32_t modifier(PushToTalkKey key);
} // namespace PushToTalkKeys

namespace HotkeyConflict {
[[nodiscard]] bool conflicts(std::uint32_t toggleModifiers, std::uint32_t pttModifier);
// All five shortcuts in the order registration tries them: the preferred one
// first unless it shares the push-to-talk modifier; shortcuts with Alt last
// (holding Alt shows menu key tips in some applications).
[[nodiscard]] std::array<ToggleHotkey, 5> orderedToggleCandidates(ToggleHotkey preferred, std::uint32_t avoiding);
// Seconds on a monotonic clock.
[[nodiscard]] bool shouldStartRecording(double now, std::optional<double> lastCanceledAt, double cooldown);
} // namespace HotkeyConflict

} // namespace veskaro
