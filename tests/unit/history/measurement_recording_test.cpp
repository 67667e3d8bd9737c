// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/history/measurement_recording.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Checks that discarding a recording deletes the audio file and the .txt of the same base name
// while other recordings stay. Each test sets up files in the fixture's folder, calls discard with
// the recording's path, and compares the returned bool with what is left on disk.
class MeasurementRecordingTest : public testing::TempDirTest {};

TEST_F(MeasurementRecordingTest, RemovesTheRecordingTogetherWithItsSidecar)
{
    writeFile(QStringLiteral("20250203-090000.wav"), QByteArray(100, 'x'));
    writeFile(QStringLiteral("20250203-090000.txt"), "final: テスト\n");
    writeFile(QStringLiteral("20250203-090001.wav"), QByteArray(100, 'y')); // another dictation stays

    EXPECT_TRUE(MeasurementRecording::discard(path(QStringLiteral("20250203-090000.wav"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("20250203-090000.wav"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("20250203-090000.txt"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("20250203-090001.wav"))));

    // Only the recording was written (no sidecar yet): still fully discarded.
    writeFile(QStringLiteral("only.wav"), QByteArray(10, 'z'));
    EXPECT_TRUE(MeasurementRecording::discard(path(QStringLiteral("only.wav"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("only.wav"))));
}

TEST_F(MeasurementRecordingTest, RemovesLinksWithoutFollowingThemAndLeavesFolders)
{
    writeFile(QStringLiteral("precious.wav"), "keep");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("precious.wav")), path(QStringLiteral("m.wav"))));
    // A folder in the sidecar's place cannot be removed as a file, so discard reports failure
    // although the link itself goes.
    ASSERT_TRUE(QDir(root()).mkdir(QStringLiteral("m.txt")));

    EXPECT_FALSE(MeasurementRecording::discard(path(QStringLiteral("m.wav")))); // the folder is left
    // isSymLink looks at the link itself, whereas exists would follow it and miss a link whose
    // target is gone.
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("m.wav"))).isSymLink());
    EXPECT_EQ(readFile(QStringLiteral("precious.wav")), "keep");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("m.txt"))).isDir());
}

} // namespace
} // namespace veskaro
