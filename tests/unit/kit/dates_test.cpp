// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <QTimeZone>

#include "core/kit/dates.h"

namespace veskaro::dates {
namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

const QTimeZone kTokyo(QByteArrayLiteral("Asia/Tokyo"));
const QTimeZone kNewYork(QByteArrayLiteral("America/New_York"));

TEST(ReferenceSecondsTest, CountsFrom2001AndKeepsMilliseconds)
{
    const struct {
        const char* name;
        QDateTime time;
        double seconds;
    } rows[] = {
        {"the reference date", utc(2001, 1, 1, 0, 0, 0), 0.0},
        {"with a fraction", utc(2025, 12, 9, 20, 26, 40, 500), 787004800.5},
        {"before the reference", utc(2000, 12, 31, 23, 59, 58, 750), -1.25},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(toReferenceSeconds(row.time), row.seconds);
        EXPECT_EQ(fromReferenceSeconds(row.seconds), row.time);
    }
    EXPECT_EQ(toReferenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(9, 0), kTokyo)), 0.0);
    EXPECT_FALSE(fromReferenceSeconds(std::numeric_limits<double>::quiet_NaN()).isValid());
}

TEST(Iso8601Test, WritesWholeSecondsInUtc)
{
    EXPECT_EQ(toIso8601(utc(2026, 12, 14, 14, 22, 15, 999)), QStringLiteral("2026-12-14T14:22:15Z"));
    EXPECT_EQ(toIso8601(QDateTime(QDate(2026, 12, 15), QTime(8, 0, 1), kTokyo)), QStringLiteral("2026-12-14T23:00:01Z"));
    EXPECT_EQ(toIso8601(QDateTime()), QString());
}

TEST(Iso8601Test, WritesTheOffsetOfAGivenZone)
{
    EXPECT_EQ(toIso8601(utc(2026, 12, 14, 14, 22, 15), kTokyo), QStringLiteral("2026-12-14T23:22:15+09:00"));
    EXPECT_EQ(toIso8601(utc(2026, 7, 1, 12, 0, 0, 900), kNewYork), QStringLiteral("2026-07-01T08:00:00-04:00"));
    EXPECT_EQ(toIso8601(utc(2026, 7, 1, 12, 0, 0), QTimeZone::utc()), QStringLiteral("2026-07-01T12:00:00Z"));
}

