// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <QDir>
#include <QFile>

#include "core/audio/audio_recorder.h"
#include "core/kit/clock.h"
#include "core/kit/pcm_buffer.h"
#include "core/kit/wav_reader.h"
#include "platform/testing/fake_audio_input.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using Kind = AudioRecorderError::Kind;

// Runs AudioRecorder on a fake microphone and a virtual clock, with its files in the test's own
// folder. A test delivers buffers by hand, then compares the callbacks, the signal summary and the
// WAV file on disk. The clock stands still until a test advances it, which makes file names and
// time limits exact. Where a start or a capture runs on another thread, waitFor keeps the event
// loop going until the outcome is there. The choice of device is also tested alone, as a plan
// computed from plain values.
const AudioInputDevice kBuiltIn{1, QStringLiteral("alsa_input.builtin"), QStringLiteral("内蔵マイク")};
const AudioInputDevice kUsb{2, QStringLiteral("alsa_input.usb"), QStringLiteral("USB マイク")};

class AudioRecorderTest : public veskaro::testing::TempDirTest {
protected:
    AudioRecorderTest()
    {
        input.setDevices({kBuiltIn, kUsb}, kBuiltIn.uid);
        // The USB microphone has a format of its own, while buffer() makes 48 kHz mono by default;
        // the tests that choose this device deliver no audio.
        input.setFormat(kUsb.uid, AudioFormat::floatDeinterleaved(16000, 2));
    }
    QString folder() const { return path(QStringLiteral("history")); }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files); }
    static PcmBuffer buffer(float value, qint64 frames = 4096, int channels = 1, double rate = 48000)
    {
        return FakeAudioInput::constantBuffer(AudioFormat::floatDeinterleaved(rate, channels), frames, value);
    }
    // Header and frame count of a finished recording.
    static std::optional<WavHead> head(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        auto h = WavReader::read(f);
        // The header has to claim exactly the bytes that follow it. A recording whose sizes were
        // never filled in gives nullopt, so a plain check of head() also proves that the file was
        // finished.
        if (h && qint64(h->declaredDataSize) != f.size() - h->dataOffset)
            return std::nullopt; // sizes not finished
        return h;
    }

    VirtualClock clock{QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7))};
    FakeAudioInput input;
    // Declared after the input and the clock it is built from, so it is also destroyed before
    // them.
    AudioRecorder recorder{input, clock};
};

TEST_F(AudioRecorderTest, RecordsIntoAHistoryNamedWavAndReportsItsSignal)
{
    std::vector<float> levels;
    recorder.setOnLevel([&](float l) { levels.push_back(l); });
    int relayed = 0;
    ASSERT_TRUE(recorder.start(folder(), [&](const PcmBuffer&) { ++relayed; }).hasValue());
    const QString file = folder() + QStringLiteral("/20250203-090507.wav");
    EXPECT_EQ(recorder.filePath(), file);
    EXPECT_EQ(recorder.activeRecordingPath(), file);

    // A constant buffer has its value as RMS: 0.1 gives level 0.6 and 0.01 gives 0.2, so the peak
    // expected below is that of the first buffer.
    input.deliver(buffer(0.1f));
    input.deliver(buffer(0.01f));
    recorder.stop();

    EXPECT_EQ(relayed, 2);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0], 0.6f, 1e-4);
    const auto signal = recorder.recordingSignal();
    ASSERT_TRUE(signal);
    EXPECT_NEAR(signal->peakLevel, 0.6f, 1e-4);
    // Two buffers of 4096 frames at 48 kHz.
    EXPECT_DOUBLE_EQ(signal->duration, 8192.0 / 48000.0);
    EXPECT_EQ(signal->microphoneName, kBuiltIn.name);
    // After stop: the path stays for the finish, the file is no longer active.
    EXPECT_EQ(recorder.filePath(), file);
    EXPECT_EQ(recorder.activeRecordingPath(), QString());
    const auto h = head(file);
    ASSERT_TRUE(h && h->format);
    // Two bytes per frame: the input is float, but the file holds 16-bit mono.
    EXPECT_EQ(h->declaredDataSize, 8192u * 2);
    EXPECT_EQ(h->format->sampleRate, 48000u);
}

