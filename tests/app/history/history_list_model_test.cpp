// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <deque>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/controller/fake_dictation_engines.h"
#include "app/history/history_model.h"
#include "app/history/history_recognition.h"
#include "app/history/history_repair_sweep.h"
#include "core/history/active_recording.h"
#include "core/history/failure_note.h"
#include "core/history/recordings_in_use.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "platform/testing/fake_audio_file_player.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_user_defaults.h"
#include "platform/testing/fake_workspace.h"
#include "support/temp_dir.h"
#include "unit/history/history_fixtures.h"

namespace veskaro {
namespace {

using testing::setModified;
using testing::wavBytes;
using Entry = HistoryModel::Entry;

// Runs the history list model on real files in a temporary folder, with fakes for the clock,
// settings, pasteboard, player and workspace. A typical test writes files with chosen modification
// times, calls reload, and then runs the queued background jobs by hand, so it decides what
// happens before, during and after a load. Results reach the model through the event loop, which
// the fixture's runJobs turns after the jobs. The tests cover pairing and order, deletion,
// playback, the repair sweep and recordings still in use.
class FixedRecording final : public ActiveRecording {
public:
    QString path;
    QString activeRecordingPath() const override { return path; }
};

// Models are locals of the tests, so they are destroyed before the fixture members they point to.
class HistoryListModelTest : public testing::TempDirTest {
protected:
    std::unique_ptr<HistoryModel> makeModel(const RecordingsInUse* inUse = nullptr,
                                            HistoryRecognition* recognition = nullptr)
    {
        HistoryModel::Services s;
        s.folder = root();
        s.defaults = &defaults;
        s.clock = &clock;
        s.pasteboard = &pasteboard;
        s.player = &player;
        s.workspace = &workspace;
        s.recordingsInUse = inUse;
        // Queued instead of run: nothing happens in the background until runJobs, or until a test
        // takes a job from the front itself.
        s.runInBackground = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        s.logPath = logPath();
        // Shared by the models a test makes, so a second model finds the sweep already started.
        s.repairSweep = &sweep;
        s.recognition = recognition;
        return std::make_unique<HistoryModel>(std::move(s));
    }

    // Runs the background jobs queued so far (not those they lead to), then
    // delivers their results to the main thread.
    void runJobs()
    {
        std::deque<std::function<void()>> round;
        // Jobs started by this round land in the emptied queue and wait for the next call. Looping
        // over the queue itself would not do, since adding to a deque invalidates its iterators.
        round.swap(jobs);
        for (auto& job : round)
            job();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The time is set after the write, because writing sets it to the present.
    void writeAt(const QString& name, const QByteArray& bytes, const QDateTime& when)
    {
        writeFile(name, bytes);
        setModified(path(name), when);
    }

    // Kept in a directory of its own, so the log does not show up when a test lists the files of
    // the recordings folder.
    QString logPath() const { return m_log.path() + QStringLiteral("/debug-keys.log"); }

    static QStringList ids(const HistoryModel& m)
    {
        QStringList out;
        for (const Entry& e : m.entries())
            out << QFileInfo(e.id).fileName();
        return out;
    }

    const QDateTime t0{QDate(2025, 2, 3), QTime(9, 0), veskaro::dates::kUtc};
    // Starts about four months after t0, so files dated from t0 are old wherever delete-all looks
    // at a file's age.
    VirtualClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), veskaro::dates::kUtc)};
    FakeUserDefaults defaults;
    HistoryRepairSweep sweep; // one per run, as the program keeps it
    FakePasteboard pasteboard;
    FakeAudioFilePlayer player;
    FakeWorkspace workspace;
    std::deque<std::function<void()>> jobs;

private:
    QTemporaryDir m_log;
};

