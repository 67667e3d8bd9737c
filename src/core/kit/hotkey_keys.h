// SPDX-License-Identifier: MIT
// The three key choices of the settings — the start/stop shortcut (Space with
// modifiers), the copy-latest shortcut (V with modifiers) and the modifier held
// for push-to-talk — with their stored raw values and labels, and the rules
// that keep the two shortcuts off the push-to-talk key's modifier.
//
// Modifier masks keep the values stored settings and synced peers already
// hold (0x100, 0x200, 0x800, 0x1000), so changing them would misread every
// stored shortcut; only the names are X11's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

namespace veskaro {

namespace HotkeyModifier {
inline constexpr std::uint32_t super = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t alt = 0x800;
inline constexpr std::uint32_t control = 0x1000;
} // namespace HotkeyModifier

// The keys the shortcuts are made of, independent of any keyboard layout.
enum class HotkeyKey { Space, Escape, V };

enum class ToggleHotkey { AltSpace, ControlAltSpace, SuperShiftSpace, AltShiftSpace, ControlShiftSpace };
enum class CopyLatestHotkey { Off, ControlAltV, AltShiftV, ControlShiftV };
enum class PushToTalkKey {
    FnKey,
    LeftSuper,
    RightSuper,
    LeftAlt,
    RightAlt,
    LeftControl,
    RightControl,
    LeftShift,
    RightShift
};

inline constexpr std::array<ToggleHotkey, 5> kAllToggleHotkeys{
    ToggleHotkey::AltSpace, ToggleHotkey::ControlAltSpace, ToggleHotkey::SuperShiftSpace,
    ToggleHotkey::AltShiftSpace, ToggleHotkey::ControlShiftSpace};
inline constexpr std::array<CopyLatestHotkey, 4> kAllCopyLatestHotkeys{
    CopyLatestHotkey::Off, CopyLatestHotkey::ControlAltV, CopyLatestHotkey::AltShiftV,
    CopyLatestHotkey::ControlShiftV};
inline constexpr std::array<PushToTalkKey, 9> kAllPushToTalkKeys{
    PushToTalkKey::FnKey,       PushToTalkKey::LeftSuper,  PushToTalkKey::RightSuper,
    PushToTalkKey::LeftAlt,  PushToTalkKey::RightAlt,  PushToTalkKey::LeftControl,
    PushToTalkKey::RightControl, PushToTalkKey::LeftShift,   PushToTalkKey::RightShift};

namespace ToggleHotkeys {
[[nodiscard]] QString rawValue(ToggleHotkey key);
[[nodiscard]] std::optional<ToggleHotkey> fromRaw(const QString& raw);
[[nodiscard]] QString displayName(ToggleHotkey key);
[[nodiscard]] std::uint32_t modifiers(ToggleHotkey key);
[[nodiscard]] bool usesAlt(ToggleHotkey key);
inline constexpr HotkeyKey key = HotkeyKey::Space;
} // namespace ToggleHotkeys

namespace CopyLatestHotkeys {
// Off: every choice holds a key another program owns. Ctrl+Shift+V is the
// terminals' paste and the browsers' plain-text paste; the two with Alt reach
// application menus, terminal programs (Meta-V) and Emacs (C-M-v).
inline constexpr CopyLatestHotkey defaultValue = CopyLatestHotkey::Off;
[[nodiscard]] QString rawValue(CopyLatestHotkey key);
[[nodiscard]] std::optional<CopyLatestHotkey> fromRaw(const QString& raw);
[[nodiscard]] QString displayName(CopyLatestHotkey key);
// Absent for Off.
[[nodiscard]] std::optional<std::uint32_t> modifiers(CopyLatestHotkey key);
// The shortcut to register when the push-to-talk modifier `avoiding` is in
// use: the preferred one when it is free, else the first free of Ctrl+Alt+V
// and Alt+Shift+V, else none. Ctrl+Shift+V is never put in the place of
// another: it takes the paste key of terminals, so only a user who chose it
// holds it.
[[nodiscard]] CopyLatestHotkey effective(CopyLatestHotkey preferred, std::uint32_t avoiding);
inline constexpr HotkeyKey key = HotkeyKey::V;
} // namespace CopyLatestHotkeys

namespace PushToTalkKeys {
[[nodiscard]] QString rawValue(PushToTalkKey key);
[[nodiscard]] std::optional<PushToTalkKey> fromRaw(const QString& raw);
[[nodiscard]] QString displayName(PushToTalkKey key);
[[nodiscard]] QString shortName(PushToTalkKey key);
// The key's X11 keysym (Super_L, Alt_R, …); 0 for fn, which X never sees
// because keyboards handle it themselves.
[[nodiscard]] std::uint32_t keySym(PushToTalkKey key);
// The keysym's X11 name ("Control_R"; "fn" for fn), for the key-debug line.
[[nodiscard]] QString keySymName(PushToTalkKey key);
// The key a keysym names, or nothing. Layouts with AltGr put
// ISO_Level3_Shift on the right Alt key, so that keysym names it too.
[[nodiscard]] std::optional<PushToTalkKey> fromKeySym(std::uint32_t keySym);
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
