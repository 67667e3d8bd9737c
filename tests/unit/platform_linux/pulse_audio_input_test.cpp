// SPDX-License-Identifier: MIT
// The real recorder against a virtual microphone of the test session's
// PulseAudio server: a null sink that a known WAV is played into, and a
// remapped source of its monitor that the recorder captures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include "core/audio/audio_input_devices.h"
#include "core/audio/audio_recorder.h"
#include "core/audio/wav_header.h"
#include "core/kit/clock.h"
#include "core/kit/pcm_buffer.h"
#include "core/kit/wav_reader.h"
#include "platform/linux/pulse/pulse_audio_input.h"
#include "platform/linux/pulse/pulse_library.h"
#include "platform/linux/pulse/pulse_sounds.h"
#include "platform/linux/pulse/pulse_system_audio_output.h"
#include "pulse_session.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using veskaro::testing::PulseModule;
using veskaro::testing::waitFor;

constexpr int kRate = 16000;
// A null sink nobody listens to closely renders in blocks of up to 2 s; on a
// loaded machine the first block can take a while longer.
constexpr int kServerWait = 20000;

// A second of 16-bit samples that never repeat a pattern and start loud, so
// that its place in a recording is found by its first sample.
std::vector<qint16> knownSignal()
{
    std::vector<qint16> s(kRate);
    quint32 seed = 7;
    for (size_t i = 0; i < s.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        s[i] = qint16(int(seed >> 16) % 16000 - 8000);
        if (s[i] == 0)
            s[i] = 1;
    }
    s[0] = 12345;
    return s;
}

QByteArray wavOf(const std::vector<qint16>& samples)
{
    QByteArray out = WavHeader::pcm16(quint64(samples.size()) * 2, kRate, 1);
    for (const qint16 v : samples) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    }
    return out;
}

// How long PulseAudio's own recorder takes to deliver the first bytes of a
// buffer of the recorder's size from a source: the yardstick for ours.
double firstDataOfParec(const QString& source)
{
    QProcess parec;
    const auto t0 = std::chrono::steady_clock::now();
    parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--raw"),
                                          QStringLiteral("--format=float32le"), QStringLiteral("--rate=16000"),
                                          QStringLiteral("--channels=1"), QStringLiteral("--latency=16384")});
    qint64 got = 0;
    const qint64 want = AudioInput::kBufferFrames * 4;
    while (got < want && parec.waitForReadyRead(5000))
        got += parec.readAll().size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    parec.kill();
    parec.waitForFinished(2000);
    return got >= want ? seconds : -1;
}

struct Recording {
    WavHead head;
    std::vector<qint16> samples;
    qint64 fileSize = 0;
};

std::optional<Recording> readRecording(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    auto head = WavReader::read(QByteArrayView(bytes));
    if (!head)
        return std::nullopt;
    Recording r{*head, {}, bytes.size()};
    for (qint64 i = head->dataOffset; i + 1 < bytes.size(); i += 2)
        r.samples.push_back(qFromLittleEndian<qint16>(bytes.constData() + i));
    return r;
}

class PulseAudioInputTest : public veskaro::testing::TempDirTest {
protected:
    void SetUp() override
    {
        if (!veskaro::testing::pulseRuns())
            GTEST_SKIP() << "no PulseAudio server in this session";
        feed = std::make_unique<PulseModule>(
            QStringLiteral("module-null-sink"),
            QStringList{QStringLiteral("sink_name=") + feedSink, QStringLiteral("rate=16000"),
                        QStringLiteral("channels=1")});
        mic = std::make_unique<PulseModule>(
            QStringLiteral("module-remap-source"),
            QStringList{QStringLiteral("master=") + feedSink + QStringLiteral(".monitor"),
                        QStringLiteral("source_name=") + micSource});
        ASSERT_TRUE(feed->loaded() && mic->loaded());
        ASSERT_TRUE(waitFor([&] { return devices.device(micSource).has_value(); }));
    }

    QString folder() const { return path(QStringLiteral("history")); }

    const QString feedSink = veskaro::testing::uniqueName("vsk_feed");
    const QString micSource = veskaro::testing::uniqueName("vsk_mic");
    std::unique_ptr<PulseModule> feed;
    std::unique_ptr<PulseModule> mic;
    PulseAudioInput input{PulseServer{}};
    AudioInputDevices devices{input};
    RealClock clock;
};

