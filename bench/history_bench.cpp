// SPDX-License-Identifier: MIT
// Loading and aggregating a history of 10,000 recordings, as the statistics
// window and the menu's usage teaser do on every refresh. Goal: < 300 ms.
// Opening the history window on it: first rows on screen in ≤ 300 ms with the
// main thread free while the folder is read; its search over 10,000 rows in
// ≤ 30 ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "app/history/history_model.h"
#include "app/history/history_repair_sweep.h"
#include "app/history/history_search.h"
#include "core/history/history_file_name.h"
#include "core/history/history_text.h"
#include "core/history/statistics_aggregation.h"
#include "core/history/statistics_loader.h"
#include "core/kit/clock.h"
#include "platform/testing/fake_audio_file_player.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_user_defaults.h"
#include "ui/history/history_window.h"

namespace {

using namespace veskaro;

// Times what a large history costs: loading and aggregating its statistics, scanning the newest
// groups, opening the window and searching the rows. The benchmarks that read files share one
// generated folder, which history() builds on its first call and keeps until the process ends,
// while the search benchmark makes its entries in memory. Input made before a timing loop stays
// out of the result, and the window benchmark reports its own time because closing the window must
// not count. main() has to create the QApplication before the benchmarks run, since one of them
// shows a real widget.
constexpr int kRecordings = 10'000;

// Builds the 44 bytes that precede the samples, at fixed offsets and in little-endian order. The
// RIFF size counts what follows its own first 8 bytes, hence 36 + dataBytes: two seconds of sound
// are 64,000 data bytes and give 64,036.
QByteArray wavHeader(quint32 dataBytes)
{
    QByteArray h(44, '\0');
    char* p = h.data();
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);      // PCM
    qToLittleEndian<quint16>(1, p + 22);      // mono
    qToLittleEndian<quint32>(16000, p + 24);  // 16 kHz
    // Bytes per second: 16,000 samples of 2 bytes in one channel. The block size and bit depth
    // below must agree with it.
    qToLittleEndian<quint32>(32000, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return h;
}

// A history folder of kRecordings dictations over about a year: each a WAV of
// a few seconds (sparse, so the folder stays small on disk) and a sidecar.
class GeneratedHistory {
public:
    GeneratedHistory()
    {
        const QDateTime start = QDateTime::currentDateTime().addDays(-365);
        const QStringList phrases = {
            QStringLiteral("今日は朝から気持ちよく晴れて、近くの公園まで散歩に出かけました。"),
            QStringLiteral("新しい企画の資料をまとめて、明日の会議で提案するつもりでいます。"),
            QStringLiteral("お世話になっております。先日の件について、改めてご連絡いたします。"),
            QStringLiteral("買い物リスト：牛乳、卵、パン、それからコーヒー豆を忘れずに。"),
        };
        for (int i = 0; i < kRecordings; ++i) {
            // Steps of 3,150 s put the last recording, i = 9,999, about 364.5 days after the
            // start, so all dates lie in the past and still span the year.
            const QDateTime at = start.addSecs(qint64(i) * 3150);
            const QString base = HistoryFileName::uniqueBase(m_dir.path(), at);
            const QString stem = m_dir.path() + QLatin1Char('/') + base;
            // Lengths cycle from 2 to 10 seconds at 32,000 bytes each: i = 10 gives 2 + 1 = 3
            // seconds, or 96,000 bytes.
            const quint32 dataBytes = 32000 * quint32(2 + i % 9);
            const int fd = ::open(QFile::encodeName(stem + QStringLiteral(".wav")).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // Only the header is written. ftruncate then extends the file to the length the header
            // announces, and the gap reads as zeros, which is silence in 16-bit PCM.
            const QByteArray header = wavHeader(dataBytes);
            (void)!::write(fd, header.constData(), size_t(header.size()));
            (void)!::ftruncate(fd, 44 + dataBytes);
            ::close(fd);

            // A new record for each recording, so that the tokens and model of the one before do
            // not carry over.
            HistoryText::Record r;
            r.raw = phrases[i % phrases.size()];
            r.engine = i % 3 == 0 ? QStringLiteral("apple") : QStringLiteral("elevenlabs");
            if (i % 3 != 0)
                r.cloudSent.insert(HistoryText::Parsed::scribeToken);
            r.cleared = r.raw;
            r.rules = r.raw;
            r.mode = i % 4 == 0 ? QStringLiteral("mail") : QStringLiteral("standard");
            // Every even recording went through the model. As mail needs i % 4 == 0, each mail
            // dictation has model output, while the standard ones come both with and without it.
            // Recording 4 carries both cloud tokens, recording 3 carries none.
            if (i % 2 == 0) {
                r.model = HistoryText::Record::Model::Claude;
                r.cloudSent.insert(HistoryText::Parsed::claudeToken);
                r.modelOutput = r.raw + QStringLiteral("\n\nよろしくお願いします。");
            }
            // Has to follow the model branch, because it reads the model and output set there.
            r.finalText = r.model == HistoryText::Record::Model::Claude ? r.modelOutput : r.raw;
            // Plain writes: the atomic writer's fsync per file would make the
            // set-up take minutes.
            QFile sidecar(stem + QStringLiteral(".txt"));
            if (sidecar.open(QIODevice::WriteOnly))
                sidecar.write(HistoryText::compose(r).toUtf8());
        }
    }
    QString path() const { return m_dir.path(); }

private:
    // Deletes the folder with all its recordings when the object is destroyed.
    QTemporaryDir m_dir;
};

const GeneratedHistory& history()
{
    static const GeneratedHistory h;
    return h;
}

// The zone and locale are fixed so that day boundaries do not depend on the machine's settings.
// createInstance takes ownership of the time zone passed to it, so only the calendar needs an
// owner here.
std::unique_ptr<icu::Calendar> userCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::Calendar>(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone("Asia/Tokyo"), icu::Locale("ja_JP"), status));
}