TEST_F(HistoryListModelTest, PairsFilesByExactBaseNameNewestFirst)
{
    // The extension's case is ignored but the base name's is not: B.WAV pairs with B.txt, while
    // C.wav and c.txt stay two groups.
    writeAt(QStringLiteral("A.wav"), "a", t0);
    writeAt(QStringLiteral("A.txt"), "final: a", t0.addSecs(30));
    writeAt(QStringLiteral("B.WAV"), "b", t0.addSecs(100));
    writeAt(QStringLiteral("B.txt"), "final: b", t0.addSecs(10));
    writeAt(QStringLiteral("C.wav"), "c", t0.addSecs(50));
    writeAt(QStringLiteral("c.txt"), "final: c", t0.addSecs(60));
    // Dated later than the rest, so one of them listed by mistake would come first.
    for (const char* ignored : {"D.m4a", "notes.md", ".E.wav"})
        writeAt(QString::fromLatin1(ignored), "x", t0.addSecs(500));

    const auto groups = HistoryModel::newestGroups(root());
    ASSERT_EQ(groups.size(), 4u);
    // A pair is dated by its later file: B takes the recording's 100 s over the text's 10 s, and A
    // below takes the text's 30 s over the recording's 0 s.
    EXPECT_EQ(groups[0], (HistoryModel::RecordingGroup{path(QStringLiteral("B.WAV")), path(QStringLiteral("B.txt")), t0.addSecs(100)}));
    EXPECT_EQ(groups[1], (HistoryModel::RecordingGroup{QString(), path(QStringLiteral("c.txt")), t0.addSecs(60)}));
    EXPECT_EQ(groups[2], (HistoryModel::RecordingGroup{path(QStringLiteral("C.wav")), QString(), t0.addSecs(50)}));
    EXPECT_EQ(groups[3], (HistoryModel::RecordingGroup{path(QStringLiteral("A.wav")), path(QStringLiteral("A.txt")), t0.addSecs(30)}));
    // A folder that does not exist gives an empty list, not a failure.
    EXPECT_TRUE(HistoryModel::newestGroups(path(QStringLiteral("absent"))).empty());
}

TEST_F(HistoryListModelTest, LoadsEntriesWithTextsAndPrivacy)
{
    writeAt(QStringLiteral("20250203-090000.wav"), wavBytes(100, 100), t0);
    writeAt(QStringLiteral("20250203-090000.txt"), "raw: a\nengine: apple\nfinal: \xe3\x81\x82\n", t0.addSecs(1));
    writeAt(QStringLiteral("20250203-090100.wav"), wavBytes(100, 100), t0.addSecs(60));
    writeAt(QStringLiteral("20250203-090200.txt"), "engine: elevenlabs\nfinal: x\n", t0.addSecs(120));
    writeAt(QStringLiteral("20250203-090300.txt"), "engine: apple\nfinal:   \n", t0.addSecs(180));
    // The bytes FF and FE occur nowhere in valid UTF-8, so this text cannot be decoded.
    writeAt(QStringLiteral("20250203-090400.txt"), "\xff\xfe not utf-8", t0.addSecs(240));

    auto model = makeModel();
    model->reload();
    // The load counts as running from the request until its result has been delivered, not just
    // while the job works.
    EXPECT_TRUE(model->isLoading());
    runJobs();
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(model->hasLoadedOnce());
    EXPECT_EQ(model->reloadCount(), 1);
    // Six files make five entries, because the recording and the text of 090000 are one.
    ASSERT_EQ(model->entries().size(), 5);
    const auto& e = model->entries();
    EXPECT_EQ(ids(*model), (QStringList{QStringLiteral("20250203-090400.txt"), QStringLiteral("20250203-090300.txt"),
                                        QStringLiteral("20250203-090200.txt"), QStringLiteral("20250203-090100.wav"),
                                        QStringLiteral("20250203-090000.wav")}));
    EXPECT_EQ(e[0].text, std::nullopt); // unreadable: listed without text
    EXPECT_EQ(e[0].privacy, HistoryPrivacy::unknown());
    EXPECT_EQ(e[1].text, std::nullopt); // blank final text
    EXPECT_EQ(e[2].text, QStringLiteral("x"));
    EXPECT_TRUE(e[2].audioPath.isEmpty());
    // The engine line alone marks the entry as cloud; this text has no cloudsent line.
    EXPECT_EQ(e[2].privacy, HistoryPrivacy::cloud(true, false));
    EXPECT_EQ(e[3].text, std::nullopt); // lone recording
    EXPECT_EQ(e[3].privacy, HistoryPrivacy::unknown());
    // A pair is identified by its recording; a text without one, as in the first three entries, by
    // its own path.
    EXPECT_EQ(e[4].id, path(QStringLiteral("20250203-090000.wav")));
    EXPECT_EQ(e[4].textPath, path(QStringLiteral("20250203-090000.txt")));
    EXPECT_EQ(e[4].date, t0.addSecs(1));
    EXPECT_EQ(e[4].text, QStringLiteral("\u3042"));
    EXPECT_EQ(e[4].privacy, HistoryPrivacy::onDevice());

    // Reveal selects the files that exist; a sidecar removed since the load is left out.
    model->revealInFileManager(e[4]);
    QFile::remove(e[4].textPath);
    model->revealInFileManager(e[4]);
    model->revealInFileManager(HistoryModel::Entry{});
    // Three calls, two reveals: the empty entry names no file, so the file manager is not asked.
    EXPECT_EQ(workspace.revealed, (QList<QStringList>{{e[4].audioPath, e[4].textPath}, {e[4].audioPath}}));

    model->copyText(e[4]);
    model->copyText(e[3]); // no text: nothing happens
    EXPECT_EQ(pasteboard.text(), QStringLiteral("\u3042"));
    EXPECT_EQ(pasteboard.writes(), 1);
}

