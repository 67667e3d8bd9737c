// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "core/kit/hotkey_keys.h"

namespace veskaro {
namespace {

using enum ToggleHotkey;

// Checks the shortcut rules that depend on the push-to-talk key: the order in which toggle
// shortcuts are tried, where the copy-latest shortcut moves, and when a recording may start after
// a cancel. The rules work on a modifier mask, and two masks conflict when they share a bit. The
// later tests turn the key choices into stored words, X11 keysyms and labels, and back where a way
// back exists. Fixed tables hold the worked cases, while loops over the kAll lists catch an
// enumerator that a mapping forgot.
TEST(HotkeyConflictTest, ToggleCandidatesTryThePreferredFirstUnlessItSharesThePushToTalkModifier)
{
    struct Row {
        const char* name;
        ToggleHotkey preferred;
        std::uint32_t avoiding;
        // A free preferred shortcut leads the list. Otherwise the free ones come first, then the
        // conflicting ones, and the preferred one goes last. Avoiding Alt with AltSpace preferred
        // leaves Super+Shift and Ctrl+Shift free, puts Ctrl+Alt and Alt+Shift behind them, and
        // ends with AltSpace.
        std::array<ToggleHotkey, 5> expected;
    };
    const Row rows[] = {
        {.name = "nothing avoided",
         .preferred = ControlShiftSpace,
         .avoiding = 0,
         .expected = {ControlShiftSpace, SuperShiftSpace, AltSpace, ControlAltSpace, AltShiftSpace}},
        {.name = "Alt avoided, Alt preferred: it comes last",
         .preferred = AltSpace,
         .avoiding = HotkeyModifier::alt,
         .expected = {SuperShiftSpace, ControlShiftSpace, ControlAltSpace, AltShiftSpace, AltSpace}},
        {.name = "Ctrl avoided, Ctrl preferred",
         .preferred = ControlShiftSpace,
         .avoiding = HotkeyModifier::control,
         .expected = {SuperShiftSpace, AltSpace, AltShiftSpace, ControlAltSpace, ControlShiftSpace}},
        {.name = "Shift avoided, Super+Shift preferred",
         .preferred = SuperShiftSpace,
         .avoiding = HotkeyModifier::shift,
         .expected = {AltSpace, ControlAltSpace, ControlShiftSpace, AltShiftSpace, SuperShiftSpace}},
        {.name = "Super avoided, preferred is free",
         .preferred = ControlShiftSpace,
         .avoiding = HotkeyModifier::super,
         .expected = {ControlShiftSpace, AltSpace, ControlAltSpace, AltShiftSpace, SuperShiftSpace}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HotkeyConflict::orderedToggleCandidates(row.preferred, row.avoiding), row.expected);
    }
}

TEST(HotkeyConflictTest, EveryCandidateListHoldsAllFiveShortcutsOnce)
{
    // 0x1B00 is the union of the four single-bit masks before it and 0x1A00 is the same without
    // 0x100, so the list runs from no conflict at all to a conflict with each shortcut.
    for (std::uint32_t mask : {0u, 0x100u, 0x200u, 0x800u, 0x1000u, 0x1A00u, 0x1B00u})
        for (ToggleHotkey preferred : kAllToggleHotkeys) {
            const auto order = HotkeyConflict::orderedToggleCandidates(preferred, mask);
            // The set drops duplicates. The array has five slots, so five distinct entries mean
            // that no shortcut is lost or repeated, even when all of them conflict.
            EXPECT_EQ(std::set<ToggleHotkey>(order.begin(), order.end()).size(), 5u) << mask;
        }
}

TEST(HotkeyConflictTest, CopyLatestMovesOffThePushToTalkFamily)
{
    using enum CopyLatestHotkey;
    struct Row {
        std::uint32_t mask;
        // A choice that does not conflict stays as it is. With Shift held, both Shift choices move
        // to Ctrl+Alt+V; with Ctrl held, both Ctrl choices move to Alt+Shift+V.
        CopyLatestHotkey forControlAlt, forAltShift, forControlShift;
    };
    // Rows: no push-to-talk or fn, Super, Shift, Alt, Ctrl. Ctrl+Shift+V,
    // the terminals' paste key, is held only where the user chose it: with
    // Alt held, a choice with Alt moves to no key at all.
    const Row rows[] = {
        {0, ControlAltV, AltShiftV, ControlShiftV},
        {HotkeyModifier::super, ControlAltV, AltShiftV, ControlShiftV},
        {HotkeyModifier::shift, ControlAltV, ControlAltV, ControlAltV},
        {HotkeyModifier::alt, Off, Off, ControlShiftV},
        {HotkeyModifier::control, AltShiftV, AltShiftV, AltShiftV},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mask);
        EXPECT_EQ(CopyLatestHotkeys::effective(ControlAltV, row.mask), row.forControlAlt);
        EXPECT_EQ(CopyLatestHotkeys::effective(AltShiftV, row.mask), row.forAltShift);
        EXPECT_EQ(CopyLatestHotkeys::effective(ControlShiftV, row.mask), row.forControlShift);
    }
    // Ctrl+Alt takes the bits 0x1800, and both lie in 0x1A00. Each of the three shortcuts uses
    // Ctrl or Alt, so none is left to move to.
    EXPECT_EQ(CopyLatestHotkeys::effective(ControlAltV, 0x1A00), Off);
    // Off is a choice of its own and is not replaced by a default, even when nothing conflicts.
    EXPECT_EQ(CopyLatestHotkeys::effective(Off, 0), Off);
}

TEST(HotkeyConflictTest, ConflictsAndTheCancelCooldown)
{
    // An empty mask shares no bit with anything, so it conflicts with no shortcut.
    EXPECT_FALSE(HotkeyConflict::conflicts(0x1200, 0));
    EXPECT_TRUE(HotkeyConflict::conflicts(0x1200, 0x200));
    EXPECT_FALSE(HotkeyConflict::conflicts(0x1200, 0x100));

    // Without an earlier cancel there is no cooldown to wait for.
    EXPECT_TRUE(HotkeyConflict::shouldStartRecording(100.0, std::nullopt, 0.35));
    // The end of the cooldown already counts as over. The sum is spelled out because of rounding:
    // 100.0 + 0.35 - 100.0 comes out slightly below 0.35, so testing the plain difference against
    // 0.35 would fail here.
    EXPECT_TRUE(HotkeyConflict::shouldStartRecording(100.0 + 0.35, 100.0, 0.35));
    EXPECT_FALSE(HotkeyConflict::shouldStartRecording(100.34, 100.0, 0.35));
}

TEST(PushToTalkKeyTest, KeySymsMapBackOnlyForTheReadableKeys)
{
    for (PushToTalkKey key : kAllPushToTalkKeys) {
        // This key has no keysym, so it cannot come back from fromKeySym and would fail the round
        // trip.
        if (key == PushToTalkKey::FnKey)
            continue;
        SCOPED_TRACE(PushToTalkKeys::keySymName(key).toStdString());
        EXPECT_EQ(PushToTalkKeys::fromKeySym(PushToTalkKeys::keySym(key)), key);
    }
    EXPECT_EQ(PushToTalkKeys::keySym(PushToTalkKey::RightControl), 0xffe4u); // Control_R
    // Layouts with AltGr report the right Alt key under this keysym, so it has to select the same
    // choice.
    EXPECT_EQ(PushToTalkKeys::fromKeySym(0xfe03), PushToTalkKey::RightAlt);   // ISO_Level3_Shift (AltGr)
    EXPECT_EQ(PushToTalkKeys::fromKeySym(0), std::nullopt);                   // fn has no keysym
    // Caps_Lock directly follows Control_R in the X11 numbering. A plain range check over the
    // modifier keysyms would let it in.
    EXPECT_EQ(PushToTalkKeys::fromKeySym(0xffe5), std::nullopt);              // Caps_Lock
    EXPECT_EQ(PushToTalkKeys::fromKeySym(0xff1b), std::nullopt);              // Escape
}

// Settings files and synced peers hold the raw values and masks of earlier
// versions; the keys were renamed to X11's words, the stored words were not.
TEST(KeyChoiceTest, StoredRawValuesReadBackAndWriteBackUnchanged)
{
    // Both directions are checked against literal words. Deriving the words from the enumerator
    // names would turn "optionSpace" into something that existing settings do not contain.
    const std::pair<const char*, ToggleHotkey> toggles[] = {
        {"optionSpace", ToggleHotkey::AltSpace},
        {"controlOptionSpace", ToggleHotkey::ControlAltSpace},
        {"commandShiftSpace", ToggleHotkey::SuperShiftSpace},
        {"optionShiftSpace", ToggleHotkey::AltShiftSpace},
    };
    for (const auto& [raw, key] : toggles) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(ToggleHotkeys::fromRaw(QLatin1String(raw)), key);
        EXPECT_EQ(ToggleHotkeys::rawValue(key), QLatin1String(raw));
    }
    const std::pair<const char*, CopyLatestHotkey> copies[] = {
        {"controlOptionV", CopyLatestHotkey::ControlAltV},
        {"optionShiftV", CopyLatestHotkey::AltShiftV},
    };
    for (const auto& [raw, key] : copies) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(CopyLatestHotkeys::fromRaw(QLatin1String(raw)), key);
        EXPECT_EQ(CopyLatestHotkeys::rawValue(key), QLatin1String(raw));
    }
    const std::pair<const char*, PushToTalkKey> pushToTalk[] = {
        {"leftCommand", PushToTalkKey::LeftSuper},
        {"rightCommand", PushToTalkKey::RightSuper},
        {"leftOption", PushToTalkKey::LeftAlt},
        {"rightOption", PushToTalkKey::RightAlt},
    };
    for (const auto& [raw, key] : pushToTalk) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(PushToTalkKeys::fromRaw(QLatin1String(raw)), key);
        EXPECT_EQ(PushToTalkKeys::rawValue(key), QLatin1String(raw));
    }
    // The masks are stored too, so their numbers are pinned as well as the words.
    EXPECT_EQ(ToggleHotkeys::modifiers(ToggleHotkey::SuperShiftSpace), 0x300u);
    EXPECT_EQ(ToggleHotkeys::modifiers(ToggleHotkey::ControlAltSpace), 0x1800u);
}

