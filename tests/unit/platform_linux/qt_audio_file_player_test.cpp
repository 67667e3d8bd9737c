// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/linux/pulse/qt_audio_file_player.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Checks that opening a recording gives a null result both for a file of 200 "x" bytes, which has
// no WAV header, and for a path without a file.
class QtAudioFilePlayerTest : public testing::TempDirTest {};

TEST_F(QtAudioFilePlayerTest, RefusesFilesThatAreNoRecording)
{
    QtAudioFilePlayer player;
    writeFile(QStringLiteral("notes.wav"), QByteArray(200, 'x'));
    EXPECT_EQ(player.open(path(QStringLiteral("notes.wav")), {}), nullptr);
    EXPECT_EQ(player.open(path(QStringLiteral("missing.wav")), {}), nullptr);
}

} // namespace
} // namespace veskaro
