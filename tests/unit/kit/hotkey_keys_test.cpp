// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include "core/kit/hotkey_keys.h"

namespace veskaro {
namespace {

using enum ToggleHotkey;

TEST(HotkeyConflictTest, ToggleCandidatesTryThePreferredFirstUnlessItSharesThePushToTalkModifier)
{
    struct Row {
        const char* name;
        ToggleHotkey preferred;
        std::uint32_t avoiding;
        std::array<ToggleHotkey, 5> expected;
    };
    const Row rows[] = {
        {.name = "nothing avoided",
         .preferred = ControlShiftSpace,
         .avoiding = 0,
         .expected = {ControlShiftSpace, CommandShiftSpace, OptionSpace, ControlOptionSpace, OptionShiftSpace}},
        {.name = "Alt avoided, Alt preferred: it comes last",
         .preferred = OptionSpace,
         .avoiding = HotkeyModifier::option,
         .expected = {CommandShiftSpace, ControlShiftSpace, ControlOptionSpace, OptionShiftSpace, OptionSpace}},
        {.name = "Ctrl avoided, Ctrl preferred",
         .preferred = ControlShiftSpace,
         .avoiding = HotkeyModifier::control,
         .expected = {CommandShiftSpace, OptionSpace, OptionShiftSpace, ControlOptionSpace, ControlShiftSpace}},
        {.name = "Shift avoided, Super+Shift preferred",
         .preferred = CommandShiftSpace,
         .avoiding = HotkeyModifier::shift,
         .expected = {OptionSpace, ControlOptionSpace, ControlShiftSpace, OptionShiftSpace, CommandShiftSpace}},
        {.name = "Super avoided, preferred is free",
         .preferred = ControlShiftSpace,
         .avoiding = HotkeyModifier::command,
         .expected = {ControlShiftSpace, OptionSpace, ControlOptionSpace, OptionShiftSpace, CommandShiftSpace}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HotkeyConflict::orderedToggleCandidates(row.preferred, row.avoiding), row.expected);
    }
}

TEST(HotkeyConflictTest, EveryCandidateListHoldsAllFiveShortcutsOnce)
{
    for (std::uint32_t mask : {0u, 0x100u, 0x200u, 0x800u, 0x1000u, 0x1A00u, 0x1B00u})
        for (ToggleHotkey preferred : kAllToggleHotkeys) {
            const auto order = HotkeyConflict::orderedToggleCandidates(preferred, mask);
            EXPECT_EQ(std::set<ToggleHotkey>(order.begin(), order.end()).size(), 5u) << mask;
        }
}

TEST(HotkeyConflictTest, CopyLatestMovesOffThePushToTalkFamily)
{
    using enum CopyLatestHotkey;
    struct Row {
        std::uint32_t mask;
        CopyLatestHotkey forControlOption, forOptionShift, forControlShift;
    };
    // Rows: no push-to-talk or fn, Super, Shift, Alt, Ctrl.
    const Row rows[] = {
        {0, ControlOptionV, OptionShiftV, ControlShiftV},
        {HotkeyModifier::command, ControlOptionV, OptionShiftV, ControlShiftV},
        {HotkeyModifier::shift, ControlOptionV, ControlOptionV, ControlOptionV},
        {HotkeyModifier::option, ControlShiftV, ControlShiftV, ControlShiftV},
        {HotkeyModifier::control, OptionShiftV, OptionShiftV, OptionShiftV},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mask);
        EXPECT_EQ(CopyLatestHotkeys::effective(ControlOptionV, row.mask), row.forControlOption);
        EXPECT_EQ(CopyLatestHotkeys::effective(OptionShiftV, row.mask), row.forOptionShift);
        EXPECT_EQ(CopyLatestHotkeys::effective(ControlShiftV, row.mask), row.forControlShift);
    }
    EXPECT_EQ(CopyLatestHotkeys::effective(ControlOptionV, 0x1A00), Off);
    EXPECT_EQ(CopyLatestHotkeys::effective(Off, 0), Off);
}

TEST(HotkeyConflictTest, ConflictsAndTheCancelCooldown)
{
    EXPECT_FALSE(HotkeyConflict::conflicts(0x1200, 0));
    EXPECT_TRUE(HotkeyConflict::conflicts(0x1200, 0x200));
    EXPECT_FALSE(HotkeyConflict::conflicts(0x1200, 0x100));

    EXPECT_TRUE(HotkeyConflict::shouldStartRecording(100.0, std::nullopt, 0.35));
    EXPECT_TRUE(HotkeyConflict::shouldStartRecording(100.0 + 0.35, 100.0, 0.35));
    EXPECT_FALSE(HotkeyConflict::shouldStartRecording(100.34, 100.0, 0.35));
}

TEST(PushToTalkKeyTest, KeyCodesMapBackOnlyForTheNineKeys)
{
    for (PushToTalkKey key : kAllPushToTalkKeys)
        EXPECT_EQ(PushToTalkKeys::fromKeyCode(PushToTalkKeys::keyCode(key)), key);
    EXPECT_EQ(PushToTalkKeys::fromKeyCode(63), PushToTalkKey::FnKey);
    EXPECT_EQ(PushToTalkKeys::fromKeyCode(57), std::nullopt); // Caps Lock
    EXPECT_EQ(PushToTalkKeys::fromKeyCode(53), std::nullopt); // Esc
    EXPECT_EQ(PushToTalkKeys::fromKeyCode(0), std::nullopt);
}

TEST(KeyChoiceTest, RawValuesRoundTripAndUnknownStringsGiveNothing)
{
    for (ToggleHotkey key : kAllToggleHotkeys)
        EXPECT_EQ(ToggleHotkeys::fromRaw(ToggleHotkeys::rawValue(key)), key);
    for (CopyLatestHotkey key : kAllCopyLatestHotkeys)
        EXPECT_EQ(CopyLatestHotkeys::fromRaw(CopyLatestHotkeys::rawValue(key)), key);
    for (PushToTalkKey key : kAllPushToTalkKeys)
        EXPECT_EQ(PushToTalkKeys::fromRaw(PushToTalkKeys::rawValue(key)), key);
    EXPECT_EQ(ToggleHotkeys::fromRaw(QStringLiteral("ControlShiftSpace")), std::nullopt);
    EXPECT_EQ(PushToTalkKeys::fromRaw(QString()), std::nullopt);
    EXPECT_EQ(ToggleHotkeys::rawValue(ControlShiftSpace), QStringLiteral("controlShiftSpace"));
    EXPECT_EQ(PushToTalkKeys::rawValue(PushToTalkKey::FnKey), QStringLiteral("fnKey"));
}

TEST(KeyChoiceTest, LabelsNameTheLinuxKeys)
{
    // The keyboard symbols of the original platform mean nothing on a PC keyboard.
    const auto hasMacSymbol = [](const QString& label) {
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