TEST_F(AudioRecorderTest, AVoiceMeasurementWritesNoFileButCountsTheAudio)
{
    // Before the first start there is no signal at all, rather than one with zero duration.
    EXPECT_FALSE(recorder.recordingSignal());
    // Without a folder the recorder measures only: 2400 frames at 48 kHz count as 0.05 seconds,
    // and not even the history folder is made.
    ASSERT_TRUE(recorder.start(std::nullopt, {}).hasValue());
    input.deliver(buffer(0.5f, 2400));
    EXPECT_FALSE(recorder.filePath());
    EXPECT_DOUBLE_EQ(recorder.recordingSignal()->duration, 0.05);
    recorder.stop();
    EXPECT_FALSE(QDir(folder()).exists());
}

TEST_F(AudioRecorderTest, ASecondStartFinishesTheFirstRecording)
{
    ASSERT_TRUE(recorder.start(folder(), {}).hasValue());
    const QString first = *recorder.filePath();
    input.deliver(buffer(0.2f));
    // No stop() in between: the second start itself has to end the first capture and complete its
    // file.
    ASSERT_TRUE(recorder.start(folder(), {}).hasValue());
    EXPECT_EQ(input.stops(), 1);
    EXPECT_NE(*recorder.filePath(), first);
    // The clock has not moved, so both recordings have the same time in their names; the suffix
    // keeps the second from overwriting the first.
    EXPECT_TRUE(recorder.filePath()->endsWith(QStringLiteral("-090507-2.wav")));
    ASSERT_TRUE(head(first));
    EXPECT_EQ(head(first)->declaredDataSize, 4096u * 2);
    EXPECT_DOUBLE_EQ(recorder.recordingSignal()->duration, 0); // a new signal
    recorder.stop();
}

TEST_F(AudioRecorderTest, DeviceChoiceFollowsTheSettingAndFallsBackToTheDefault)
{
    struct Row {
        const char* name;
        std::optional<QString> preferred;
        QString failsToOpen; // a device that is there but does not open
        std::vector<QString> expectedOpened;
        QString expectedName; // the microphone in use, which the signal names
    };
    const std::vector<Row> rows{
        {"no setting: the default", std::nullopt, {}, {kBuiltIn.uid}, kBuiltIn.name},
        {"chosen and present", kUsb.uid, {}, {kUsb.uid}, kUsb.name},
        {"chosen but unplugged: the default", QStringLiteral("alsa_input.gone"), {}, {kBuiltIn.uid}, kBuiltIn.name},
        {"chosen but failing to open: the default", kUsb.uid, kUsb.uid, {kUsb.uid, kBuiltIn.uid}, kBuiltIn.name},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake for each row, so that opened() lists this row's attempts only.
        FakeAudioInput devices;
        devices.setDevices({kBuiltIn, kUsb}, kBuiltIn.uid);
        if (!row.failsToOpen.isEmpty())
            devices.failOpening(row.failsToOpen);
        AudioRecorder r(devices, clock);
        r.setPreferredDeviceUid(row.preferred);
        ASSERT_TRUE(r.start(std::nullopt, {}).hasValue());
        // The list holds attempts, not successes: a chosen device that fails to open comes first,
        // followed by the default.
        EXPECT_EQ(devices.opened(), row.expectedOpened);
        EXPECT_EQ(r.recordingSignal()->microphoneName, row.expectedName);
        r.stop();
    }
}

