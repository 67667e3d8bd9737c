// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "core/dictionary/regex_guard.h"
#include "core/history/history_folder.h"
#include "core/history/history_text.h"
#include "core/history/statistics_aggregation.h"
#include "core/history/statistics_loader.h"
#include "history_fixtures.h"
#include "support/temp_dir.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

using Bucket = HistoryStats::Bucket;

// Covers the dictation statistics in two halves: the loader turns a folder of sidecars and
// recordings into entries, and aggregate turns entries into totals per period, breakdowns and a
// streak. The aggregation tests pass in the current time and an ICU calendar, because the
// calendar's locale and zone decide where days, weeks and months begin. The loader tests write
// real files with chosen modification times and pick out the resulting entries by character count.
// A last group checks recording lengths and word counts on their own.
std::unique_ptr<icu::Calendar> calendar(const char* locale, const char* zone = "Asia/Tokyo")
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> c(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone(zone), icu::Locale(locale), status));
    EXPECT_TRUE(U_SUCCESS(status));
    return c;
}

// Noon is the default hour because it lies far from both ends of the day, so tests that care about
// a boundary must name the hour.
QDateTime tokyo(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Asia/Tokyo"));
}

// Leaving out seconds means that no duration is known, which is different from a known duration of
// 0. Words are half the characters, rounded down, so a one-character entry has 0 words.
HistoryStatsEntry entry(QDateTime date, qint64 chars, std::optional<double> seconds = std::nullopt)
{
    HistoryStatsEntry e;
    e.date = date;
    e.chars = chars;
    e.words = chars / 2;
    e.speechSeconds = seconds;
    e.privacy = HistoryPrivacy::onDevice();
    e.mode = QStringLiteral("standard");
    e.engine = QStringLiteral("apple");
    return e;
}

// A fixed now instead of the system clock keeps the expected counts independent of the day the
// tests run.
class StatisticsAggregationTest : public ::testing::Test {
protected:
    // Wednesday 2025-06-04, Tokyo; Japanese weeks begin on Sunday.
    const QDateTime now = tokyo(2025, 6, 4, 15);
    std::unique_ptr<icu::Calendar> ja = calendar("ja_JP");
};

TEST_F(StatisticsAggregationTest, EmptyHistory)
{
    const HistoryStats s = HistoryStats::aggregate({}, 80, now, *ja);
    EXPECT_EQ(s, HistoryStats());
    // With nothing to divide by, the rate and the ratio have no value rather than 0 or NaN.
    EXPECT_EQ(s.charsPerMinute(), std::nullopt);
    EXPECT_EQ(s.onDeviceRatio(), std::nullopt);
}

TEST_F(StatisticsAggregationTest, SnippetsCountOnlyOutsideTheBuckets)
{
    HistoryStatsEntry a = entry(now, 40, 5);
    a.isSnippet = true;
    a.ruleHits = 2;
    a.privacy = HistoryPrivacy::cloud(false, true);
    HistoryStatsEntry b = entry(now.addDays(-1), 10);
    b.isSnippet = true;
    b.engine = HistoryStatsEntry::unknownEngine;
    // Both entries are snippets, one from today and one from yesterday. They stay out of the
    // buckets and the mode breakdown but still feed rule hits, privacy counts, engines and the
    // streak, which is why the streak is 2.
    const HistoryStats s = HistoryStats::aggregate({a, b}, 80, now, *ja);
    EXPECT_EQ(s.all, Bucket());
    EXPECT_EQ(s.today, Bucket());
    EXPECT_TRUE(s.modeBreakdown.empty());
    EXPECT_EQ(s.snippetInsertions, 2);
    EXPECT_EQ(s.ruleHits, 2);
    EXPECT_EQ(s.cloudCount, 1);
    EXPECT_EQ(s.onDeviceCount, 1);
    EXPECT_EQ(s.engineBreakdown, (std::map<QString, qint64>{{QStringLiteral("apple"), 1}, {QStringLiteral("(unknown)"), 1}}));
    EXPECT_EQ(s.streakDays, 2);
    // Entry a lasts 5 seconds, yet its 40 characters must not enter the speaking rate, since a
    // snippet's text was not spoken in full.
    EXPECT_EQ(s.measuredChars, 0);
    EXPECT_EQ(s.onDeviceRatio(), 0.5);
}