// libpulse and its codecs load when the sound server is first asked, not
// when the layers are made or watched (the program makes them before its icon
// is up). Run in a fresh copy of this program, where no earlier test opened it.
TEST(PulseLibraryTest, OpensOnTheFirstRequestOnly)
{
    if (!veskaro::testing::pulseRuns())
        GTEST_SKIP() << "no PulseAudio server in this session";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // One connection for the three, as the program makes them.
            const PulseServer server;
            PulseSystemAudioOutput output(server);
            PulseSounds sounds(server);
            {
                PulseAudioInput input(server);
                AudioInputDevices devices{input};
                auto outputWatch = output.watchDefaultOutput([] {});
                if (PulseLibrary::isOpened())
                    std::_Exit(1);
                // The default microphone is asked for through the loaded library.
                if (devices.defaultDevice().value_or(AudioInputDevice{}).uid != QStringLiteral("vmic"))
                    std::_Exit(2);
            }
            std::_Exit(PulseLibrary::isOpened() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// A watch returns before its connection is up; a microphone plugged in
// before the server took the subscription sends no event of its own. The
// watch reports once when the subscription starts, so nothing falls between.
TEST(PulseAudioWatchTest, ReportsOnceWhenItsSubscriptionStartsSoNothingPluggedMeanwhileIsMissed)
{
    if (!veskaro::testing::pulseRuns())
        GTEST_SKIP() << "no PulseAudio server in this session";
    PulseAudioInput input{PulseServer{}};
    int changes = 0;
    auto watch = input.watchDevices([&] { ++changes; });
    EXPECT_TRUE(waitFor([&] { return changes > 0; }, kServerWait)) << "no device changed, yet one may have";
}

TEST_F(PulseAudioInputTest, ListsMicrophonesWithoutMonitorsAndFollowsDevicesThatComeAndGo)
{
    const auto list = devices.list();
    for (const auto& d : list)
        EXPECT_FALSE(d.uid.endsWith(QStringLiteral(".monitor"))) << d.uid.toStdString();
    ASSERT_TRUE(devices.device(micSource));
    EXPECT_FALSE(devices.device(micSource)->name.isEmpty());
    EXPECT_TRUE(devices.device(QStringLiteral("vmic"))); // the session's virtual microphone
    EXPECT_EQ(devices.defaultDevice()->uid, QStringLiteral("vmic"));

    int changes = 0;
    auto watch = devices.watch([&] { ++changes; });
    mic->unload();
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));
    EXPECT_FALSE(devices.device(micSource));
}

TEST_F(PulseAudioInputTest, RecordsAKnownSignalSampleForSample)
{
    const auto signal = knownSignal();
    writeFile(QStringLiteral("known.wav"), wavOf(signal));

    AudioRecorder recorder(input, clock);
    recorder.setPreferredDeviceUid(micSource);
    std::atomic<int> loudBuffers{0}, quietBuffers{0};
    recorder.setOnLevel([&](float level) { (level > 0.5f ? loudBuffers : quietBuffers)++; });
    std::atomic<qint64> frames{0};
    ASSERT_TRUE(recorder.start(folder(), [&](const PcmBuffer& b) { frames += b.frameLength(); }).hasValue());
    EXPECT_EQ(recorder.recordingSignal()->microphoneName, devices.device(micSource)->name);
    // A null sink renders in blocks of up to 2 s while idle: wait for the first.
    ASSERT_TRUE(waitFor([&] { return frames.load() > 0; }, kServerWait));

    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), feedSink, path(QStringLiteral("known.wav"))});
    ASSERT_TRUE(player.waitForFinished(15000));
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    const qint64 afterPlay = frames.load();
    // Let the tail of the signal through the monitor before stopping.
    ASSERT_TRUE(waitFor([&] { return frames.load() >= afterPlay + 3 * AudioInput::kBufferFrames; }, kServerWait));
    recorder.stop();

    const auto rec = readRecording(*recorder.filePath());
    ASSERT_TRUE(rec && rec->head.format);
    EXPECT_EQ(rec->head.format->sampleRate, quint32(kRate));
    EXPECT_EQ(rec->head.format->channels, 1);
    // Finished: the sizes cover the whole file, and every captured frame is in it.
    EXPECT_EQ(qint64(rec->head.declaredDataSize), rec->fileSize - rec->head.dataOffset);
    EXPECT_EQ(qint64(rec->samples.size()), frames.load());
    EXPECT_DOUBLE_EQ(recorder.recordingSignal()->duration, double(frames.load()) / kRate);

    const auto first = std::find_if(rec->samples.begin(), rec->samples.end(), [](qint16 v) { return v != 0; });
    ASSERT_NE(first, rec->samples.end()) << "the signal never arrived";
    const auto offset = size_t(first - rec->samples.begin());
    ASSERT_GE(rec->samples.size(), offset + signal.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < signal.size(); ++i)
        mismatches += rec->samples[offset + i] != signal[i];
    EXPECT_EQ(mismatches, 0u);
    // Silence after the signal: nothing was added, and its length is the signal's.
    EXPECT_TRUE(std::all_of(rec->samples.begin() + long(offset + signal.size()), rec->samples.end(),
                            [](qint16 v) { return v == 0; }));
    EXPECT_GT(loudBuffers.load(), 0);
    EXPECT_GT(quietBuffers.load(), 0);
    EXPECT_GT(recorder.recordingSignal()->peakLevel, 0.6f); // ±8000 uniform is about −17 dBFS
}