// A recording that gave no text because recognition failed carries the
// reason beside it; the note goes when its recording is deleted.
TEST_F(HistoryListModelTest, AFailedRecordingNamesItsReasonUntilDeleted)
{
    writeAt(QStringLiteral("failed.wav"), wavBytes(100, 100), t0);
    // The note is written with a line break at its end and is expected without it in the entry
    // below.
    ASSERT_TRUE(HistoryFailureNote::write(path(QStringLiteral("failed.wav")), QStringLiteral("認識がタイムアウトしました\n")));
    writeAt(QStringLiteral("silent.wav"), wavBytes(100, 100), t0.addSecs(60));
    // A note beside a recording that has its text is not shown.
    writeAt(QStringLiteral("done.wav"), wavBytes(100, 100), t0.addSecs(120));
    writeAt(QStringLiteral("done.txt"), "raw: a\nengine: apple\nfinal: a\n", t0.addSecs(120));
    ASSERT_TRUE(HistoryFailureNote::write(path(QStringLiteral("done.wav")), QStringLiteral("x")));

    auto model = makeModel();
    model->reload();
    runJobs();
    ASSERT_EQ(ids(*model), (QStringList{QStringLiteral("done.wav"), QStringLiteral("silent.wav"),
                                        QStringLiteral("failed.wav")}))
        << "the notes are no entries of their own";
    const auto& e = model->entries();
    EXPECT_EQ(e[0].failure, std::nullopt);
    EXPECT_EQ(e[1].failure, std::nullopt);
    EXPECT_EQ(e[2].failure, QStringLiteral("認識がタイムアウトしました"));

    model->deleteEntry(e[2]);
    EXPECT_FALSE(QFile::exists(HistoryFailureNote::path(path(QStringLiteral("failed.wav")))));
    model->deleteAll();
    // The note beside done.wav was not shown but still exists on disk, so an empty folder proves
    // that hidden notes go as well.
    EXPECT_TRUE(QDir(root()).entryList(QDir::Files).isEmpty()) << "delete-all takes the notes too";
}