TEST_F(StatisticsAggregationTest, SpeakingAndSavedTime)
{
    struct Row {
        const char* name;
        std::vector<HistoryStatsEntry> entries;
        // Typing speed in characters per minute. Values below 1 and NaN act as 1, so one character
        // then takes 60 seconds to type.
        double typing;
        double actual;
        double saved;
    };
    // Saved time is typing time minus speaking time. First row: 60 characters at 80 a minute take
    // 45 s to type and 60 / 6 = 10 s to speak, which saves 35 s. Second row: 300 characters in 60
    // s give 5 a second, so the unmeasured 50 characters count as 10 s. A negative difference
    // counts as 0.
    const Row rows[] = {
        {"default rate of 6 characters a second", {entry(now, 60)}, 80, 10, 35},
        {"measured rate for an entry without a duration", {entry(now, 300, 60), entry(now, 50)}, 80, 60 + 10,
         (300.0 / 80 * 60 - 60) + (50.0 / 80 * 60 - 10)},
        {"zero seconds: out of the rate, all typing time saved", {entry(now, 60, 0)}, 60, 0, 60},
        {"slower than typing saves nothing", {entry(now, 10, 100)}, 60, 100, 0},
        {"typing speed 0 is 1 per minute", {entry(now, 1, 0)}, 0, 0, 60},
        {"typing speed below 1 is 1 per minute", {entry(now, 1, 0)}, 0.25, 0, 60},
        {"typing speed NaN is 1 per minute", {entry(now, 1, 0)}, std::numeric_limits<double>::quiet_NaN(), 0, 60},
        {"placeholder without text or recording", {entry(now, 0)}, 80, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HistoryStats s = HistoryStats::aggregate(row.entries, row.typing, now, *ja);
        EXPECT_DOUBLE_EQ(s.all.actualSeconds, row.actual);
        EXPECT_DOUBLE_EQ(s.all.timeSavedSeconds, row.saved);
        // The entries are all dated now, so the bucket for today must match the total in every
        // field.
        EXPECT_EQ(s.today, s.all);
        EXPECT_EQ(s.all.count, qint64(row.entries.size()));
    }
    const HistoryStats measured = HistoryStats::aggregate({entry(now, 300, 60), entry(now, 50)}, 80, now, *ja);
    // The 50 characters without a duration are left out of the measured rate: 300 characters in 60
    // s make 300 a minute.
    EXPECT_EQ(measured.measuredChars, 300);
    EXPECT_DOUBLE_EQ(*measured.charsPerMinute(), 300);
}

TEST_F(StatisticsAggregationTest, PeriodsFollowTheCalendar)
{
    // Midnight at the end of today is also its closing bound. The different mode makes this entry
    // visible in the breakdown.
    HistoryStatsEntry tomorrowStart = entry(tokyo(2025, 6, 5, 0), 1, 0);
    tomorrowStart.mode = QStringLiteral("mail");
    const std::vector<HistoryStatsEntry> entries = {
        entry(tokyo(2025, 6, 4, 0), 1, 0),   // start of today
        tomorrowStart,                        // both ends of a period count
        entry(tokyo(2025, 6, 2, 9), 1, 0),   // Monday this week
        entry(tokyo(2025, 6, 1, 9), 1, 0),   // Sunday
        entry(tokyo(2025, 5, 31, 23), 1, 0), // Saturday: last week, last month
        entry(tokyo(2025, 5, 10, 9), 1, 0),
    };
    const HistoryStats s = HistoryStats::aggregate(entries, 80, now, *ja);
    EXPECT_EQ(s.today.count, 2);
    // The week runs from Sunday 1 June, so it holds the entries of 1, 2, 4 and 5 June. The month
    // begins on the same day and gives the same count.
    EXPECT_EQ(s.week.count, 4);
    EXPECT_EQ(s.month.count, 4);
    EXPECT_EQ(s.all.count, 6);
    EXPECT_EQ(s.modeBreakdown, (std::map<QString, qint64>{{QStringLiteral("mail"), 1}, {QStringLiteral("standard"), 5}}));

    // Where weeks begin on Monday, Sunday the 1st belongs to the week before.
    const HistoryStats monday = HistoryStats::aggregate(entries, 80, now, *calendar("fr_FR"));
    EXPECT_EQ(monday.week.count, 3);

    // A week that reaches back into last month counts there, the month does not.
    const QDateTime firstOfJuly = tokyo(2025, 7, 1, 10); // Tuesday
    // 30 June is the Monday before this Tuesday: same week, previous month.
    const HistoryStats july = HistoryStats::aggregate({entry(tokyo(2025, 6, 30, 9), 1, 0)}, 80, firstOfJuly, *ja);
    EXPECT_EQ(july.week.count, 1);
    EXPECT_EQ(july.month.count, 0);
}

TEST_F(StatisticsAggregationTest, DaysAreTheCalendarsOwn)
{
    // 16:00 UTC on 3 June is already 4 June in Tokyo.
    const QDateTime late = QDateTime(QDate(2025, 6, 3), QTime(16, 0), veskaro::dates::kUtc);
    EXPECT_EQ(HistoryStats::aggregate({entry(late, 1, 0)}, 80, now, *ja).today.count, 1);
    // For a UTC calendar the same instant still falls on 3 June while now is 4 June, so nothing
    // counts for today.
    EXPECT_EQ(HistoryStats::aggregate({entry(late, 1, 0)}, 80, now.toUTC(), *calendar("ja_JP", "UTC")).today.count, 0);
}

TEST_F(StatisticsAggregationTest, Streak)
{
    // streak looks days up by the exact millisecond at which they begin, so the test days come
    // from the same startOfDay that aggregation relies on.
    auto day = [&](int daysAgo) { return HistoryStats::startOfDay(now.addDays(-daysAgo).toMSecsSinceEpoch(), *ja); };
    const qint64 today = day(0);
    struct Row {
        const char* name;
        std::set<qint64> days;
        qint64 expected;
    };
    // A day without dictation so far does not break the streak, which then counts back from
    // yesterday. One more missing day ends it: with only day(2) the result is 0.
    const Row rows[] = {
        {"today, yesterday and the day before", {day(0), day(1), day(2)}, 3},
        {"nothing yet today", {day(1), day(2)}, 2},
        {"only the day before yesterday", {day(2)}, 0},
        {"a gap ends it", {day(0), day(1), day(3), day(4)}, 2},
        {"none", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HistoryStats::streak(row.days, today, *ja), row.expected);
    }
}

TEST_F(StatisticsAggregationTest, StreakCrossesADaylightSavingChangeAtMidnight)
{
    // In Santiago the clocks went from 00:00 to 01:00 on 8 September 2024:
    // that day begins at 01:00.
    auto santiago = calendar("es_CL", "America/Santiago");
    const QTimeZone zone("America/Santiago");
    // Noon exists on each of these dates, whereas 00:00 on the 8th was skipped by the clock
    // change.
    auto start = [&](int d) {
        return HistoryStats::startOfDay(QDateTime(QDate(2024, 9, d), QTime(12, 0), zone).toMSecsSinceEpoch(), *santiago);
    };
    // The 8th lasts 23 hours. Going back a fixed 24 hours from the start of the 9th would land at
    // 23:00 on the 7th, match no stored day and stop the count at 1.
    EXPECT_EQ(HistoryStats::streak({start(7), start(8), start(9)}, start(9), *santiago), 3);
}

TEST_F(StatisticsAggregationTest, ADayBeginsAtTheFirstOfTwoMidnights)
{
    // In Havana the clocks went back from 01:00 to 00:00 on 2 November 2025:
    // the day began at the first midnight (04:00 UTC), not the second.
    auto havana = calendar("es_CU", "America/Havana");
    const QDateTime firstMidnight(QDate(2025, 11, 2), QTime(4, 0), veskaro::dates::kUtc);
    // After the change Havana is five hours behind UTC, so 17:00 UTC is local noon; the first
    // midnight still had four hours.
    const QDateTime noon(QDate(2025, 11, 2), QTime(17, 0), veskaro::dates::kUtc);
    EXPECT_EQ(HistoryStats::startOfDay(noon.toMSecsSinceEpoch(), *havana), firstMidnight.toMSecsSinceEpoch());
    // This entry is from 04:30 UTC, between the two midnights. If the day began at the second one,
    // at 05:00 UTC, the entry would count for yesterday.
    const HistoryStats s = HistoryStats::aggregate({entry(firstMidnight.addSecs(30 * 60), 1, 0)}, 80, noon, *havana);
    EXPECT_EQ(s.today.count, 1);
    EXPECT_EQ(s.streakDays, 1);
}

class StatisticsLoaderTest : public testing::TempDirTest {
protected:
    // The time is set after writing, because writing the file would move its modification time to
    // the present.
    void writeAt(const QString& name, const QByteArray& bytes, const QDateTime& when)
    {
        writeFile(name, bytes);
        testing::setModified(path(name), when);
    }
    // Returns the first match, so the test files need distinct character counts. The pointer goes
    // into the vector and is null when nothing matches; callers check it before use.
    const HistoryStatsEntry* find(const std::vector<HistoryStatsEntry>& entries, qint64 chars)
    {
        for (const auto& e : entries)
            if (e.chars == chars)
                return &e;
        return nullptr;
    }
};

TEST_F(StatisticsLoaderTest, OneEntryPerCountedSidecar)
{
    // A modification time far from the dates in the file names shows which of the two an entry's
    // date was taken from.
    const QDateTime later(QDate(2025, 4, 1), QTime(8, 0), veskaro::dates::kUtc);
    // One second of 16 kHz 16-bit mono.
    writeAt(QStringLiteral("20250203-090507.wav"), testing::wavBytes(32000, 32000, 0, 2), later);
    // The final text is three Japanese characters, a space and an x: 5 characters. The raw text
    // has three x and the final text one, so the rule hits tell which text was counted.
    writeAt(QStringLiteral("20250203-090507.txt"),
            "raw: x x x\nengine: apple\nmode: mail\nfinal: \xe4\xbb\x8a\xe6\x97\xa5\xe3\x81\xaf x\n", later);
    // The extension matches in capitals too. There is no text, but the record of a cloud transfer
    // is enough to make this an entry with 0 characters.
    writeAt(QStringLiteral("20250204-100000.TXT"), "raw: \nengine: elevenlabs\ncloudsent: scribe\nfinal: \n", later);
    // One minute older than misc.wav, so the expected date can come only from the recording, even
    // though that file is no readable WAV.
    writeAt(QStringLiteral("misc.txt"), "final: abcdefg\n", later.addSecs(-60));
    writeAt(QStringLiteral("misc.wav"), "not a wav", later);
    writeAt(QStringLiteral("20250205-100000.txt"), "snippet: s\nengine: apple\nfinal: abcd\n", later);
    writeAt(QStringLiteral("20250206-100000.txt"), "engine: apple\nfinal: \n", later);   // nothing, nowhere
    writeAt(QStringLiteral("20250207-100000.txt"), "final: \xff\xfe\n", later);          // not UTF-8
    writeAt(QStringLiteral("20250208-100000.wav"), testing::wavBytes(100, 100), later); // no sidecar
    writeAt(QStringLiteral(".20250209-100000.txt"), "final: hidden\n", later);
    writeAt(QStringLiteral("20250210-100000.md"), "final: other\n", later);
    // Two recordings of one base differing in case: whichever is kept, the
    // newer one's time counts.
    writeAt(QStringLiteral("p.txt"), "final: abcdefgh\n", later.addSecs(-120));
    writeAt(QStringLiteral("p.wav"), "x", later);
    writeAt(QStringLiteral("p.WAV"), "x", later.addSecs(-60));
    // The q pair reverses which spelling is newer, so a loader that always trusted one spelling
    // would fail on p or on q.
    writeAt(QStringLiteral("q.txt"), "final: abcdefghi\n", later.addSecs(-120));
    writeAt(QStringLiteral("q.wav"), "x", later.addSecs(-60));
    writeAt(QStringLiteral("q.WAV"), "x", later);

    const auto countX = [](const QString& text) { return qint64(text.count(QLatin1Char('x'))); };
    const std::vector<HistoryStatsEntry> entries = HistoryStatsLoader::loadEntries(root(), countX);
    // The six are the sidecars of 3, 4 and 5 February plus misc, p and q. The blank, undecodable,
    // hidden and .md files and the recording without a sidecar give no entry.
    ASSERT_EQ(entries.size(), 6u);

    const HistoryStatsEntry* dictated = find(entries, 5);
    ASSERT_TRUE(dictated);
    EXPECT_EQ(dictated->date, QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7))); // from the name, not the file
    // 32000 bytes at 16000 samples a second and 2 bytes a sample make one second.
    EXPECT_EQ(dictated->speechSeconds, 1.0);
    EXPECT_EQ(dictated->ruleHits, 3); // counted in the raw text
    EXPECT_EQ(dictated->mode, QStringLiteral("mail"));
    EXPECT_EQ(dictated->engine, QStringLiteral("apple"));
    EXPECT_EQ(dictated->privacy, HistoryPrivacy::onDevice());
    // Only a lower bound, because how the Japanese part is divided into words depends on the
    // segmentation data.
    EXPECT_GE(dictated->words, 2);

    const HistoryStatsEntry* placeholder = find(entries, 0);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->words, 0);
    EXPECT_EQ(placeholder->speechSeconds, std::nullopt);
    EXPECT_EQ(placeholder->privacy, HistoryPrivacy::cloud(true, false));
    EXPECT_EQ(placeholder->date, QDateTime(QDate(2025, 2, 4), QTime(10, 0)));

    const HistoryStatsEntry* misc = find(entries, 7);
    ASSERT_TRUE(misc);
    EXPECT_EQ(misc->date, later); // not a history name: the later of its files
    EXPECT_EQ(misc->speechSeconds, std::nullopt);
    // Without an engine line the entry gets this fixed name, and without a mode line it counts as
    // "standard".
    EXPECT_EQ(misc->engine, QStringLiteral("(unknown)"));
    EXPECT_EQ(misc->mode, QStringLiteral("standard"));
    EXPECT_EQ(misc->ruleHits, 0);

    const HistoryStatsEntry* snippet = find(entries, 4);
    ASSERT_TRUE(snippet);
    // A snippet is loaded like other entries and merely flagged; aggregate then keeps it out of
    // the buckets.
    EXPECT_TRUE(snippet->isSnippet);

    for (qint64 chars : {8, 9}) {
        const HistoryStatsEntry* twoRecordings = find(entries, chars);
        ASSERT_TRUE(twoRecordings);
        EXPECT_EQ(twoRecordings->date, later) << chars;
    }
}