// Not a pass/fail figure: printed for the report. A sine source answers as
// fast as the server can, so the difference is the recorder's own start.
TEST_F(PulseAudioInputTest, MeasuresStartToFirstBufferAgainstPulseAudiosOwnRecorder)
{
    const QString sine = veskaro::testing::uniqueName("vsk_sine");
    PulseModule source(QStringLiteral("module-sine-source"),
                       {QStringLiteral("source_name=") + sine, QStringLiteral("rate=16000"),
                        QStringLiteral("frequency=440")});
    ASSERT_TRUE(source.loaded());
    ASSERT_TRUE(waitFor([&] { return devices.device(sine).has_value(); }));
    std::vector<double> ours, theirs;
    for (int run = 0; run < 5; ++run) {
        AudioRecorder recorder(input, clock);
        recorder.setPreferredDeviceUid(sine);
        std::atomic<long long> firstBufferNs{0};
        const auto startedAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(recorder.start(folder(), [&](const PcmBuffer&) {
            if (firstBufferNs.load() == 0)
                firstBufferNs = (std::chrono::steady_clock::now() - startedAt).count();
        }).hasValue());
        ASSERT_TRUE(waitFor([&] { return firstBufferNs.load() > 0; }));
        recorder.stop();
        ours.push_back(double(firstBufferNs.load()) / 1e6);
        theirs.push_back(firstDataOfParec(sine) * 1e3);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::printf("start() to the first 4096-frame buffer written: median %.1f ms (min %.1f); PulseAudio's own "
                "recorder (parec, process start included) to its first 4096 frames: median %.1f ms (min %.1f); "
                "latency PulseAudio reports for the stream: %.1f ms\n",
                ours[2], ours[0], theirs[2], theirs[0], input.lastStreamLatencySeconds() * 1e3);
    EXPECT_GT(theirs[0], 0.0);
}

TEST_F(PulseAudioInputTest, AMicrophoneUnpluggedMidwayLeavesAValidFile)
{
    AudioRecorder recorder(input, clock);
    recorder.setPreferredDeviceUid(micSource);
    std::optional<AudioRecorderError> lost;
    recorder.setOnCaptureLost([&](const AudioRecorderError& e) { lost = e; });
    std::atomic<qint64> frames{0};
    ASSERT_TRUE(recorder.start(folder(), [&](const PcmBuffer& b) { frames += b.frameLength(); }).hasValue());
    ASSERT_TRUE(waitFor([&] { return frames.load() >= 2 * AudioInput::kBufferFrames; }, kServerWait));
    const QString file = *recorder.filePath();
    mic->unload();
    ASSERT_TRUE(waitFor([&] { return lost.has_value(); }, kServerWait));
    EXPECT_EQ(lost->kind, AudioRecorderError::Kind::DeviceLost);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.activeRecordingPath(), QString());
    const auto rec = readRecording(file);
    ASSERT_TRUE(rec);
    EXPECT_EQ(qint64(rec->head.declaredDataSize), rec->fileSize - rec->head.dataOffset);
    EXPECT_EQ(qint64(rec->samples.size()), frames.load());
    recorder.stop();
}

TEST_F(PulseAudioInputTest, AChosenMicrophoneThatIsGoneFallsBackToTheDefault)
{
    AudioRecorder recorder(input, clock);
    recorder.setPreferredDeviceUid(QStringLiteral("alsa_input.unplugged-usb-microphone"));
    std::atomic<qint64> frames{0};
    ASSERT_TRUE(recorder.start(std::nullopt, [&](const PcmBuffer& b) { frames += b.frameLength(); }).hasValue());
    // The signal names the microphone in use: the default.
    ASSERT_TRUE(devices.defaultDevice());
    EXPECT_EQ(recorder.recordingSignal()->microphoneName, devices.defaultDevice()->name);
    ASSERT_TRUE(waitFor([&] { return frames.load() > 0; }, kServerWait));
    recorder.stop();
}

TEST_F(PulseAudioInputTest, AMutedMicrophoneIsListedAsMuted)
{
    EXPECT_FALSE(devices.device(micSource)->muted);
    veskaro::testing::pactl({QStringLiteral("set-source-mute"), micSource, QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return devices.device(micSource)->muted; }));
}

TEST_F(PulseAudioInputTest, AMonitorIsNoMicrophone)
{
    EXPECT_FALSE(input.open(feedSink + QStringLiteral(".monitor")).hasValue());
    EXPECT_FALSE(input.open(QStringLiteral("no-such-source")).hasValue());
}

} // namespace
} // namespace veskaro