TEST_F(HistoryListModelTest, ListsTheNewest200AndDeleteAllRemovesEveryRecording)
{
    for (int i = 0; i < 250; ++i) {
        // Padded to three digits, so 7 becomes r007 and the names sort like the times.
        const QString base = QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0'));
        writeAt(base + QStringLiteral(".wav"), "w", t0.addSecs(i));
        writeAt(base + QStringLiteral(".txt"), "final: t", t0.addSecs(i));
    }
    writeAt(QStringLiteral("notes.md"), "keep", t0);
    auto model = makeModel();
    model->reload();
    runJobs();
    // Of 250 pairs the newest 200 are listed, r249 down to r050; the 50 older ones stay on disk
    // unlisted.
    ASSERT_EQ(model->entries().size(), HistoryModel::kLoadLimit);
    EXPECT_EQ(ids(*model).first(), QStringLiteral("r249.wav"));
    EXPECT_EQ(ids(*model).last(), QStringLiteral("r050.wav"));

    // Works on the folder and not on the loaded list: the 50 unlisted pairs must go too, while a
    // file that is no recording or text stays.
    model->deleteAll();
    EXPECT_TRUE(model->entries().isEmpty());
    EXPECT_EQ(QDir(root()).entryList(QDir::Files), QStringList{QStringLiteral("notes.md")});
}

TEST_F(HistoryListModelTest, DeletionDuringALoadSticks)
{
    writeAt(QStringLiteral("a.wav"), "a", t0);
    writeAt(QStringLiteral("a.txt"), "final: a", t0);
    writeAt(QStringLiteral("b.wav"), "b", t0.addSecs(1));
    auto model = makeModel();
    model->reload();
    runJobs();
    ASSERT_EQ(model->entries().size(), 2);
    // A copy, because the deletion and the reload below change the list it comes from.
    const Entry a = model->entries()[1];

    // The sweep was started by the first reload, so the one job queued now is the load, and the
    // front of the queue is that load.
    model->reload();
    // The folder is read before the user deletes, as a slow scan would be.
    jobs.front()();
    jobs.pop_front();
    model->deleteEntry(a);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.wav"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.txt"))));
    EXPECT_EQ(ids(*model), QStringList{QStringLiteral("b.wav")});
    // Delivers the scan made before the deletion, which still contains the deleted pair. The model
    // has to leave it out, or the row would return without its files.
    runJobs();
    EXPECT_EQ(ids(*model), QStringList{QStringLiteral("b.wav")});
    // The load itself still counts as finished; just the deleted entry is removed from its result.
    EXPECT_EQ(model->reloadCount(), 2);
}

TEST_F(HistoryListModelTest, DeleteAllDropsTheRunningLoad)
{
    writeAt(QStringLiteral("a.wav"), "a", t0);
    auto model = makeModel();
    model->reload();
    // The first reload queues two jobs. One runs here and the other is left for runJobs, so the
    // delete falls between them.
    jobs.front()();
    jobs.pop_front();
    model->deleteAll();
    runJobs();
    EXPECT_TRUE(model->entries().isEmpty());
    // Delete-all settles the state by itself: the empty list counts as loaded although no load
    // result was taken over.
    EXPECT_TRUE(model->hasLoadedOnce());
    EXPECT_FALSE(model->isLoading());
    // Zero shows that the load's result was discarded, not applied and found empty.
    EXPECT_EQ(model->reloadCount(), 0);
}

TEST_F(HistoryListModelTest, RequestsDuringALoadCollapseIntoOneMore)
{
    writeAt(QStringLiteral("a.wav"), "a", t0);
    auto model = makeModel();
    model->reload();
    model->reload();
    model->reload();
    EXPECT_EQ(jobs.size(), 2u); // the repair sweep and one load
    runJobs();
    EXPECT_EQ(jobs.size(), 1u); // exactly one further load
    runJobs();
    EXPECT_TRUE(jobs.empty());
    // Three requests give two loads: the first, and one for both requests that came while it ran.
    // That one is needed because the running scan may have passed over newer changes.
    EXPECT_EQ(model->reloadCount(), 2);
    EXPECT_FALSE(model->isLoading());
}

TEST_F(HistoryListModelTest, ResultOfAModelThatIsGoneIsDropped)
{
    auto model = makeModel();
    model->reload();
    // Both jobs are still queued here, so they run and report after their model's end.
    model.reset();
    runJobs(); // must not touch the destroyed model
    // There is no value to compare; the test passes when the late results arrive without a crash.
    SUCCEED();
}

