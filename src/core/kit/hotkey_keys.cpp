// SPDX-License-Identifier: MIT
#include "core/kit/hotkey_keys.h"

#include <algorithm>
#include <vector>

namespace veskaro {

namespace {

using namespace HotkeyModifier;

struct ToggleRow {
    ToggleHotkey key;
    const char* raw;
    const char* label;
    std::uint32_t modifiers;
};
constexpr ToggleRow kToggleRows[] = {
    {ToggleHotkey::OptionSpace, "optionSpace", "Alt+Space", option},
    {ToggleHotkey::ControlOptionSpace, "controlOptionSpace", "Ctrl+Alt+Space", control | option},
    {ToggleHotkey::CommandShiftSpace, "commandShiftSpace", "Super+Shift+Space", command | shift},
    {ToggleHotkey::OptionShiftSpace, "optionShiftSpace", "Alt+Shift+Space", option | shift},
    {ToggleHotkey::ControlShiftSpace, "controlShiftSpace", "Ctrl+Shift+Space", control | shift},
};

struct CopyRow {
    CopyLatestHotkey key;
    const char* raw;
    const char* label;
    std::uint32_t modifiers; // 0 = none
};
const CopyRow kCopyRows[] = {
    {CopyLatestHotkey::Off, "off", "使わない", 0},
    {CopyLatestHotkey::ControlOptionV, "controlOptionV", "Ctrl+Alt+V", control | option},
    {CopyLatestHotkey::OptionShiftV, "optionShiftV", "Alt+Shift+V", option | shift},
    {CopyLatestHotkey::ControlShiftV, "controlShiftV", "Ctrl+Shift+V", control | shift},
};

struct PttRow {
    PushToTalkKey key;
    const char* raw;
    const char* label;
    const char* shortLabel;
    std::uint16_t code;
    std::uint32_t modifier;
};
const PttRow kPttRows[] = {
    {PushToTalkKey::FnKey, "fnKey", "fn（🌐）", "fn", 63, 0},
    {PushToTalkKey::LeftCommand, "leftCommand", "左Super（Windows キー）", "左Super", 55, command},
    {PushToTalkKey::RightCommand, "rightCommand", "右Super（Windows キー）", "右Super", 54, command},
    {PushToTalkKey::LeftOption, "leftOption", "左Alt", "左Alt", 58, option},
    {PushToTalkKey::RightOption, "rightOption", "右Alt", "右Alt", 61, option},
    {PushToTalkKey::LeftControl, "leftControl", "左Ctrl", "左Ctrl", 59, control},
    {PushToTalkKey::RightControl, "rightControl", "右Ctrl", "右Ctrl", 62, control},
    {PushToTalkKey::LeftShift, "leftShift", "左Shift", "左Shift", 56, shift},
    {PushToTalkKey::RightShift, "rightShift", "右Shift", "右Shift", 60, shift},
};

template <class Row, class Key, std::size_t N>
const Row& rowOf(const Row (&rows)[N], Key key)
{
    return rows[static_cast<std::size_t>(key)];
}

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
bool usesOption(ToggleHotkey key) { return (modifiers(key) & option) != 0; }
} // namespace ToggleHotkeys

namespace CopyLatestHotkeys {
QString rawValue(CopyLatestHotkey key) { return QString::fromLatin1(rowOf(kCopyRows, key).raw); }
std::optional<CopyLatestHotkey> fromRaw(const QString& raw) { return keyFromRaw<CopyLatestHotkey>(kCopyRows, raw); }
QString displayName(CopyLatestHotkey key) { return QString::fromUtf8(rowOf(kCopyRows, key).label); }
std::optional<std::uint32_t> modifiers(CopyLatestHotkey key)
{
    if (key == CopyLatestHotkey::Off)
        return std::nullopt;
    return rowOf(kCopyRows, key).modifiers;
}

CopyLatestHotkey effective(CopyLatestHotkey preferred, std::uint32_t avoiding)
{
    if (preferred == CopyLatestHotkey::Off)
        return CopyLatestHotkey::Off;
    if ((*modifiers(preferred) & avoiding) == 0)
        return preferred;
    std::vector<CopyLatestHotkey> free;
    for (CopyLatestHotkey candidate :
         {CopyLatestHotkey::ControlOptionV, CopyLatestHotkey::OptionShiftV, CopyLatestHotkey::ControlShiftV})
        if ((*modifiers(candidate) & avoiding) == 0)
            free.push_back(candidate);
    for (CopyLatestHotkey candidate : free)
        if ((*modifiers(candidate) & option) == 0)
            return candidate;
    return free.empty() ? CopyLatestHotkey::Off : free.front();
}
} // namespace CopyLatestHotkeys

namespace PushToTalkKeys {
QString rawValue(PushToTalkKey key) { return QString::fromLatin1(rowOf(kPttRows, key).raw); }
std::optional<PushToTalkKey> fromRaw(const QString& raw) { return keyFromRaw<PushToTalkKey>(kPttRows, raw); }
QString displayName(PushToTalkKey key) { return QString::fromUtf8(rowOf(kPttRows, key).label); }
QString shortName(PushToTalkKey key) { return QString::fromUtf8(rowOf(kPttRows, key).shortLabel); }
std::uint16_t keyCode(PushToTalkKey key) { return rowOf(kPttRows, key).code; }
std::uint32_t modifier(PushToTalkKey key) { return rowOf(kPttRows, key).modifier; }
std::optional<PushToTalkKey> fromKeyCode(std::uint16_t code)
{
    for (const PttRow& row : kPttRows)
        if (row.code == code)
            return row.key;
    return std::nullopt;
}
} // namespace PushToTalkKeys

namespace HotkeyConflict {

bool conflicts(std::uint32_t toggleModifiers, std::uint32_t pttModifier)
{
    return pttModifier != 0 && (toggleModifiers & pttModifier) != 0;
}

namespace {
// Stable: those without Alt keep their order, then those with Alt.
void appendOptionLast(std::vector<ToggleHotkey>& out, const std::vector<ToggleHotkey>& in)
{
    for (ToggleHotkey key : in)
        if (!ToggleHotkeys::usesOption(key))
            out.push_back(key);
    for (ToggleHotkey key : in)
        if (ToggleHotkeys::usesOption(key))
            out.push_back(key);
}
} // namespace

std::array<ToggleHotkey, 5> orderedToggleCandidates(ToggleHotkey preferred, std::uint32_t avoiding)
{
    std::vector<ToggleHotkey> free;
    std::vector<ToggleHotkey> conflicting;
    for (ToggleHotkey key : kAllToggleHotkeys)
        (conflicts(ToggleHotkeys::modifiers(key), avoiding) ? conflicting : free).push_back(key);
    const auto without = [preferred](std::vector<ToggleHotkey> list) {
        list.erase(std::remove(list.begin(), list.end(), preferred), list.end());
        return list;
    };

    std::vector<ToggleHotkey> order;
    if ((ToggleHotkeys::modifiers(preferred) & avoiding) != 0) {
        appendOptionLast(order, free);
        appendOptionLast(order, without(conflicting));
        order.push_back(preferred);
    } else {
        order.push_back(preferred);
        appendOptionLast(order, without(free));
        appendOptionLast(order, conflicting);
    }
    std::array<ToggleHotkey, 5> result{};
    std::copy_n(order.begin(), 5, result.begin());
    return result;
}

bool shouldStartRecording(double now, std::optional<double> lastCanceledAt, double cooldown)
{
    // Within a nanosecond counts as reached: seconds in doubles do not
    // subtract exactly (100.35 − 100.0 < 0.35).
    return !lastCanceledAt || now - *lastCanceledAt >= cooldown - 1e-9;
}

} // namespace HotkeyConflict
} // namespace veskaro