TEST(Iso8601Test, ParsesUtcFractionsAndOffsets)
{
    const struct {
        const char* text;
        std::optional<QDateTime> expected;
    } rows[] = {
        {"2026-12-14T14:22:15Z", utc(2026, 12, 14, 14, 22, 15)},
        {"2026-12-14T14:22:15.123Z", utc(2026, 12, 14, 14, 22, 15, 123)},
        {"2026-12-14T14:22:15.5Z", utc(2026, 12, 14, 14, 22, 15, 500)},
        {"2026-12-14T14:22:15.123456789Z", utc(2026, 12, 14, 14, 22, 15, 123)},
        {"2026-12-14T23:22:15+09:00", utc(2026, 12, 14, 14, 22, 15)},
        {"2026-12-14T23:22:15+0900", utc(2026, 12, 14, 14, 22, 15)},
        {"2026-12-14T08:52:15.250-05:30", utc(2026, 12, 14, 14, 22, 15, 250)},
        // Not ISO 8601 as stored
        {"2026-12-14T14:22:15", std::nullopt},
        {"2026-12-14 14:22:15Z", std::nullopt},
        {"2026-12-14T14:22:15.Z", std::nullopt},
        {"2026-02-30T14:22:15Z", std::nullopt},
        {"2026-12-14T24:22:15Z", std::nullopt},
        {"2026-12-14T14:22:15Zjunk", std::nullopt},
        {"2026-12-14T14:22:15+9:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(fromIso8601(QString::fromLatin1(row.text)), row.expected);
    }
}

// Before 1582-10-15 a calendar that turns Julian writes days the ISO reader
// (and QDate) count differently: every form must count the same days.
TEST(Iso8601Test, OldDatesUseOneCalendarForWritingAndReading)
{
    const struct {
        const char* name;
        QDateTime time;
        QTimeZone zone;
        const char* expected;
    } rows[] = {
        {"year 1500 in UTC", utc(1500, 1, 1, 0, 0, 0), QTimeZone::utc(), "1500-01-01T00:00:00Z"},
        {"the day before the switch", utc(1582, 10, 14, 12, 0, 0), QTimeZone::utc(), "1582-10-14T12:00:00Z"},
        {"inside the ten dropped days", utc(1582, 10, 5, 0, 0, 0), QTimeZone(3600), "1582-10-05T01:00:00+01:00"},
        {"the first year", utc(1, 1, 1, 0, 0, 0), QTimeZone::utc(), "0001-01-01T00:00:00Z"},
        {"the last year", utc(9999, 12, 31, 23, 59, 59), QTimeZone::utc(), "9999-12-31T23:59:59Z"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = toIso8601(row.time, row.zone);
        EXPECT_EQ(text, QString::fromLatin1(row.expected));
        EXPECT_EQ(fromIso8601(text), row.time);
        EXPECT_EQ(parseFixed(formatFixed(row.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"), row.zone),
                             QStringLiteral("yyyy-MM-dd HH:mm:ss"), row.zone),
                  row.time);
    }
    // The spreadsheet form of a date in the dropped days names that day.
    EXPECT_EQ(parseFixed(QStringLiteral("1582-10-01 00:00"), QStringLiteral("yyyy-MM-dd HH:mm"), QTimeZone::utc()),
              utc(1582, 10, 1, 0, 0, 0));
    EXPECT_EQ(parseFixed(QStringLiteral("1582/10/01 00:00"), QStringLiteral("yyyy/MM/dd HH:mm"), QTimeZone::utc()),
              utc(1582, 10, 1, 0, 0, 0));
}

TEST(FixedPatternTest, FormatsInTheGivenZone)
{
    const struct {
        const char* name;
        QDateTime time;
        const char* pattern;
        QTimeZone zone;
        const char* expected;
    } rows[] = {
        {"file stamp in Tokyo", utc(2026, 12, 14, 14, 22, 15), "yyyyMMdd-HHmmss", kTokyo, "20261214-232215"},
        {"date crosses midnight", utc(2026, 12, 14, 16, 5, 0), "yyyy/MM/dd HH:mm", kTokyo, "2026/12/15 01:05"},
        {"summer time", utc(2026, 7, 1, 12, 0, 0), "yyyy-MM-dd HH:mm xxx", kNewYork, "2026-07-01 08:00 -04:00"},
        {"standard time", utc(2026, 1, 15, 12, 0, 0), "yyyy-MM-dd HH:mm xxx", kNewYork, "2026-01-15 07:00 -05:00"},
        {"English names", utc(2026, 12, 14, 14, 0, 0), "EEE MMM d", QTimeZone::utc(), "Mon Dec 14"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formatFixed(row.time, QString::fromLatin1(row.pattern), row.zone), QString::fromLatin1(row.expected));
    }
}

TEST(FixedPatternTest, IgnoresTheDefaultLocaleAndCalendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale saved = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("ar_EG@calendar=japanese;numbers=arab"), status);
    const QString text = formatFixed(utc(2026, 12, 14, 14, 22, 15), QStringLiteral("yyyy/MM/dd HH:mm"), kTokyo);
    icu::Locale::setDefault(saved, status);
    EXPECT_EQ(text, QStringLiteral("2026/12/14 23:22"));
}

TEST(UserLocaleTest, FollowsTheUsersCalendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale saved = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("ja_JP@calendar=japanese"), status);
    const QString year = formatInProgramLanguage(utc(2026, 6, 14, 12, 0, 0), QStringLiteral("y"));
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const QString gregorian = formatInProgramLanguage(utc(2026, 6, 14, 12, 0, 0), QStringLiteral("yyyy"));
    icu::Locale::setDefault(saved, status);
    EXPECT_EQ(year, QStringLiteral("8")); // Reiwa 8
    EXPECT_EQ(gregorian, QStringLiteral("2026"));
}

// Every other text of the program is Japanese: so are its dates, under a C
// or English locale too.
TEST(UserLocaleTest, DatesAreInTheProgramsLanguageWhateverTheLocale)
{
    struct Row {
        const char* locale;
        QString expected;
    } rows[] = {
        {"ja_JP", QStringLiteral("2025年2月3日 21:05:09")},
        {"en_US", QStringLiteral("2025年2月3日 21:05:09")},
        {"en_US_POSIX", QStringLiteral("2025年2月3日 21:05:09")}, // ICU's name for the C locale
        {"de_DE", QStringLiteral("2025年2月3日 21:05:09")},
        {"ja_JP@calendar=japanese", QStringLiteral("令和7年2月3日 21:05:09")},
    };
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale saved = icu::Locale::getDefault();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        icu::Locale::setDefault(icu::Locale(row.locale), status);
        EXPECT_EQ(formatSkeletonInProgramLanguage(utc(2025, 2, 3, 21, 5, 9), QStringLiteral("yMMMdjmmss"), QTimeZone::utc()),
                  row.expected);
    }
    icu::Locale::setDefault(saved, status);
}