TEST_F(HistoryListModelTest, PlaysOneRecordingAtATime)
{
    writeAt(QStringLiteral("a.wav"), "a", t0);
    writeAt(QStringLiteral("b.wav"), "b", t0.addSecs(1));
    writeAt(QStringLiteral("c.wav"), "c", t0.addSecs(2));
    writeAt(QStringLiteral("t.txt"), "final: t", t0.addSecs(3));
    player.makeUnplayable(path(QStringLiteral("c.wav")));
    auto model = makeModel();
    model->reload();
    runJobs();
    ASSERT_EQ(ids(*model), (QStringList{QStringLiteral("t.txt"), QStringLiteral("c.wav"), QStringLiteral("b.wav"),
                                        QStringLiteral("a.wav")}));
    // Copies, as the deletions at the end change the list.
    const Entry t = model->entries()[0], c = model->entries()[1], b = model->entries()[2], a = model->entries()[3];

    model->togglePlay(a);
    EXPECT_EQ(model->playingID(), a.id);
    model->togglePlay(b);
    EXPECT_EQ(model->playingID(), b.id);
    EXPECT_EQ(player.playing(), QStringList{b.audioPath});
    // Starting another recording stops the one before it, so there is one sound at a time.
    EXPECT_TRUE(player.sounds()[0]->stopped);

    // The replaced sound reports its end late: B goes on playing.
    player.finish(a.audioPath);
    QCoreApplication::processEvents();
    // An end report counts just for the sound now playing; otherwise the late report about A would
    // clear B's playing mark.
    EXPECT_EQ(model->playingID(), b.id);

    model->togglePlay(c); // cannot be opened: B continues
    model->togglePlay(t); // no audio
    // The new sound has to be opened before the old one is stopped, or a file that cannot be
    // opened would silence B.
    EXPECT_EQ(model->playingID(), b.id);
    EXPECT_EQ(player.playing(), QStringList{b.audioPath});

    // Toggling the entry that is playing stops it.
    model->togglePlay(b);
    EXPECT_TRUE(model->playingID().isEmpty());
    EXPECT_TRUE(player.playing().isEmpty());

    model->togglePlay(a);
    player.finish(a.audioPath);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->playingID().isEmpty());

    model->togglePlay(a);
    model->deleteEntry(b); // another entry: playback goes on
    EXPECT_EQ(model->playingID(), a.id);
    model->deleteEntry(a);
    // Deleting the playing entry ends its playback and clears the mark, so no id stays behind for
    // a row that is gone.
    EXPECT_TRUE(model->playingID().isEmpty());
    EXPECT_TRUE(player.playing().isEmpty());
}

TEST_F(HistoryListModelTest, RepairSweepRunsOncePerProcessFromThePreviousSweep)
{
    const QDateTime previous = clock.now().addDays(-2);
    // The sweep covers files changed since this moment less one hour: 1800 s before it is covered,
    // 7200 s before it is not.
    defaults.setDate(HistoryModel::sweptAtKey, previous);
    writeAt(QStringLiteral("cut.wav"), wavBytes(1000, 0), previous.addSecs(-1800)); // within the hour of overlap
    writeAt(QStringLiteral("old.wav"), wavBytes(1000, 0), previous.addSecs(-7200));
    writeAt(QStringLiteral("sound.wav"), wavBytes(100, 100, 136), previous);
    const QDateTime startedAt = clock.now();

    auto model = makeModel();
    model->reload();
    clock.advance(std::chrono::minutes(5)); // the stored moment is the start, not the end
    runJobs();
    EXPECT_TRUE(sweep.started());
    // Offset 40 of a plain WAV header holds the length of the sound data. The cut file said 0
    // while 1000 bytes followed, and the repair writes the 1000.
    EXPECT_EQ(testing::le32At(readFile(QStringLiteral("cut.wav")), 40), 1000u);
    EXPECT_EQ(testing::le32At(readFile(QStringLiteral("old.wav")), 40), 0u);
    // The list sorts by modification time, so a repair that changed it would move an old recording
    // to the top.
    EXPECT_EQ(testing::modifiedAt(path(QStringLiteral("cut.wav"))), previous.addSecs(-1800));
    // Storing the start lets the next sweep cover recordings that were cut off while this one ran.
    EXPECT_EQ(defaults.dateValue(HistoryModel::sweptAtKey), startedAt);
    QFile log(logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One recording and 1000 bytes: the old file was out of range and the sound one needed no
    // repair.
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("録音中に落ちて0秒になっていた録音を修復: 1本・1000バイト")));

    // A new window in the same process starts no second sweep.
    auto second = makeModel();
    second->reload();
    // One job is the load alone; a first reload queues the sweep beside it.
    EXPECT_EQ(jobs.size(), 1u);
    runJobs();
    EXPECT_EQ(testing::le32At(readFile(QStringLiteral("old.wav")), 40), 0u);
}