TEST(AudioRecorderDevicePlanTest, TriesThePreferredThenTheDefault)
{
    struct Row {
        const char* name;
        std::optional<QString> preferred;
        bool hasPinned;
        std::set<QString> present;
        std::optional<QString> systemDefault;
        std::set<QString> opens;
        // In order: the devices tried, whether a device counts as pinned afterwards, and the one
        // that opened.
        AudioRecorder::DeviceApplyPlan expected;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    // In these rows the flag ends up true when a device opened or when it was true before, so a
    // failure never clears it. A default that is also the preferred device is tried once, not
    // twice. With the preferred device missing and nothing pinned, the default is not tried even
    // though it would open.
    const std::vector<Row> rows{
        {"preferred present and opens", a, false, {a, b}, b, {a, b}, {{a}, true, a}},
        {"preferred fails, default opens", a, false, {a, b}, b, {b}, {{a, b}, true, b}},
        {"preferred fails, default fails: flag kept", a, false, {a, b}, b, {}, {{a, b}, false, std::nullopt}},
        {"preferred is the default and fails", a, true, {a}, a, {}, {{a}, true, std::nullopt}},
        {"preferred missing, nothing pinned: left alone", a, false, {b}, b, {a, b}, {{}, false, std::nullopt}},
        {"no setting, pinned before: the default", std::nullopt, true, {b}, b, {b}, {{b}, true, b}},
        {"no setting, pinned before, no default", std::nullopt, true, {}, std::nullopt, {}, {{}, true, std::nullopt}},
        {"no setting, never pinned", std::nullopt, false, {b}, b, {b}, {{}, false, std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Being present and opening are separate questions, so a device can be there and still
        // fail.
        const auto plan = AudioRecorder::applyDevicePlan(
            row.preferred, row.hasPinned, [&](const QString& u) { return row.present.count(u) > 0; },
            row.systemDefault, [&](const QString& u) { return row.opens.count(u) > 0; });
        EXPECT_EQ(plan, row.expected);
    }
}

TEST_F(AudioRecorderTest, ClearingTheSettingAfterAPinReturnsToTheDefault)
{
    recorder.setPreferredDeviceUid(kUsb.uid);
    ASSERT_TRUE(recorder.start(std::nullopt, {}).hasValue());
    // After a pin, no setting does not mean leave things alone: the default has to be opened
    // explicitly, or the recorder would stay on the USB microphone.
    recorder.setPreferredDeviceUid(std::nullopt);
    ASSERT_TRUE(recorder.start(std::nullopt, {}).hasValue());
    EXPECT_EQ(input.opened(), (std::vector<QString>{kUsb.uid, kBuiltIn.uid}));
    recorder.stop();
}

TEST_F(AudioRecorderTest, AFailedStartLeavesNoFileBehind)
{
    input.failStarting(true);
    const auto result = recorder.start(folder(), {});
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind, Kind::DeviceUnavailable);
    EXPECT_EQ(result.error().description(), QStringLiteral("マイクを開始できませんでした（マイクの接続とサウンドの設定を確認してください）"));
    // This also holds when the folder was never made, since listing a missing folder gives an
    // empty list.
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(recorder.filePath());
    EXPECT_EQ(recorder.activeRecordingPath(), QString());
    EXPECT_FALSE(recorder.lastStartTimings());
}

TEST_F(AudioRecorderTest, NoMicrophoneAtAllIsAnError)
{
    input.setDevices({}, std::nullopt);
    const auto result = recorder.start(folder(), {});
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind, Kind::DeviceUnavailable);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(AudioRecorderTest, AHistoryFolderThatCannotBeMadeGivesAClearErrorAndNoFile)
{
    // A plain file in the place of the parent folder makes creating the folder fail for every
    // user, where removed write permission would not stop root.
    writeFile(QStringLiteral("blocker"), "a file where the folder should be");
    const auto result = recorder.start(path(QStringLiteral("blocker/history")), {});
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind, Kind::FolderUnavailable);
    EXPECT_EQ(result.error().description(),
              QStringLiteral("録音を保存するフォルダに書き込めません（履歴フォルダの場所と権限を確認してください）"));
    EXPECT_FALSE(recorder.filePath());
    // The folder error must not leave the microphone running.
    EXPECT_FALSE(input.isCapturing());
}

TEST_F(AudioRecorderTest, AMicrophoneThatGoesAwayLeavesAFinishedFileAndTellsTheOwner)
{
    std::optional<AudioRecorderError> lost;
    // Set before the start, so that a loss at any moment of the capture is reported.
    recorder.setOnCaptureLost([&](const AudioRecorderError& e) { lost = e; });
    ASSERT_TRUE(recorder.start(folder(), {}).hasValue());
    const QString file = *recorder.filePath();
    // The capture reports from its own thread.
    std::thread audio([&] {
        input.deliver(buffer(0.3f));
        input.deliver(buffer(0.3f));
        input.loseDevice();
    });
    // After the join no more audio can arrive, so the checks below do not race with a delivery.
    audio.join();
    // The report may come through the event loop of the test's thread, which runs only while
    // waitFor does.
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return lost.has_value(); }));
    EXPECT_EQ(lost->kind, Kind::DeviceLost);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(input.isCapturing());
    EXPECT_EQ(recorder.activeRecordingPath(), QString());
    ASSERT_TRUE(head(file));
    // Both buffers are in the file, 2 * 4096 frames of two bytes: audio delivered before the loss
    // is kept.
    EXPECT_EQ(head(file)->declaredDataSize, 2u * 4096 * 2);
    recorder.stop(); // the owner's own stop afterwards is harmless
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(AudioRecorderTest, AStartPastTheLimitTimesOutAndUndoesItself)
{
    // Holds the start inside the fake until release(), like an audio system that does not answer.
    input.holdStarts();
    auto task = recorder.startGuarded(folder(), std::chrono::seconds(5), {});
    std::optional<Expected<void, AudioRecorderError>> result;
    // Stores the outcome in an optional, so the test can tell "not finished yet" from a result.
    // The lambda needs a name: its captures live in the lambda object, which must outlast the
    // suspended coroutine.
    auto runner = [&]() -> QCoro::Task<void> { result.emplace(co_await std::move(task)); };
    auto running = runner();
    // The clock may move only once the start is really blocked, or the test would not cover a
    // start that hangs.
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return input.isStartWaiting(); }));
    // 4999 ms is one short of the limit and must not end the start; the next millisecond reaches
    // 5000 and must.
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_FALSE(result);
    clock.advance(std::chrono::milliseconds(1));
    // Checked without waiting: advancing the clock has to resume the awaiting coroutine before it
    // returns.
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->hasValue());
    EXPECT_EQ(result->error().kind, Kind::StartTimedOut);
    EXPECT_EQ(result->error().description(), QStringLiteral("マイクの開始がタイムアウトしました（オーディオシステムが応答していません）"));
    ASSERT_EQ(files().size(), 1); // the blocked start already made its file

    // The blocked start now goes through although its caller has already been given the timeout.
    // It has to undo itself, so the file disappears and the microphone is off again.
    input.release();
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return files().isEmpty() && !recorder.isRecording(); }));
    EXPECT_FALSE(input.isCapturing());
    EXPECT_EQ(recorder.activeRecordingPath(), QString());
}

