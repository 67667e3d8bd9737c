// SPDX-License-Identifier: MIT
// The first dictation right after the program started keeps the start of
// what was said: a known signal already plays into the virtual microphone
// when the hot key is pressed, and the recording's first 200 ms must be one
// unbroken stretch of it — a buffer lost or repeated while the microphone
// opens (other work loading libraries at that moment) breaks the match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include "core/kit/wav_reader.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "support/wait.h"

namespace veskaro::e2e {
namespace {

constexpr int kRate = 16000; // the virtual microphone's rate
constexpr int kBlock = kRate / 100;

// A 440 Hz tone whose loudness changes every 10 ms in a fixed pseudo-random
// order: any 100 ms of it is found in one place only.
std::vector<double> signal(double seconds)
{
    std::vector<double> out(size_t(seconds * kRate));
    quint32 state = 12345;
    double level = 0.5;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % kBlock == 0) {
            state = state * 1664525u + 1013904223u;
            level = 0.1 + 0.8 * double(state >> 8) / double(1u << 24);
        }
        out[i] = level * std::sin(2 * std::numbers::pi * 440.0 * double(i) / kRate);
    }
    return out;
}

bool writeWav(const QString& path, const std::vector<double>& samples)
{
    QByteArray data;
    data.resize(qsizetype(samples.size() * 2));
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(qint16(std::lround(samples[i] * 32767)), data.data() + i * 2);
    QByteArray head("RIFF");
    const auto u32 = [&head](quint32 v) { head.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&head](quint16 v) { head.append(reinterpret_cast<const char*>(&v), 2); };
    u32(quint32(36 + data.size()));
    head.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    head.append("data");
    u32(quint32(data.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(head + data) == head.size() + data.size();
}

// Channel 0 of a 16-bit WAV and its rate; empty when it is no such file.
std::vector<double> readWav(const QString& path, int* rate)
{
    const QByteArray bytes = readBytes(path);
    const auto head = WavReader::read(bytes);
    if (!head || !head->format || head->format->bitsPerSample != 16 || head->format->blockAlign == 0)
        return {};
    *rate = int(head->format->sampleRate);
    std::vector<double> out;
    for (qint64 at = head->dataOffset; at + 1 < bytes.size(); at += head->format->blockAlign)
        out.push_back(qFromLittleEndian<qint16>(bytes.constData() + at) / 32768.0);
    return out;
}

double correlation(const std::vector<double>& a, size_t aFrom, const std::vector<double>& b, size_t bFrom, size_t n)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += a[aFrom + i] * b[bFrom + i];
        aa += a[aFrom + i] * a[aFrom + i];
        bb += b[bFrom + i] * b[bFrom + i];
    }
    return (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0;
}

// Right after the start the field cannot be checked yet, and such a
// dictation is recognised on the device only: a generated model is there.
class MicrophoneStart : public DictationFixture {
protected:
    void SetUp() override
    {
        DictationFixture::SetUp();
        if (HasFatalFailure())
            return;
        // What is recognised does not matter here, only what was recorded.
        ASSERT_NO_FATAL_FAILURE(installGeneratedModel(2));
    }
};

TEST_F(MicrophoneStart, TheFirstRecordingRightAfterTheStartKeepsItsBeginning)
{
    const std::vector<double> played = signal(20);
    const QString signalPath = program.home() + QStringLiteral("/signal.wav");
    ASSERT_TRUE(writeWav(signalPath, played));

    // Playing already when the key is pressed, however long the start takes.
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), signalPath});
    ASSERT_TRUE(player.waitForStarted(5000));
    struct StopPlayer {
        QProcess& p;
        ~StopPlayer()
        {
            p.kill();
            p.waitForFinished(5000);
        }
    } stopPlayer{player};

    ASSERT_TRUE(program.start()) << diagnostics();
    const qint64 pid = program.pid();
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+shift+space")));
    ASSERT_TRUE(testing::waitFor([&] { return isRecordingFromVirtualMicrophone(pid); }, 10000))
        << "the hot key started no recording" << diagnostics();
    QString recording;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            const QStringList wavs = program.historyFiles(QStringLiteral("wav"));
            recording = wavs.isEmpty() ? QString() : program.historyFolder() + QLatin1Char('/') + wavs.first();
            return !recording.isEmpty() && recordedSeconds(recording) >= 0.6;
        },
        10000))
        << diagnostics();
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+shift+space")));
    ASSERT_TRUE(testing::waitFor([&] { return !isRecordingFromVirtualMicrophone(pid); }, 10000)) << diagnostics();
    ASSERT_EQ(player.state(), QProcess::Running) << "the signal ended before the recording did";

    // The recording's header is written once it is closed, after the stop.
    int rate = 0;
    std::vector<double> recorded;
    testing::waitFor([&] { return !(recorded = readWav(recording, &rate)).empty(); }, 10000);
    ASSERT_EQ(rate, kRate) << "the virtual microphone records at " << kRate << " Hz";
    const size_t window = kRate / 10;
    ASSERT_GE(recorded.size(), 2 * window);

    // Where the recording's first 100 ms lie in what was played.
    size_t best = 0;
    double bestScore = -1;
    for (size_t at = 0; at + 2 * window <= played.size(); ++at) {
        const double score = correlation(recorded, 0, played, at, window);
        if (score > bestScore) {
            bestScore = score;
            best = at;
        }
    }
    EXPECT_GT(bestScore, 0.95) << "the first 100 ms are no stretch of the played signal";
    // The next 100 ms follow on without a gap.
    EXPECT_GT(correlation(recorded, window, played, best + window, window), 0.95)
        << "the recording skips or repeats audio in its second 100 ms";
    EXPECT_TRUE(program.quit()) << diagnostics();
}

} // namespace
} // namespace veskaro::e2e