TEST_F(HistoryListModelTest, SweepStoresItsStartEvenWhenTheWindowIsGoneAndLogsNothingWithoutRepairs)
{
    auto model = makeModel();
    model->reload();
    model.reset();
    runJobs();
    // The model was destroyed before its jobs ran, so the sweep must store its moment without the
    // model's help.
    EXPECT_EQ(defaults.dateValue(HistoryModel::sweptAtKey), clock.now());
    EXPECT_FALSE(QFile::exists(logPath()));
}

// A dictation's recording is in use while the recorder writes it and, after
// the stop, while its dictation still recognises it; a recording recognised
// again from the history, while that recognition runs, however it ends (here
// with the program's recognition itself). Neither delete takes it, nor is it
// recognised again meanwhile. Once it is let go, the model says so and the
// row deletes as any other, with the text written since its load.
TEST_F(HistoryListModelTest, DeletingSparesARecordingStillInUse)
{
    // Three ways a recording can be in use. The expectations are the same for all of them, apart
    // from the recognising path and the signal on release.
    struct Row {
        const char* name;
        enum { BeingWritten, HeldByItsDictation, RecognisedAgain } use;
    } rows[] = {
        {"being written", Row::BeingWritten},
        {"recognised after the stop", Row::HeldByItsDictation},
        {"recognised again from the history", Row::RecognisedAgain},
    };
    // An engine that is still recognising when the row's hold ends.
    testing::FakeDictationEngines engines(clock);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FixedRecording recorder;
        RecordingsInUse inUse(&recorder);
        // The answer is due after an hour of virtual time, and this test does not advance the
        // clock, so the recognition is still running when the row ends it.
        engines.filePasses = {{std::chrono::hours(1), testing::FakeDictationEngines::Text(QStringLiteral("遅い文"))}};
        // Held by pointer so that the row can destroy it while the model lives on.
        auto recognition = std::make_unique<HistoryRecognition>(HistoryRecognition::Services{
            .clock = &clock,
            .engineNow = [&engines]() -> Recogniser& { return engines.recognisers().onDevice(); },
            .log = [](const QString&) {},
            .recordingsInUse = &inUse});
        const QString live = path(QStringLiteral("live.wav"));
        writeAt(QStringLiteral("live.wav"), wavBytes(10, 0), clock.now());
        // Written anew for each row, because the delete-all of the row before removed it.
        writeAt(QStringLiteral("done.wav"), "d", clock.now().addSecs(-60));
        writeAt(QStringLiteral("done.txt"), "final: d", clock.now().addSecs(-60));
        auto model = makeModel(&inUse, recognition.get());
        model->reload();
        runJobs();
        ASSERT_EQ(ids(*model), (QStringList{QStringLiteral("live.wav"), QStringLiteral("done.wav")}));
        const Entry entry = model->entries().at(0);
        std::shared_ptr<const RecordingsInUse::Hold> hold;
        // One hold is set per row and the other two stay empty, so the release steps further down
        // can run for all rows alike.
        switch (row.use) {
        case Row::BeingWritten: recorder.path = live; break;
        case Row::HeldByItsDictation: hold = inUse.hold(live); break;
        case Row::RecognisedAgain: model->recognizeAgain(entry); break;
        }
        EXPECT_TRUE(model->isInUse(entry));
        EXPECT_EQ(model->recognizingPath(), row.use == Row::RecognisedAgain ? entry.audioPath : QString());

        model->deleteEntry(entry);
        // A refused deletion leaves both the file and its row in place.
        EXPECT_TRUE(QFile::exists(live));
        EXPECT_EQ(ids(*model).size(), 2);
        model->deleteAll();
        // Delete-all still does its work around the recording in use: the finished pair goes and
        // the live one stays.
        EXPECT_EQ(QDir(root()).entryList(QDir::Files), QStringList{QStringLiteral("live.wav")});

        // Set up after the hold was taken, so it counts the signal of the release and not that of
        // the start.
        QSignalSpy told(model.get(), &HistoryModel::inUseChanged);
        recorder.path.clear();
        hold.reset();
        // Destroying the recognition in the middle of its run must also end its hold on the
        // recording.
        recognition.reset();
        EXPECT_FALSE(model->isInUse(entry));
        EXPECT_EQ(told.count(), row.use == Row::BeingWritten ? 0 : 1)
            << "the recorder's stop hands over to a hold, which tells";
        // The text its dictation wrote as it let go, not yet listed.
        writeFile(QStringLiteral("live.txt"), "final: 最後の文");
        // The entry was loaded before live.txt existed and so names no text. The deletion has to
        // look for the text on disk, or it would stay behind as a row without a recording.
        model->deleteEntry(entry);
        EXPECT_TRUE(QDir(root()).entryList(QDir::Files).isEmpty()) << "nothing is left to come back as a row";
    }
}