TEST_F(AudioRecorderTest, AGuardedStartReportsHowLongItWaitedInLine)
{
    input.holdStarts();
    auto first = recorder.startGuarded(std::nullopt, std::chrono::seconds(5), {});
    // Has to wait until the first start is through, which is the wait in line this test measures.
    auto second = recorder.startGuarded(std::nullopt, std::chrono::seconds(5), {});
    std::optional<Expected<void, AudioRecorderError>> a, b;
    auto awaitA = [&]() -> QCoro::Task<void> { a.emplace(co_await std::move(first)); };
    auto awaitB = [&]() -> QCoro::Task<void> { b.emplace(co_await std::move(second)); };
    auto runA = awaitA();
    auto runB = awaitB();
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return input.isStartWaiting(); }));
    // Well below the limit of five seconds, so neither start times out.
    clock.advance(std::chrono::milliseconds(1500));
    input.release();
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return a && b; }));
    EXPECT_TRUE(a->hasValue());
    EXPECT_TRUE(b->hasValue());
    ASSERT_TRUE(recorder.lastStartTimings());
    // The timings are those of the latest start, the second one, which stood in line for the whole
    // 1500 ms.
    EXPECT_NEAR(recorder.lastStartTimings()->queueWait, 1.5, 1e-6);
    recorder.stop();
}

} // namespace
} // namespace veskaro
