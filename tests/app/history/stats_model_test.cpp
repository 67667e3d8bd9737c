// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <deque>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "app/history/stats_model.h"
#include "app/history/stats_text.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/shell/app_data_directory.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro {
namespace {

using namespace StatsText;

// A fixed noon in UTC: the default date of dictation(), one minute earlier, falls on the same day,
// so no test depends on the real date.
const QDateTime kNow(QDate(2025, 6, 18), QTime(12, 0), veskaro::dates::kUtc);

// Gives the caller a new calendar at each call. GMT keeps day boundaries the same on machines in
// different time zones. The GregorianCalendar constructor adopts the zone pointer and deletes it
// later, while getGMT() returns an object ICU owns, hence the clone.
std::unique_ptr<icu::Calendar> utcCalendar()
{
    // Must start as U_ZERO_ERROR: ICU calls return early when the status passed in already holds a
    // failure.
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), icu::Locale("ja_JP"), status);
    return calendar;
}

// Derives the other figures from chars: 600 gives 300 words and 100 seconds of speech. Words use
// integer division, so 5 chars give 2 words.
HistoryStatsEntry dictation(qint64 chars, HistoryPrivacy privacy, QString engine = QStringLiteral("apple"),
                            QString mode = QStringLiteral("standard"), QDateTime date = kNow.addSecs(-60))
{
    HistoryStatsEntry e;
    e.date = date;
    e.chars = chars;
    e.words = chars / 2;
    e.speechSeconds = double(chars) / 6.0;
    e.privacy = privacy;
    e.engine = std::move(engine);
    e.mode = std::move(mode);
    return e;
}

// ---- Texts ---------------------------------------------------------------------

