// SPDX-License-Identifier: MIT
#include "app/services/key_choices.h"

namespace veskaro {

namespace {

// Maps the key choices to stored names, display labels and modifier bits, and settles which
// copy-latest shortcut can be used beside a given modifier mask. Reading a stored name back is a
// search over the matching kAll array that compares against rawValue, so each name is spelled in
// one place only. The modifier functions supply the bits that effectiveCopyLatestHotkey tests for
// overlap. Everything here is a pure function of its arguments, so calls may come in any order.
template <class Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& all, const QString& raw)
{
    // A choice left out of its kAll array could still be written by rawValue but would not be
    // found here.
    for (Enum e : all) {
        if (rawValue(e) == raw)
            return e;
    }
    // The comparison is exact and case-sensitive: "optionSpace" is found, "OptionSpace" is not.
    return std::nullopt;
}

} // namespace

// These strings are the stored form, so changing one makes a value stored under the old spelling
// unreadable.
QString rawValue(ToggleHotkey key)
{
    switch (key) {
    case ToggleHotkey::OptionSpace: return QStringLiteral("optionSpace");
    case ToggleHotkey::ControlOptionSpace: return QStringLiteral("controlOptionSpace");
    case ToggleHotkey::CommandShiftSpace: return QStringLiteral("commandShiftSpace");
    case ToggleHotkey::OptionShiftSpace: return QStringLiteral("optionShiftSpace");
    case ToggleHotkey::ControlShiftSpace: return QStringLiteral("controlShiftSpace");
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler that
    // checks switches can report a new choice that has no case.
    return {};
}

QString rawValue(CopyLatestHotkey key)
{
    switch (key) {
    case CopyLatestHotkey::Off: return QStringLiteral("off");
    case CopyLatestHotkey::ControlOptionV: return QStringLiteral("controlOptionV");
    case CopyLatestHotkey::OptionShiftV: return QStringLiteral("optionShiftV");
    case CopyLatestHotkey::ControlShiftV: return QStringLiteral("controlShiftV");
    }
    return {};
}

QString rawValue(PushToTalkKey key)
{
    switch (key) {
    case PushToTalkKey::FnKey: return QStringLiteral("fnKey");
    case PushToTalkKey::LeftCommand: return QStringLiteral("leftCommand");
    case PushToTalkKey::RightCommand: return QStringLiteral("rightCommand");
    case PushToTalkKey::LeftOption: return QStringLiteral("leftOption");
    case PushToTalkKey::RightOption: return QStringLiteral("rightOption");
    case PushToTalkKey::LeftControl: return QStringLiteral("leftControl");
    case PushToTalkKey::RightControl: return QStringLiteral("rightControl");
    case PushToTalkKey::LeftShift: return QStringLiteral("leftShift");
    case PushToTalkKey::RightShift: return QStringLiteral("rightShift");
    }
    return {};
}

std::optional<ToggleHotkey> toggleHotkeyFromRaw(const QString& raw) { return fromRaw(kAllToggleHotkeys, raw); }
std::optional<CopyLatestHotkey> copyLatestHotkeyFromRaw(const QString& raw)
{
    return fromRaw(kAllCopyLatestHotkeys, raw);
}
std::optional<PushToTalkKey> pushToTalkKeyFromRaw(const QString& raw) { return fromRaw(kAllPushToTalkKeys, raw); }

// Labels are for display and are not parsed back; they say Alt and Super where the stored names
// say option and command.
QString displayName(ToggleHotkey key)
{
    switch (key) {
    case ToggleHotkey::OptionSpace: return QStringLiteral("Alt+Space");
    case ToggleHotkey::ControlOptionSpace: return QStringLiteral("Ctrl+Alt+Space");
    case ToggleHotkey::CommandShiftSpace: return QStringLiteral("Super+Shift+Space");
    case ToggleHotkey::OptionShiftSpace: return QStringLiteral("Alt+Shift+Space");
    case ToggleHotkey::ControlShiftSpace: return QStringLiteral("Ctrl+Shift+Space");
    }
    return {};
}

QString displayName(CopyLatestHotkey key)
{
    switch (key) {
    case CopyLatestHotkey::Off: return QStringLiteral("使わない");
    case CopyLatestHotkey::ControlOptionV: return QStringLiteral("Ctrl+Alt+V");
    case CopyLatestHotkey::OptionShiftV: return QStringLiteral("Alt+Shift+V");
    case CopyLatestHotkey::ControlShiftV: return QStringLiteral("Ctrl+Shift+V");
    }
    return {};
}

// The bits are joined with OR, so CommandShiftSpace gives 256 | 512 = 768.
quint32 modifiers(ToggleHotkey key)
{
    using namespace ModifierMask;
    switch (key) {
    case ToggleHotkey::OptionSpace: return alt;
    case ToggleHotkey::ControlOptionSpace: return control | alt;
    case ToggleHotkey::CommandShiftSpace: return super | shift;
    case ToggleHotkey::OptionShiftSpace: return alt | shift;
    case ToggleHotkey::ControlShiftSpace: return control | shift;
    }
    return 0;
}

quint32 modifiers(CopyLatestHotkey key)
{
    using namespace ModifierMask;
    switch (key) {
    // An empty mask overlaps nothing, so Off passes any test for a free shortcut.
    case CopyLatestHotkey::Off: return 0;
    case CopyLatestHotkey::ControlOptionV: return control | alt;
    case CopyLatestHotkey::OptionShiftV: return alt | shift;
    case CopyLatestHotkey::ControlShiftV: return control | shift;
    }
    return 0;
}

// Left and right keys share one bit because the masks do not tell the sides apart; avoiding left
// Alt therefore avoids right Alt too.
quint32 modifier(PushToTalkKey key)
{
    using namespace ModifierMask;
    switch (key) {
    // fn is none of the four modifiers, so a mask made from it rules out no shortcut.
    case PushToTalkKey::FnKey: return 0;
    case PushToTalkKey::LeftCommand:
    case PushToTalkKey::RightCommand: return super;
    case PushToTalkKey::LeftOption:
    case PushToTalkKey::RightOption: return alt;
    case PushToTalkKey::LeftControl:
    case PushToTalkKey::RightControl: return control;
    case PushToTalkKey::LeftShift:
    case PushToTalkKey::RightShift: return shift;
    }
    return 0;
}

QString shortName(PushToTalkKey key)
{
    switch (key) {
    case PushToTalkKey::FnKey: return QStringLiteral("fn");
    case PushToTalkKey::LeftCommand: return QStringLiteral("左Super");
    case PushToTalkKey::RightCommand: return QStringLiteral("右Super");
    case PushToTalkKey::LeftOption: return QStringLiteral("左Alt");
    case PushToTalkKey::RightOption: return QStringLiteral("右Alt");
    case PushToTalkKey::LeftControl: return QStringLiteral("左Ctrl");
    case PushToTalkKey::RightControl: return QStringLiteral("右Ctrl");
    case PushToTalkKey::LeftShift: return QStringLiteral("左Shift");
    case PushToTalkKey::RightShift: return QStringLiteral("右Shift");
    }
    return {};
}

// Example: ControlOptionV (6144) with Alt (2048) avoided overlaps in 2048, so the search moves to
// ControlShiftV (4608), which shares no bit with 2048 and is returned.
CopyLatestHotkey effectiveCopyLatestHotkey(CopyLatestHotkey preferred, quint32 avoiding)
{
    if (preferred == CopyLatestHotkey::Off)
        return CopyLatestHotkey::Off;
    // One shared bit is enough to rule a shortcut out.
    const auto isFree = [avoiding](CopyLatestHotkey k) { return (modifiers(k) & avoiding) == 0; };
    if (isFree(preferred))
        return preferred;
    for (CopyLatestHotkey k :
         {CopyLatestHotkey::ControlShiftV, CopyLatestHotkey::ControlOptionV, CopyLatestHotkey::OptionShiftV}) {
        if (isFree(k))
            return k;
    }
    // The three shortcuts are the three pairs of Ctrl, Alt and Shift, so a single avoided modifier
    // leaves one pair free. Only a mask with at least two of these three gets here.
    return CopyLatestHotkey::Off;
}

} // namespace veskaro