TEST_F(StatisticsLoaderTest, ReadsTheHistoryFolderWithTheDictionarysRules)
{
    // This overload takes no folder and reads HistoryFolder::path(), so the folder has to exist
    // and the sidecar has to be written there rather than under root().
    ASSERT_TRUE(QDir().mkpath(HistoryFolder::path()));
    const QString sidecar = HistoryFolder::filePath(HistoryFolder::path(), QStringLiteral("20250203-090507.txt"));
    ASSERT_TRUE(HistoryText::write(sidecar, QStringLiteral("raw: ab ab\nengine: apple\nfinal: AB AB\n")).hasValue());
    VirtualClock clock;
    RegexGuard guard{clock};
    UserDictionary::Rule rule;
    rule.pattern = QStringLiteral("ab");
    rule.replacement = QStringLiteral("AB");
    const std::vector<HistoryStatsEntry> entries = HistoryStatsLoader::loadEntries(QList<UserDictionary::Rule>{rule}, guard);
    // Removed before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the file in the history folder.
    QFile::remove(sidecar);
    ASSERT_EQ(entries.size(), 1u);
    // The raw text "ab ab" matches the rule twice, hence two hits from one entry.
    EXPECT_EQ(entries[0].ruleHits, 2);
}

TEST_F(StatisticsLoaderTest, MissingFolderGivesNothing)
{
    EXPECT_TRUE(HistoryStatsLoader::loadEntries(path(QStringLiteral("absent")), {}).empty());
}