TEST_F(HistoryListModelTest, DeleteAllRemovesNamesNotFoldersOrLinkTargets)
{
    // The link's target lives outside the recordings folder, so following the link would delete a
    // file that is not the history's.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/keep.wav");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(target, path(QStringLiteral("link.wav"))));
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("box.wav")));
    writeAt(QStringLiteral("box.wav/inner.txt"), "x", t0);
    // Dated after its content is written, since adding a file updates the folder's own time. With
    // an old date, the rule for recent files cannot be what spares it.
    setModified(path(QStringLiteral("box.wav")), t0);
    setModified(path(QStringLiteral("link.wav")), t0);
    auto model = makeModel();
    model->deleteAll();
    // Asks about the link itself; an existence check would follow it to the target.
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("link.wav"))).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("box.wav/inner.txt"))));
}

TEST_F(HistoryListModelTest, DeleteAllWithoutARecorderSparesFilesWrittenAMomentAgo)
{
    // Without a recorder to ask, age decides: 2 s old may still be in the making and stays, 600 s
    // old is deleted.
    writeAt(QStringLiteral("live.wav"), wavBytes(10, 0), clock.now().addSecs(-2));
    writeAt(QStringLiteral("old.wav"), "o", clock.now().addSecs(-600));
    auto model = makeModel();
    // No reload came before, so delete-all has to read the folder itself.
    model->deleteAll();
    EXPECT_EQ(QDir(root()).entryList(QDir::Files), QStringList{QStringLiteral("live.wav")});
}

TEST_F(HistoryListModelTest, OpenFolderCreatesTheMissingFolderFirst)
{
    QDir(root()).removeRecursively();
    auto model = makeModel();
    model->openFolder();
    EXPECT_TRUE(QFileInfo(root()).isDir());
    // Qt gives each class of users one hex digit. The mask keeps user, group and others, and
    // 0x0700 means the user may read, write and enter while the other two digits are zero.
    EXPECT_EQ(int(QFile::permissions(root())) & 0x0777, 0x0700); // owner only
    EXPECT_EQ(workspace.opened, QStringList{root()});
}

} // namespace
} // namespace veskaro