void BM_LoadAndAggregateStatistics(benchmark::State& state)
{
    const QString folder = history().path();
    const auto calendar = userCalendar();
    // Answers the loader's callback with a constant, which keeps the callback's own work out of
    // the measurement.
    const auto countNothing = [](const QString&) { return qint64(0); };
    for (auto _ : state) {
        const std::vector<HistoryStatsEntry> entries = HistoryStatsLoader::loadEntries(folder, countNothing);
        const HistoryStats stats = HistoryStats::aggregate(entries, 80, QDateTime::currentDateTime(), *calendar);
        benchmark::DoNotOptimize(stats.all.count);
        // A load that missed recordings would look faster than it is, so a wrong count turns the
        // result into an error.
        if (stats.all.count != kRecordings)
            state.SkipWithError("not every recording was counted");
    }
}
BENCHMARK(BM_LoadAndAggregateStatistics)->Unit(benchmark::kMillisecond);

void BM_AggregateOnly(benchmark::State& state)
{
    const auto calendar = userCalendar();
    // Loaded once ahead of the loop, so the difference to the benchmark above is the cost of
    // loading.
    const std::vector<HistoryStatsEntry> entries =
        HistoryStatsLoader::loadEntries(history().path(), [](const QString&) { return qint64(0); });
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryStats::aggregate(entries, 80, QDateTime::currentDateTime(), *calendar));
}
BENCHMARK(BM_AggregateOnly)->Unit(benchmark::kMillisecond);

void BM_NewestGroupsScan(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryModel::newestGroups(history().path()).size());
}
BENCHMARK(BM_NewestGroupsScan)->Unit(benchmark::kMillisecond);

// The window as the tray opens it, the first time in the process (so the
// repair sweep runs too): until its first rows are laid out, with the longest
// time the main thread did not get back to its event loop.
void BM_HistoryWindowFirstRows(benchmark::State& state)
{
    const QString folder = history().path();
    FakeUserDefaults defaults;
    FakePasteboard pasteboard;
    FakeAudioFilePlayer player;
    QTemporaryDir logDir;
    RealClock clock;
    // Kept across the iterations and not reset, so the counter shows the worst turn of all
    // openings.
    double longestStallMs = 0;
    for (auto _ : state) {
        HistoryRepairSweep sweep; // a fresh run each time: the sweep is part of the opening
        QElapsedTimer opened;
        // Started before the services are filled in, so constructing the window counts towards the
        // first rows.
        opened.start();
        HistoryModel::Services s;
        s.folder = folder;
        s.defaults = &defaults;
        s.clock = &clock;
        s.pasteboard = &pasteboard;
        s.player = &player;
        s.logPath = logDir.path() + QStringLiteral("/debug-keys.log");
        s.repairSweep = &sweep;
        HistoryWindow window(std::move(s), {});
        window.show();
        QElapsedTimer turn;
        while (window.findChildren<QWidget*>(QStringLiteral("historyRow")).isEmpty()) {
            turn.start();
            // The 5 ms limit is checked between events and cannot interrupt a handler. A turn that
            // takes 40 ms therefore means that something held the main thread that long.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestStallMs = std::max(longestStallMs, double(turn.nsecsElapsed()) / 1e6);
            if (opened.elapsed() > 10'000) {
                state.SkipWithError("no rows after 10 s");
                // Leaves only the waiting loop; the closing and draining below still run.
                break;
            }
        }
        // Taken in seconds, as manual timing expects, and before the close, so that tearing down
        // is not measured.
        state.SetIterationTime(double(opened.nsecsElapsed()) / 1e9);
        window.close();
        // Let the sweep started by this opening finish before the next one.
        QThreadPool::globalInstance()->waitForDone();
        // Delivers what the workers queued for the main thread while this round's window and sweep
        // still exist.
        QCoreApplication::processEvents();
    }
    state.counters["longest_main_thread_turn_ms"] = longestStallMs;
}
BENCHMARK(BM_HistoryWindowFirstRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchTenThousandRows(benchmark::State& state)
{
    QList<HistoryModel::Entry> entries;
    const QStringList texts = {
        QStringLiteral("今日は朝から気持ちよく晴れて、近くの公園まで散歩に出かけました。"),
        QStringLiteral("新しい企画の資料をまとめて、明日の会議で提案するつもりでいます。"),
        QStringLiteral("Meeting notes: 来週のリリース計画と QA の分担について。"),
        QStringLiteral("買い物リスト：牛乳、卵、パン、それからコーヒー豆を忘れずに。"),
    };
    for (int i = 0; i < kRecordings; ++i) {
        HistoryModel::Entry e;
        e.id = QString::number(i);
        // Every seventh entry keeps its default text. The others hold one to three copies of a
        // sentence: i = 5 takes the second sentence three times.
        if (i % 7 != 0)
            e.text = texts[i % texts.size()].repeated(1 + i % 3);
        entries.append(e);
    }
    // The first query occurs literally in the second sentence. The other differs from "Meeting" in
    // both width and case, so a plain comparison would not find it.
    const QString query = QString::fromUtf8(state.range(0) == 0 ? "会議" : "ｍｅｅｔｉｎｇ");
    for (auto _ : state)
        benchmark::DoNotOptimize(HistorySearch::filter(entries, query).size());
}
BENCHMARK(BM_SearchTenThousandRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this must come
    // first. A value already set wins, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // QApplication and Initialize have each removed the options they know; whatever is left is a
    // mistyped option and ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