TEST_F(StatisticsLoaderTest, RecordingLengthCountsOnlyAudioThatIsThere)
{
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<double> expected;
    };
    // Length is the audio bytes divided by sample rate times frame size, with the smaller of
    // declared and present bytes: 16000 / (16000 * 2) = 0.5 s in the third row. A declared length
    // of 0 is a known 0 seconds, whereas a zero sample rate or a file that is no WAV gives no
    // value.
    const Row rows[] = {
        {"declared and present", testing::wavBytes(64000, 64000, 0, 2), 2.0},
        {"cut short: declares nothing", testing::wavBytes(64000, 0, 0, 2), 0.0},
        {"declares more than is there", testing::wavBytes(16000, 0xFFFFFFFF, 0, 2), 0.5},
        {"stereo frames", testing::wavBytes(64000, 64000, 0, 4), 1.0},
        {"zero sample rate", testing::wavBytes(100, 100, 0, 2, 0), std::nullopt},
        {"not a WAV", QByteArray(100, 'x'), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(QStringLiteral("r.wav"), row.bytes);
        EXPECT_EQ(HistoryStatsLoader::recordingSeconds(path(QStringLiteral("r.wav"))), row.expected);
    }
    EXPECT_EQ(HistoryStatsLoader::recordingSeconds(path(QStringLiteral("missing.wav"))), std::nullopt);
}

TEST(StatisticsWordCountTest, CountsWordsNotSpacesOrPunctuation)
{
    EXPECT_EQ(HistoryStatsLoader::wordCount(QString()), 0);
    // Punctuation and spaces, the ideographic one included, form segments of their own but are not
    // words.
    EXPECT_EQ(HistoryStatsLoader::wordCount(QStringLiteral("。、！ \u3000")), 0);
    EXPECT_EQ(HistoryStatsLoader::wordCount(QStringLiteral("hello, world  again")), 3);
    // Japanese has no spaces between words, so this count rests on language-aware segmentation and
    // not on splitting at blanks.
    EXPECT_EQ(HistoryStatsLoader::wordCount(QStringLiteral("今日は天気です。")), 4); // 今日 は 天気 です
}

} // namespace
} // namespace veskaro