TEST(StatsTextTest, TimeSavedRoundsToWholeMinutesAndHours)
{
    // Seconds are rounded to whole minutes first, halves up, and only then split into hours. 3569
    // s is 59.48 minutes and reads 59分, while 3570 s is 59.5, becomes 60 and reads 1時間0分.
    // Splitting before rounding could show 60分 instead. 7500 s is 125 minutes, so 2時間5分.
    struct Row {
        double seconds;
        QString expected;
    } rows[] = {
        {0, QStringLiteral("約 0分 の時短")},       {29, QStringLiteral("約 0分 の時短")},
        {30, QStringLiteral("約 1分 の時短")},      {59.4, QStringLiteral("約 1分 の時短")},
        {89, QStringLiteral("約 1分 の時短")},      {90, QStringLiteral("約 2分 の時短")},
        {3569, QStringLiteral("約 59分 の時短")},   {3570, QStringLiteral("約 1時間0分 の時短")},
        {7500, QStringLiteral("約 2時間5分 の時短")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        HistoryStats::Bucket b;
        b.timeSavedSeconds = row.seconds;
        EXPECT_EQ(headline(b), row.expected);
    }
}

// The division has to use the unrounded speed: 1234 / 85 is 14.5 and would read 15 minutes,
// whereas 1234 / 85.7 is 14.4 and reads 14.
TEST(StatsTextTest, HeadlineSentenceUsesTheExactSpeedButShowsItTruncated)
{
    // The expected texts group thousands as in 1,234, so the locale is fixed here instead of being
    // taken from the machine. The default is process-wide and stays set for tests that run later
    // in the same program.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    HistoryStats::Bucket b;
    b.count = 3;
    b.chars = 1234;
    b.actualSeconds = 300;
    // 1234 / 80 is 15.4 minutes of typing, shown as 15; 300 s of dictation is 5 minutes.
    EXPECT_EQ(headlineSentence(Period::Month, b, 80),
              QStringLiteral("今月 1,234字を音声入力。タイピング相当 約15分の作業を、話して約5分で完了（推定・タイピング80文字/分と仮定）"));
    // 1234 / 85.7 = 14.4 minutes; the speed reads 85.
    EXPECT_EQ(headlineSentence(Period::Today, b, 85.7),
              QStringLiteral("今日 1,234字を音声入力。タイピング相当 約14分の作業を、話して約5分で完了（推定・タイピング85文字/分と仮定）"));
    // Both times in whole minutes, never seconds or hours.
    b.chars = 30;
    // 30 / 80 is 0.375 minutes and 29 s is 0.48, so both figures round down to 0.
    b.actualSeconds = 29;
    EXPECT_EQ(headlineSentence(Period::Today, b, 80),
              QStringLiteral("今日 30字を音声入力。タイピング相当 約0分の作業を、話して約0分で完了（推定・タイピング80文字/分と仮定）"));
    // 20000 / 80 is 250 minutes and 3600 s is 60. Unlike headline(), the sentence never turns them
    // into hours.
    b.chars = 20000;
    b.actualSeconds = 3600;
    EXPECT_EQ(headlineSentence(Period::All, b, 80),
              QStringLiteral("累計 20,000字を音声入力。タイピング相当 約250分の作業を、話して約60分で完了（推定・タイピング80文字/分と仮定）"));
    EXPECT_EQ(typingSpeedLabel(85.7), QStringLiteral("タイピング速度: 85 文字/分"));
    EXPECT_EQ(emptyHeadline(Period::Today), QStringLiteral("今日の記録はまだありません"));
}

TEST(StatsTextTest, PrivacyShareAndCountsLine)
{
    // 2 of 3 is 66.7 percent, rounded to 67.
    HistoryStats twoAndOne;
    twoAndOne.onDeviceCount = 2;
    twoAndOne.cloudCount = 1;
    EXPECT_EQ(privacyShareText(twoAndOne), QStringLiteral("入力の 67% はオンデバイス完結（外部送信なし）"));
    EXPECT_EQ(countsLine(twoAndOne), QStringLiteral("🔒 オンデバイス 2 回\u3000／\u3000☁️ クラウド送信 1 回"));

    // Dictations without a privacy record count in the total: 1 of 2 gives 50 percent. Leaving
    // them out would claim 100 percent on-device.
    HistoryStats withUnknown;
    withUnknown.onDeviceCount = 1;
    withUnknown.unknownCount = 1;
    EXPECT_EQ(privacyShareText(withUnknown), QStringLiteral("入力の 50% はオンデバイス完結（外部送信なし）"));
    EXPECT_TRUE(countsLine(withUnknown).endsWith(QStringLiteral("\u3000／\u3000？ 記録なし 1 回")));

    // Without any dictation there is no share to state, so the text is absent instead of reading
    // 0%, and the speed shows a dash.
    EXPECT_EQ(privacyShareText(HistoryStats{}), std::nullopt);
    EXPECT_EQ(speedText(HistoryStats{}), QStringLiteral("\u2014"));
}

TEST(StatsTextTest, BreakdownsAreLabelledSortedAndSharedOfTheWhole)
{
    // The counts add up to 8, unknown engines included, so 4 gives a share of 0.5 and 2 gives
    // 0.25. Items come out by falling count, and a key without a label of its own, such as
    // "whisper", is shown as it is.
    HistoryStats stats;
    stats.engineBreakdown = {{QStringLiteral("apple"), 1}, {QStringLiteral("elevenlabs"), 4},
                             {HistoryStatsEntry::unknownEngine, 1}, {QStringLiteral("whisper"), 2}};
    stats.modeBreakdown = {{QStringLiteral("mail"), 1}, {QStringLiteral("custom:AAA"), 3}};
    const auto engines = engineItems(stats);
    // ASSERT, not EXPECT, because the lines below index into the list and must not run when it is
    // shorter.
    ASSERT_EQ(engines.size(), 4);
    EXPECT_EQ(engines[0], (BreakdownItem{QStringLiteral("Scribe（クラウド）"), 4, 0.5}));
    EXPECT_EQ(engines[1], (BreakdownItem{QStringLiteral("whisper"), 2, 0.25}));
    // Equal counts keep the key order: "(unknown)" sorts before "apple".
    EXPECT_EQ(engines[2].label, QStringLiteral("記録なし"));
    EXPECT_EQ(engines[3].label, QStringLiteral("端末内（オンデバイス）"));

    // The lookup receives the id without its "custom:" prefix: the key "custom:AAA" asks for
    // "AAA". A nullopt answer means that the mode no longer exists.
    const CustomModeName names = [](const QString& id) -> std::optional<QString> {
        return id == QLatin1String("AAA") ? std::optional(QStringLiteral("議事録風")) : std::nullopt;
    };
    const auto modes = modeItems(stats, names);
    ASSERT_EQ(modes.size(), 2);
    EXPECT_EQ(modes[0], (BreakdownItem{QStringLiteral("議事録風"), 3, 0.75}));
    EXPECT_EQ(modes[1], (BreakdownItem{QStringLiteral("メール"), 1, 0.25}));

    // Only keys with the "custom:" prefix can read as deleted; another unfamiliar key is shown
    // unchanged.
    EXPECT_EQ(modeLabel(QStringLiteral("custom:gone"), names), QStringLiteral("（削除されたモード）"));
    EXPECT_EQ(modeLabel(QStringLiteral("whatever"), names), QStringLiteral("whatever"));
}

// ---- Model ---------------------------------------------------------------------

class StatsModelTest : public ::testing::Test {
protected:
    // The services point into the fixture, so a model must not outlive it; the tests hold theirs
    // in a local variable, which is destroyed first.
    std::unique_ptr<StatsModel> makeModel()
    {
        StatsModel::Services s;
        s.defaults = &defaults;
        s.clock = &clock;
        s.calendar = &utcCalendar;
        // Runs when a queued job runs, not when load() is called, so a test sets folder just
        // before runJob() to decide what that scan sees.
        s.loadEntries = [this] {
            ++scans;
            return folder;
        };
        // Jobs are only queued here, which lets a test choose the order in which overlapping scans
        // finish.
        s.runInBackground = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        return std::make_unique<StatsModel>(std::move(s));
    }
    // The index counts the jobs still waiting. After two loads, runJob(0) twice finishes them in
    // order, while runJob(1) followed by runJob(0) finishes the newer one first. The job leaves
    // the queue before it runs, and processEvents() then delivers the result it posted to the
    // model.
    void runJob(size_t index)
    {
        auto job = std::move(jobs.at(index));
        jobs.erase(jobs.begin() + qsizetype(index));
        job();
        QCoreApplication::processEvents();
    }

    FakeUserDefaults defaults;
    VirtualClock clock{kNow};
    std::vector<HistoryStatsEntry> folder;
    std::deque<std::function<void()>> jobs;
    // Counts the folder reads, to prove that a change of speed does not cause another one.
    int scans = 0;
};

TEST_F(StatsModelTest, ReadsTheTypingSpeedSettingWithItsDefault)
{
    // Absent, zero and negative values all fall back to 80. Other values are taken as stored:
    // 512.5 stays, although applyTypingCPM() would never write more than 400.
    struct Row {
        const char* name;
        std::optional<UserDefaults::Value> stored;
        double expected;
    } rows[] = {
        {"absent", std::nullopt, 80},
        {"zero", UserDefaults::Value(0.0), 80},
        {"negative", UserDefaults::Value(-5.0), 80},
        {"kept unclamped", UserDefaults::Value(512.5), 512.5},
        {"integer", UserDefaults::Value(qint64(120)), 120},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's value, or the "absent" row's meaning would depend on its place
        // in the table.
        defaults.remove(StatsModel::typingSpeedKey);
        if (row.stored)
            defaults.setValue(StatsModel::typingSpeedKey, *row.stored);
        EXPECT_EQ(makeModel()->typingCPM(), row.expected);
    }
}

TEST_F(StatsModelTest, AnOlderScanFinishingLastDoesNotReplaceTheNewerOne)
{
    auto model = makeModel();
    // Two loads overlap; the older one finishes first: it is not applied and
    // the window keeps showing that a scan runs.
    model->load();
    model->load();
    folder = {dictation(10, HistoryPrivacy::onDevice())};
    runJob(0);
    EXPECT_FALSE(model->stats());
    EXPECT_TRUE(model->loading());
    // This scan sees two entries and the overtaken one saw one, so a count of 2 shows whose result
    // was applied.
    folder = {dictation(10, HistoryPrivacy::onDevice()), dictation(20, HistoryPrivacy::cloud(true, false))};
    runJob(0);
    ASSERT_TRUE(model->stats());
    EXPECT_EQ(model->stats()->all.count, 2);
    EXPECT_FALSE(model->loading());

    // The newer scan finishes first; the older one, which read the folder
    // before a dictation was added, finishes after it and must not win.
    model->load();
    model->load();
    // Job 1 belongs to the later load() and sees three entries.
    folder = {dictation(5, HistoryPrivacy::unknown()), dictation(6, HistoryPrivacy::unknown()),
              dictation(7, HistoryPrivacy::unknown())};
    runJob(1);
    EXPECT_EQ(model->stats()->all.count, 3);
    // The older scan now returns a single entry; if its result were applied, the count would fall
    // from 3 to 1.
    folder = {dictation(5, HistoryPrivacy::unknown())};
    runJob(0);
    EXPECT_EQ(model->stats()->all.count, 3);
    EXPECT_FALSE(model->loading());
}

TEST_F(StatsModelTest, KeepsTheOldNumbersUntilTheNewScanArrivesAndDropsAScanOfAClosedWindow)
{
    auto model = makeModel();
    folder = {dictation(12, HistoryPrivacy::onDevice())};
    model->load();
    EXPECT_TRUE(model->loading());
    EXPECT_FALSE(model->stats());
    runJob(0);
    ASSERT_TRUE(model->stats());

    // The folder is already empty, but the queued scan has not run, so the count stays at 1 while
    // loading() is true.
    folder.clear();
    model->load();
    EXPECT_TRUE(model->loading());
    EXPECT_EQ(model->stats()->all.count, 1);

    model.reset(); // the window closes during the scan
    runJob(0);     // nothing to deliver to, nothing crashes
}

TEST_F(StatsModelTest, TypingSpeedIsStoredClampedAndReaggregatedWithoutRescanning)
{
    auto model = makeModel();
    folder = {dictation(600, HistoryPrivacy::onDevice())};
    model->load();
    runJob(0);
    // Nothing is stored yet, so this figure rests on the default speed of 80.
    const double savedAt80 = model->stats()->all.timeSavedSeconds;

    // The limits are 20 and 400, both allowed themselves. Values between them are kept with their
    // fraction, as 123.6 shows.
    struct Row {
        double set;
        double stored;
    } rows[] = {{12.4, 20}, {512, 400}, {123.6, 123.6}, {20, 20}, {400, 400}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.set);
        // Setting and applying are separate calls; the stored value and the model's own are
        // compared only after both.
        model->setTypingCPM(row.set);
        model->applyTypingCPM();
        EXPECT_EQ(defaults.doubleValue(StatsModel::typingSpeedKey), row.stored);
        EXPECT_EQ(model->typingCPM(), row.stored);
    }
    // Typing 600 characters takes 450 s at 80 a minute but 900 s at 40, while the dictation time
    // stays the same, so the saving must grow.
    model->setTypingCPM(40);
    model->applyTypingCPM();
    EXPECT_GT(model->stats()->all.timeSavedSeconds, savedAt80); // slower typing: more saved
    // Six speeds were applied after one scan, so the new figures came from the entries the model
    // had kept.
    EXPECT_EQ(scans, 1);
}

