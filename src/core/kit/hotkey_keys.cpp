// SPDX-License-Identifier: MIT
#include "core/kit/hotkey_keys.h"

#include <algorithm>
#include <vector>

namespace veskaro {

namespace {

using namespace HotkeyModifier;

// One row for each ToggleHotkey: the stored text, the label shown and the modifier mask. The
// lookups below read all their answers from such rows, so the accessors hold no switch of their
// own.
struct ToggleRow {
    ToggleHotkey key;
    const char* raw;
    const char* label;
    std::uint32_t modifiers;
};
// Rows must stand in the order in which ToggleHotkey declares its values, because rowOf() indexes
// by the enum's number and never looks at `key`. A row moved or inserted alone would give other
// keys the wrong text and mask.
constexpr ToggleRow kToggleRows[] = {
    {ToggleHotkey::AltSpace, "optionSpace", "Alt+Space", alt},
    {ToggleHotkey::ControlAltSpace, "controlOptionSpace", "Ctrl+Alt+Space", control | alt},
    {ToggleHotkey::SuperShiftSpace, "commandShiftSpace", "Super+Shift+Space", super | shift},
    {ToggleHotkey::AltShiftSpace, "optionShiftSpace", "Alt+Shift+Space", alt | shift},
    {ToggleHotkey::ControlShiftSpace, "controlShiftSpace", "Ctrl+Shift+Space", control | shift},
};

struct CopyRow {
    CopyLatestHotkey key;
    const char* raw;
    const char* label;
    std::uint32_t modifiers; // 0 = none
};
// Same order rule as kToggleRows, with Off as row 0.
const CopyRow kCopyRows[] = {
    {CopyLatestHotkey::Off, "off", "使わない", 0},
    {CopyLatestHotkey::ControlAltV, "controlOptionV", "Ctrl+Alt+V", control | alt},
    {CopyLatestHotkey::AltShiftV, "optionShiftV", "Alt+Shift+V", alt | shift},
    {CopyLatestHotkey::ControlShiftV, "controlShiftV", "Ctrl+Shift+V", control | shift},
};

// `modifier` is the family, not the side: left and right Alt both carry `alt`, so either one rules
// out the same shortcuts.
struct PttRow {
    PushToTalkKey key;
    const char* raw;
    const char* label;
    const char* shortLabel;
    std::uint32_t keySym;
    const char* keySymName;
    std::uint32_t modifier;
};
// In PushToTalkKey's order, for rowOf(). The fn row has neither keysym nor modifier, and its zeros
// are handled apart in fromKeySym() and conflicts().
const PttRow kPttRows[] = {
    {PushToTalkKey::FnKey, "fnKey", "fn（🌐）", "fn", 0, "fn", 0},
    {PushToTalkKey::LeftSuper, "leftCommand", "左Super（Windows キー）", "左Super", 0xffeb, "Super_L", super},
    {PushToTalkKey::RightSuper, "rightCommand", "右Super（Windows キー）", "右Super", 0xffec, "Super_R", super},
    {PushToTalkKey::LeftAlt, "leftOption", "左Alt", "左Alt", 0xffe9, "Alt_L", alt},
    {PushToTalkKey::RightAlt, "rightOption", "右Alt", "右Alt", 0xffea, "Alt_R", alt},
    {PushToTalkKey::LeftControl, "leftControl", "左Ctrl", "左Ctrl", 0xffe3, "Control_L", control},
    {PushToTalkKey::RightControl, "rightControl", "右Ctrl", "右Ctrl", 0xffe4, "Control_R", control},
    {PushToTalkKey::LeftShift, "leftShift", "左Shift", "左Shift", 0xffe1, "Shift_L", shift},
    {PushToTalkKey::RightShift, "rightShift", "右Shift", "右Shift", 0xffe2, "Shift_R", shift},
};

// Direct index with no bounds check: `key` must be a declared enum value, since a number cast from
// elsewhere could read past the table.
template <class Row, class Key, std::size_t N>
const Row& rowOf(const Row (&rows)[N], Key key)
{
    return rows[static_cast<std::size_t>(key)];
}

// Reverse lookup by exact, case-sensitive match; unknown or empty text gives nullopt, leaving the
// fallback to the caller. Key comes first among the template parameters because it appears only in
// the return type and callers have to name it.
template <class Key, class Row, std::size_t N>
std::optional<Key> keyFromRaw(const Row (&rows)[N], const QString& raw)
{
    for (const Row& row : rows)
        if (raw == QLatin1String(row.raw))
            return row.key;
    return std::nullopt;
}

} // namespace

namespace ToggleHotkeys {
QString rawValue(ToggleHotkey key) { return QString::fromLatin1(rowOf(kToggleRows, key).raw); }
std::optional<ToggleHotkey> fromRaw(const QString& raw) { return keyFromRaw<ToggleHotkey>(kToggleRows, raw); }
QString displayName(ToggleHotkey key) { return QString::fromUtf8(rowOf(kToggleRows, key).label); }
std::uint32_t modifiers(ToggleHotkey key) { return rowOf(kToggleRows, key).modifiers; }
bool usesAlt(ToggleHotkey key) { return (modifiers(key) & alt) != 0; }
} // namespace ToggleHotkeys

namespace CopyLatestHotkeys {
QString rawValue(CopyLatestHotkey key) { return QString::fromLatin1(rowOf(kCopyRows, key).raw); }
std::optional<CopyLatestHotkey> fromRaw(const QString& raw) { return keyFromRaw<CopyLatestHotkey>(kCopyRows, raw); }
// The labels hold Japanese text, so they are decoded as UTF-8; the raw values are plain ASCII, for
// which Latin-1 is enough.
QString displayName(CopyLatestHotkey key) { return QString::fromUtf8(rowOf(kCopyRows, key).label); }
std::optional<std::uint32_t> modifiers(CopyLatestHotkey key)
{
    // Off's row holds mask 0, which would read as V with no modifier, so it is turned into nullopt
    // here.
    if (key == CopyLatestHotkey::Off)
        return std::nullopt;
    return rowOf(kCopyRows, key).modifiers;
}

// Example: Ctrl+Alt+V is 0x1800. With Control (0x1000) avoided it clashes, and Alt+Shift+V (0xa00)
// is given instead. With Alt (0x800) avoided both candidates clash, and the result is Off.
CopyLatestHotkey effective(CopyLatestHotkey preferred, std::uint32_t avoiding)
{
    if (preferred == CopyLatestHotkey::Off)
        return CopyLatestHotkey::Off;
    // modifiers() is empty only for Off, which has already returned, so the dereference has a
    // value.
    if ((*modifiers(preferred) & avoiding) == 0)
        return preferred;
    for (CopyLatestHotkey candidate : {CopyLatestHotkey::ControlAltV, CopyLatestHotkey::AltShiftV})
        if ((*modifiers(candidate) & avoiding) == 0)
            return candidate;
    return CopyLatestHotkey::Off;
}
} // namespace CopyLatestHotkeys

namespace PushToTalkKeys {
QString rawValue(PushToTalkKey key) { return QString::fromLatin1(rowOf(kPttRows, key).raw); }
std::optional<PushToTalkKey> fromRaw(const QString& raw) { return keyFromRaw<PushToTalkKey>(kPttRows, raw); }
QString displayName(PushToTalkKey key) { return QString::fromUtf8(rowOf(kPttRows, key).label); }
QString shortName(PushToTalkKey key) { return QString::fromUtf8(rowOf(kPttRows, key).shortLabel); }
std::uint32_t keySym(PushToTalkKey key) { return rowOf(kPttRows, key).keySym; }
QString keySymName(PushToTalkKey key) { return QString::fromLatin1(rowOf(kPttRows, key).keySymName); }
std::uint32_t modifier(PushToTalkKey key) { return rowOf(kPttRows, key).modifier; }
std::optional<PushToTalkKey> fromKeySym(std::uint32_t sym)
{
    constexpr std::uint32_t kIsoLevel3Shift = 0xfe03;
    // Without this check 0 would match the fn row, whose keysym is 0, and an absent keysym would
    // count as the fn key.
    if (sym == 0)
        return std::nullopt;
    // This goes one way: keySym(RightAlt) still gives 0xffea.
    if (sym == kIsoLevel3Shift)
        return PushToTalkKey::RightAlt;
    for (const PttRow& row : kPttRows)
        if (row.keySym == sym)
            return row.key;
    return std::nullopt;
}
} // namespace PushToTalkKeys

namespace HotkeyConflict {

// One shared bit is enough: Ctrl+Alt+Space (0x1800) conflicts with Alt (0x800). A push-to-talk key
// without a modifier, such as fn, conflicts with nothing.
bool conflicts(std::uint32_t toggleModifiers, std::uint32_t pttModifier)
{
    return pttModifier != 0 && (toggleModifiers & pttModifier) != 0;
}

namespace {
// Stable: those without Alt keep their order, then those with Alt.
void appendAltLast(std::vector<ToggleHotkey>& out, const std::vector<ToggleHotkey>& in)
{
    for (ToggleHotkey key : in)
        if (!ToggleHotkeys::usesAlt(key))
            out.push_back(key);
    for (ToggleHotkey key : in)
        if (ToggleHotkeys::usesAlt(key))
            out.push_back(key);
}
} // namespace

// Example with Alt avoided and Alt+Space preferred: the free ones come first (Super+Shift,
// Ctrl+Shift), then the other conflicting ones (Ctrl+Alt, Alt+Shift), and Alt+Space last. With
// Control avoided instead, the order is Alt, Super+Shift, Alt+Shift, Ctrl+Shift, Ctrl+Alt.
std::array<ToggleHotkey, 5> orderedToggleCandidates(ToggleHotkey preferred, std::uint32_t avoiding)
{
    std::vector<ToggleHotkey> free;
    std::vector<ToggleHotkey> conflicting;
    // Each shortcut lands in exactly one list, in the order of kAllToggleHotkeys, which
    // appendAltLast() then keeps within its two groups.
    for (ToggleHotkey key : kAllToggleHotkeys)
        (conflicts(ToggleHotkeys::modifiers(key), avoiding) ? conflicting : free).push_back(key);
    // Works on a copy, so the caller's list stays whole. `preferred` is placed by hand in both
    // branches and would otherwise appear twice.
    const auto without = [preferred](std::vector<ToggleHotkey> list) {
        list.erase(std::remove(list.begin(), list.end(), preferred), list.end());
        return list;
    };

    std::vector<ToggleHotkey> order;
    if ((ToggleHotkeys::modifiers(preferred) & avoiding) != 0) {
        appendAltLast(order, free);
        appendAltLast(order, without(conflicting));
        order.push_back(preferred);
    } else {
        order.push_back(preferred);
        appendAltLast(order, without(free));
        appendAltLast(order, conflicting);
    }
    std::array<ToggleHotkey, 5> result{};
    // Relies on `order` holding all five: both branches add the two lists without `preferred`,
    // plus `preferred` once. A sixth shortcut needs this count and the array sizes changed too.
    std::copy_n(order.begin(), 5, result.begin());
    return result;
}

// With no earlier cancel it answers yes at once. With a cooldown of 0.35 and a cancel at 100.0,
// 100.2 is refused and 100.35 accepted. Both times must come from the same clock.
bool shouldStartRecording(double now, std::optional<double> lastCanceledAt, double cooldown)
{
    // Within a nanosecond counts as reached: seconds in doubles do not
    // subtract exactly (100.35 − 100.0 < 0.35).
    return !lastCanceledAt || now - *lastCanceledAt >= cooldown - 1e-9;
}

} // namespace HotkeyConflict
} // namespace veskaro