TEST(KeyChoiceTest, RawValuesRoundTripAndUnknownStringsGiveNothing)
{
    // These loops prove only that the two directions agree. A word changed in both would still
    // pass, which is why literal words are checked as well.
    for (ToggleHotkey key : kAllToggleHotkeys)
        EXPECT_EQ(ToggleHotkeys::fromRaw(ToggleHotkeys::rawValue(key)), key);
    for (CopyLatestHotkey key : kAllCopyLatestHotkeys)
        EXPECT_EQ(CopyLatestHotkeys::fromRaw(CopyLatestHotkeys::rawValue(key)), key);
    for (PushToTalkKey key : kAllPushToTalkKeys)
        EXPECT_EQ(PushToTalkKeys::fromRaw(PushToTalkKeys::rawValue(key)), key);
    // Matching is case-sensitive: the enumerator's spelling with a capital C is not the stored
    // word.
    EXPECT_EQ(ToggleHotkeys::fromRaw(QStringLiteral("ControlShiftSpace")), std::nullopt);
    EXPECT_EQ(PushToTalkKeys::fromRaw(QString()), std::nullopt);
    EXPECT_EQ(ToggleHotkeys::rawValue(ControlShiftSpace), QStringLiteral("controlShiftSpace"));
    EXPECT_EQ(PushToTalkKeys::rawValue(PushToTalkKey::FnKey), QStringLiteral("fnKey"));
}