TEST(FixedPatternTest, ParsesStrictlyAndRoundTrips)
{
    const struct {
        const char* name;
        const char* text;
        const char* pattern;
        QTimeZone zone;
        std::optional<QDateTime> expected;
    } rows[] = {
        {"file stamp", "20261214-232215", "yyyyMMdd-HHmmss", kTokyo, utc(2026, 12, 14, 14, 22, 15)},
        {"summer time", "2026-07-01 08:00", "yyyy-MM-dd HH:mm", kNewYork, utc(2026, 7, 1, 12, 0, 0)},
        {"standard time", "2026-01-15 07:00", "yyyy-MM-dd HH:mm", kNewYork, utc(2026, 1, 15, 12, 0, 0)},
        {"month 13", "20261314-232215", "yyyyMMdd-HHmmss", kTokyo, std::nullopt},
        {"February 30", "2026/02/30 10:00", "yyyy/MM/dd HH:mm", kTokyo, std::nullopt},
        {"trailing text", "20261214-232215x", "yyyyMMdd-HHmmss", kTokyo, std::nullopt},
        {"cut short", "20261214", "yyyyMMdd-HHmmss", kTokyo, std::nullopt},
        {"not a date", "recording", "yyyyMMdd-HHmmss", kTokyo, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parseFixed(QString::fromLatin1(row.text), QString::fromLatin1(row.pattern), row.zone);
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), row.expected->toMSecsSinceEpoch());
            EXPECT_EQ(formatFixed(*parsed, QString::fromLatin1(row.pattern), row.zone), QString::fromLatin1(row.text));
        }
    }
}

TEST(FixedPatternTest, KeepsZonesAndPatternsApartAcrossCalls)
{
    // Formatters are reused between calls: each call must still get its own
    // pattern and zone, however the calls alternate.
    const QDateTime t = utc(2026, 12, 14, 14, 22, 15);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(formatFixed(t, QStringLiteral("yyyyMMdd-HHmmss"), kTokyo), QStringLiteral("20261214-232215"));
        EXPECT_EQ(formatFixed(t, QStringLiteral("yyyyMMdd-HHmmss"), kNewYork), QStringLiteral("20261214-092215"));
        EXPECT_EQ(formatFixed(t, QStringLiteral("HH:mm"), kTokyo), QStringLiteral("23:22"));
        EXPECT_EQ(parseFixed(QStringLiteral("20261214-232215"), QStringLiteral("yyyyMMdd-HHmmss"), kTokyo)
                      ->toMSecsSinceEpoch(),
                  t.toMSecsSinceEpoch());
        EXPECT_EQ(parseFixed(QStringLiteral("20261214-092215"), QStringLiteral("yyyyMMdd-HHmmss"), kNewYork)
                      ->toMSecsSinceEpoch(),
                  t.toMSecsSinceEpoch());
        EXPECT_EQ(parseFixed(QStringLiteral("2026121"), QStringLiteral("yyyyMMdd-HHmmss"), kTokyo), std::nullopt);
        // Fields a pattern lacks take the values ICU's parser gives them.
        EXPECT_EQ(parseFixed(QStringLiteral("23:22"), QStringLiteral("HH:mm"), kTokyo)->toMSecsSinceEpoch(),
                  QDateTime(QDate(1970, 1, 1), QTime(23, 22), kTokyo).toMSecsSinceEpoch());
        EXPECT_EQ(parseFixed(QStringLiteral("20260230-101010"), QStringLiteral("yyyyMMdd-HHmmss"), kTokyo), std::nullopt);
        EXPECT_EQ(parseFixed(QStringLiteral("20261214-246000"), QStringLiteral("yyyyMMdd-HHmmss"), kTokyo), std::nullopt);
    }
}

} // namespace
} // namespace veskaro::dates
