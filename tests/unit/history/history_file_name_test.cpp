// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>

#include "core/history/history_file_name.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

using testing::TempDirTest;

// Checks history file names in both directions: uniqueBase turns a start time into a base name
// that is still free in a folder, and parseDate reads the time back from such a base. The naming
// tests work in the temporary folder behind root(), where the files already written decide the
// suffix that comes next. The parsing test looks at names alone. Both use the same start time, so
// they must agree on one spelling of it.
class HistoryFileNameTest : public TempDirTest {
protected:
    // The one-digit month, day, hour, minute and second show the zero padding: 9:05:07 must become
    // 090507.
    const QDateTime start{QDate(2025, 2, 3), QTime(9, 5, 7)}; // local time
};

TEST_F(HistoryFileNameTest, TakesThePlainBaseWhileNeitherFileExists)
{
    EXPECT_EQ(HistoryFileName::uniqueBase(root(), start), QStringLiteral("20250203-090507"));
}

TEST_F(HistoryFileNameTest, CountsUpOnThePlainBaseWhenTaken)
{
    writeFile(QStringLiteral("20250203-090507.txt"), "final: a\n"); // a sidecar without audio takes it too
    // The plain name counts as the first, so the first suffix is 2 and there is no -1.
    EXPECT_EQ(HistoryFileName::uniqueBase(root(), start), QStringLiteral("20250203-090507-2"));
    // Audio alone takes a name just as the lone sidecar did, so -2 is now used up and the count
    // goes on to -3.
    writeFile(QStringLiteral("20250203-090507-2.wav"), "x");
    EXPECT_EQ(HistoryFileName::uniqueBase(root(), start), QStringLiteral("20250203-090507-3"));
    // A folder in the way counts as taken; the suffix never stacks.
    ASSERT_TRUE(QDir(root()).mkdir(QStringLiteral("20250203-090507-3.wav")));
    EXPECT_EQ(HistoryFileName::uniqueBase(root(), start), QStringLiteral("20250203-090507-4"));
}

TEST_F(HistoryFileNameTest, FormatsMidnightAndLateHoursOnA24HourClock)
{
    EXPECT_EQ(HistoryFileName::uniqueBase(root(), QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("20251231-235959"));
    // Midnight must be written as 00, not as 12 or 24.
    EXPECT_EQ(HistoryFileName::uniqueBase(root(), QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0))),
              QStringLiteral("20260101-000000"));
}

TEST_F(HistoryFileNameTest, ParsesBasesWithOrWithoutSuffixAndRefusesOtherShapes)
{
    struct Row {
        const char* name;
        QString base;
        bool dated;
    };
    // Each dated row carries the stamp of start, because the loop compares with that one value.
    // "seven digits" is 15 characters long like a valid base, 7+1+7 instead of 8+1+6, so a check
    // of the length alone would let it through.
    const Row rows[] = {
        // --- dated, the suffix ignored ---
        {.name = "plain", .base = QStringLiteral("20250203-090507"), .dated = true},
        {.name = "suffix 2", .base = QStringLiteral("20250203-090507-2"), .dated = true},
        {.name = "suffix 15", .base = QStringLiteral("20250203-090507-15"), .dated = true},
        // --- no date ---
        {.name = "lone hyphen", .base = QStringLiteral("20250203-090507-"), .dated = false},
        {.name = "underscore", .base = QStringLiteral("20250203-090507_2"), .dated = false},
        {.name = "letters in suffix", .base = QStringLiteral("20250203-090507-2a"), .dated = false},
        {.name = "full-width digit", .base = QStringLiteral("20250203-090507-\uFF12"), .dated = false},
        {.name = "seven digits", .base = QStringLiteral("2025020-0905070"), .dated = false},
        {.name = "short", .base = QStringLiteral("20250203-0905"), .dated = false},
        {.name = "empty", .base = QString(), .dated = false},
        {.name = "notes", .base = QStringLiteral("notes-of-the-day"), .dated = false},
        {.name = "month 13", .base = QStringLiteral("20251303-090507"), .dated = false},
        // --- names the program never writes, though a date parser reads them ---
        {.name = "full-width digits in the date", .base = QStringLiteral("\uFF12\uFF10\uFF12\uFF15\uFF10\uFF12\uFF10\uFF13-090507"),
         .dated = false},
        {.name = "Arabic-Indic digits in the time",
         .base = QStringLiteral("20250203-\u0660\u0669\u0660\u0665\u0660\u0667"), .dated = false},
        {.name = "space inside the date", .base = QStringLiteral("2025 203-090507"), .dated = false},
        {.name = "space instead of the hyphen", .base = QStringLiteral("20250203 090507"), .dated = false},
        {.name = "sign in the time", .base = QStringLiteral("20250203-+90507"), .dated = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QDateTime> date = HistoryFileName::parseDate(row.base);
        // Must stop on a mismatch, because the next step dereferences the optional.
        ASSERT_EQ(date.has_value(), row.dated);
        if (row.dated) {
            // Comparing instants shows that the base is read as local time, like start; reading it
            // as UTC would be off by the zone's offset.
            EXPECT_EQ(date->toMSecsSinceEpoch(), start.toMSecsSinceEpoch());
        }
    }
}

TEST_F(HistoryFileNameTest, RoundTripsThroughTheName)
{
    // A leap day and an hour after noon: both must survive the trip through the name.
    const QDateTime t(QDate(2024, 2, 29), QTime(13, 4, 5));
    const QString base = HistoryFileName::uniqueBase(root(), t);
    EXPECT_EQ(HistoryFileName::parseDate(base)->toMSecsSinceEpoch(), t.toMSecsSinceEpoch());
}

} // namespace
} // namespace veskaro
