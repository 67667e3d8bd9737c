// SPDX-License-Identifier: MIT
// A history recording played for real: the history list's play button through
// the Qt Multimedia player to the session's PulseAudio output.
#include <gtest/gtest.h>

#include <cmath>

#include <QTemporaryDir>
#include <QtEndian>

#include "app/history/history_model.h"
#include "app/history/history_repair_sweep.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "platform/linux/pulse/lazy_audio_file_player.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_user_defaults.h"
#include "pulse_session.h"
#include "support/wait.h"
#include "support/wav_bytes.h"

namespace veskaro {
namespace {

// Streams the server is playing now, one line each.
QStringList playingStreams()
{
    return testing::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(HistoryPlaybackTest, PlaysAHistoryRecordingToTheEndThroughTheSessionOutput)
{
    if (!testing::pulseRuns())
        GTEST_SKIP() << "no PulseAudio server in this session";
    QTemporaryDir folder;
    QTemporaryDir logDir;
    {
        QFile wav(folder.filePath(QStringLiteral("20250618-115900.wav")));
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.write(testing::toneWav(1.0));
        QFile txt(folder.filePath(QStringLiteral("20250618-115900.txt")));
        ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
        txt.write("engine: apple\nfinal: 再生のテスト\n");
    }
    HistoryRepairSweep sweep;
    FakeUserDefaults defaults;
    VirtualClock clock(QDateTime(QDate(2025, 6, 19), QTime(12, 0), veskaro::dates::kUtc));
    FakePasteboard pasteboard;
    // As in the program: Qt Multimedia is a module loaded by the first play.
    LazyAudioFilePlayer player;
    HistoryModel::Services s;
    s.folder = folder.path();
    s.defaults = &defaults;
    s.clock = &clock;
    s.pasteboard = &pasteboard;
    s.player = &player;
    s.logPath = logDir.filePath(QStringLiteral("debug-keys.log"));
    s.repairSweep = &sweep;
    HistoryModel model(std::move(s));
    model.reload();
    ASSERT_TRUE(testing::waitFor([&] { return model.entries().size() == 1; }));
    const HistoryModel::Entry entry = model.entries().first();

    const qsizetype before = playingStreams().size();
    EXPECT_FALSE(player.isLoaded());
    model.togglePlay(entry);
    EXPECT_TRUE(player.isLoaded());
    EXPECT_EQ(model.playingID(), entry.id);
    EXPECT_TRUE(testing::waitFor([&] { return playingStreams().size() > before; }, 5000))
        << "no stream reached the PulseAudio server";
    // The recording plays to its end, and the row goes back to "play".
    EXPECT_TRUE(testing::waitFor([&] { return model.playingID().isEmpty(); }, 8000));
    EXPECT_TRUE(testing::waitFor([&] { return playingStreams().size() == before; }, 5000));
}

} // namespace
} // namespace veskaro