TEST(KeyChoiceTest, LabelsNameTheLinuxKeys)
{
    // The keyboard symbols of the original platform mean nothing on a PC keyboard.
    const auto hasMacSymbol = [](const QString& label) {
        // These are the signs for Command, Option, Control and Shift.
        return label.contains(QChar(0x2318)) || label.contains(QChar(0x2325)) || label.contains(QChar(0x2303))
               || label.contains(QChar(0x21E7));
    };
    for (ToggleHotkey key : kAllToggleHotkeys)
        EXPECT_FALSE(hasMacSymbol(ToggleHotkeys::displayName(key))) << ToggleHotkeys::displayName(key).toStdString();
    for (CopyLatestHotkey key : kAllCopyLatestHotkeys)
        EXPECT_FALSE(hasMacSymbol(CopyLatestHotkeys::displayName(key)));
    for (PushToTalkKey key : kAllPushToTalkKeys) {
        EXPECT_FALSE(hasMacSymbol(PushToTalkKeys::displayName(key)));
        EXPECT_FALSE(hasMacSymbol(PushToTalkKeys::shortName(key)));
    }
    EXPECT_EQ(ToggleHotkeys::displayName(ControlShiftSpace), QStringLiteral("Ctrl+Shift+Space"));
    EXPECT_EQ(PushToTalkKeys::shortName(PushToTalkKey::RightShift), QStringLiteral("右Shift"));
}

} // namespace
} // namespace veskaro