TEST(StatsStandardLoadTest, ReadsTheDictionaryAndHistoryWithoutCreatingAnything)
{
    // The load works on the app data directory itself, so the test deletes that directory with all
    // its contents, here and again at the end.
    const QString data = AppDataDirectory::path();
    QDir(data).removeRecursively();
    VirtualClock clock;
    RegexGuard guard{clock};
    const std::vector<HistoryStatsEntry> entries = StatsModel::loadStandardEntries(guard);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(QFileInfo::exists(data)); // no folder, no sample dictionary

    // With a dictionary and a history, its rules are counted.
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/history")));
    QFile dict(data + QStringLiteral("/dictionary.json"));
    ASSERT_TRUE(dict.open(QIODevice::WriteOnly));
    dict.write(R"({"rules":[{"pattern":"てすと","replacement":"テスト"}]})");
    dict.close();
    QFile sidecar(data + QStringLiteral("/history/20250203-090000.txt"));
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write("raw: てすと\nengine: apple\nfinal: テストです\n");
    // Closing flushes QFile's buffer; the load that follows opens the file by itself and could
    // otherwise read it incomplete.
    sidecar.close();
    const std::vector<HistoryStatsEntry> loaded = StatsModel::loadStandardEntries(guard);
    ASSERT_EQ(loaded.size(), 1u);
    // The length is that of the final text, テストです, with 5 characters; the raw text has only 3.
    EXPECT_EQ(loaded[0].chars, 5);
    EXPECT_EQ(loaded[0].ruleHits, 1); // counted in the raw text with the stored rule
    QDir(data).removeRecursively();
}

} // namespace
} // namespace veskaro
