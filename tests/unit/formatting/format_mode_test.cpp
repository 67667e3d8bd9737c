// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/formatting/format_mode.h"
#include "core/formatting/formatter_engine_kind.h"
#include "core/formatting/formatting_context.h"

namespace veskaro {
namespace {

// Checks the small value types that formatting choices are carried in: the modes, what a mode
// resolves to, the engine kinds and the context handed to a formatter. Raw strings go in through
// the parsing functions and come back as optionals, where an empty optional means the string is
// not accepted. The tables pin exact spellings, sizes and flags, so a harmless-looking edit to a
// name or a style text shows up here. The tests share no state and can run in whatever order.
TEST(FormatModeTest, RawValuesAreExactCaseNames)
{
    struct Row {
        const char* name;
        QString raw;
        std::optional<FormatMode> expected;
    };
    const Row rows[] = {
        {.name = "exact", .raw = QStringLiteral("meeting"), .expected = FormatMode::Meeting},
        {.name = "capitalised", .raw = QStringLiteral("Meeting"), .expected = std::nullopt},
        {.name = "leading space", .raw = QStringLiteral(" meeting"), .expected = std::nullopt},
        {.name = "custom prefix", .raw = QStringLiteral("custom:meeting"), .expected = std::nullopt},
        {.name = "empty", .raw = QString(), .expected = std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatModes::fromRaw(row.raw), row.expected);
    }
    QStringList order;
    // Walking the full list proves that each mode's raw value parses back to the same mode, and
    // collects the names in list order for the comparison below.
    for (FormatMode m : kAllFormatModes) {
        order << FormatModes::rawValue(m);
        EXPECT_EQ(FormatModes::fromRaw(FormatModes::rawValue(m)), m);
    }
    // One joined string pins both the spellings and the sequence, so adding, renaming or moving a
    // mode fails here.
    EXPECT_EQ(order.join(QLatin1Char(',')), QStringLiteral("standard,mail,chat,memo,meeting,todo,prompt,numbers,auto"));
}

TEST(FormatModeTest, ResolvedModesCarryTheirStyleTextsAndFlags)
{
    struct Row {
        FormatMode mode;
        // The size is counted in UTF-8 bytes, not characters: a kana or kanji in the basic plane
        // takes three bytes, so swapping one for an ASCII letter changes the total by two.
        int styleBytes; // -1: no style text
        bool restructures;
        bool blankLines;
    };
    const Row rows[] = {
        {FormatMode::Standard, -1, false, false}, {FormatMode::Mail, 338, false, true},
        {FormatMode::Chat, 254, false, false},    {FormatMode::Memo, 217, false, false},
        {FormatMode::Meeting, 795, true, true},   {FormatMode::Todo, 641, true, false},
        {FormatMode::Prompt, 295, false, false},  {FormatMode::Numbers, -1, false, false},
        {FormatMode::Auto, -1, false, false},
    };
    for (const Row& row : rows) {
        const ResolvedFormatMode r = FormatModes::resolved(row.mode);
        SCOPED_TRACE(r.id.toStdString());
        EXPECT_EQ(r.id, FormatModes::rawValue(row.mode));
        if (row.styleBytes < 0) {
            EXPECT_FALSE(r.styleInstructions.has_value());
        } else {
            // ASSERT leaves the test at once, because the lines below dereference the optional.
            ASSERT_TRUE(r.styleInstructions.has_value());
            EXPECT_EQ(r.styleInstructions->toUtf8().size(), row.styleBytes);
            // Splitting on newlines would turn a trailing one into an empty last line, which would
            // then fail the "- " check.
            EXPECT_FALSE(r.styleInstructions->endsWith(QLatin1Char('\n')));
            for (const QString& line : r.styleInstructions->split(QLatin1Char('\n')))
                EXPECT_TRUE(line.startsWith(QStringLiteral("- "))) << line.toStdString();
        }
        EXPECT_EQ(r.allowsRestructuring, row.restructures);
        EXPECT_EQ(r.introducesBlankLineParagraphs, row.blankLines);
        EXPECT_EQ(r.isNumbers, row.mode == FormatMode::Numbers);
    }
}

TEST(FormatModeTest, TodoStyleKeepsItsMarkersAndIconsTheirCodePoints)
{
    const QString todo = *FormatModes::styleInstructions(FormatMode::Todo);
    EXPECT_TRUE(todo.contains(QStringLiteral("「- [ ] 」")));
    EXPECT_TRUE(todo.contains(QStringLiteral("（担当:\uFF0F期限:）")));
    // U+FE0F asks for the colour emoji form of a character that also has a plain text form.
    // Without it the two strings differ, even where they look alike on screen.
    EXPECT_EQ(FormatModes::iconEmoji(FormatMode::Standard), QStringLiteral("\u270F\uFE0F"));
    EXPECT_EQ(FormatModes::iconEmoji(FormatMode::Mail), QStringLiteral("\u2709\uFE0F"));
    // This code point lies outside the basic plane and takes two UTF-16 units in a QString, hence
    // fromUcs4 instead of a four-digit escape.
    EXPECT_EQ(FormatModes::iconEmoji(FormatMode::Auto), QString::fromUcs4(U"\U0001F500"));
}

TEST(FormatModeTest, CustomAndStandardAreTestedOnTheWholeId)
{
    auto withId = [](const char* id) {
        ResolvedFormatMode m = ResolvedFormatMode::standard();
        m.id = QString::fromUtf8(id);
        return m;
    };
    // The bare prefix with nothing after it already counts as custom, while a capital C does not.
    EXPECT_TRUE(withId("custom:").isCustom());
    EXPECT_TRUE(withId("custom:abc").isCustom());
    EXPECT_FALSE(withId("Custom:abc").isCustom());
    EXPECT_FALSE(withId("standard").isCustom());
    EXPECT_TRUE(withId("standard").isStandard());
    EXPECT_FALSE(withId("standard ").isStandard());
    EXPECT_EQ(ResolvedFormatMode::standard(), FormatModes::resolved(FormatMode::Standard));
}

TEST(FormatModeTest, EqualityDistinguishesNumbersFlagAndEmptyStyle)
{
    ResolvedFormatMode a = ResolvedFormatMode::standard();
    ResolvedFormatMode b = a;
    b.isNumbers = true;
    EXPECT_NE(a, b);
    b = a;
    // An optional holding an empty string is engaged, so it must differ from standard's absent
    // style.
    b.styleInstructions = QString();
    EXPECT_NE(a, b);
}

TEST(FormatterEngineKindTest, OnlyTheExactRawValuesLoad)
{
    EXPECT_EQ(formatterEngineKindFromRaw(QStringLiteral("claude")), FormatterEngineKind::Claude);
    EXPECT_EQ(formatterEngineKindFromRaw(QStringLiteral("apple")), FormatterEngineKind::OnDevice);
    // Case changes, trailing blanks, a newline and the empty string are each refused; the parser
    // neither trims nor folds case.
    for (const char* raw : {"Claude", "APPLE", "claude ", "apple\n", ""})
        EXPECT_FALSE(formatterEngineKindFromRaw(QString::fromUtf8(raw))) << raw;
    EXPECT_TRUE(isCloud(FormatterEngineKind::Claude));
    EXPECT_FALSE(isCloud(FormatterEngineKind::OnDevice));
}

TEST(FormattingContextTest, InstructionsCompareExactlyAndScreenContextDefaultsToAbsent)
{
    EXPECT_NE(OnDeviceInstructions{QStringLiteral("整形")}, OnDeviceInstructions{QStringLiteral("整形\n")});
    EXPECT_NE(OnDeviceInstructions{QStringLiteral("整形A")}, OnDeviceInstructions{QStringLiteral("整形B")});
    EXPECT_FALSE(FormattingContext{}.screenContext.has_value());
}

} // namespace
} // namespace veskaro
