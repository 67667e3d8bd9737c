// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFile>

#include "core/audio/system_audio_muter.h"
#include "platform/testing/fake_system_audio_output.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

using Control = SystemAudioOutput::Control;
using Address = SystemAudioOutput::Address;
using Write = FakeSystemAudioOutput::Write;

// Checks how SystemAudioMuter silences the default output and gives the sound back, using a fake
// output that logs successful writes. Engaging notes the old values in a state file and then
// changes the controls; restoring undoes the changes in reverse order and removes the file. If the
// program ends in between, restoreLeftover does the same work from the file at the next start.
// That file is the one link between two runs, so the tests watch when it appears and disappears.
const QString kSink = QStringLiteral("alsa_output.speakers");
// Element 0 is the main control of the output, 1 and up are its single channels.
Address mute(int element) { return {kSink, Control::Mute, element}; }
Address volume(int element) { return {kSink, Control::Volume, element}; }

class SystemAudioMuterTest : public veskaro::testing::TempDirTest {
protected:
    SystemAudioMuterTest() { output.setDefault(kSink); }
    QString state() const { return path(QStringLiteral("muted-output.json")); }
    FakeSystemAudioOutput output;
};

// Each row gives the controls an output has and the exact writes expected. A working main mute is
// preferred to volume; a mute that cannot be set or fails to write leads on to the next choice. A
// control that is already silent is not written at all, so restoring cannot unmute what the user
// had muted.
TEST_F(SystemAudioMuterTest, SilencesWithTheLeastChangeAndUndoesNewestFirst)
{
    struct Row {
        const char* name;
        std::vector<std::pair<Address, FakeSystemAudioOutput::ControlState>> controls;
        std::vector<Write> engaged;
        std::vector<Write> restored;
    };
    const std::vector<Row> rows{
        {"main mute switch", {{mute(0), {0}}, {volume(0), {0.6f}}}, {{mute(0), 1}}, {{mute(0), 0}}},
        {"main mute already on: untouched", {{mute(0), {1}}}, {}, {}},
        {"mute on channels 1 and 2 only",
         {{mute(1), {0}}, {mute(2), {0}}},
         {{mute(1), 1}, {mute(2), 1}},
         {{mute(2), 0}, {mute(1), 0}}},
        {"main mute not settable: channel mutes", {{mute(0), {0, false}}, {mute(1), {0}}}, {{mute(1), 1}}, {{mute(1), 0}}},
        {"no mute: main volume", {{volume(0), {0.6f}}}, {{volume(0), 0}}, {{volume(0), 0.6f}}},
        {"mute write fails: volume instead",
         {{mute(0), {0, true, true}}, {volume(0), {0.6f}}},
         {{volume(0), 0}},
         {{volume(0), 0.6f}}},
        {"volume already 0: untouched", {{volume(0), {0}}}, {}, {}},
        {"channel volumes", {{volume(1), {0.3f}}, {volume(2), {0.4f}}}, {{volume(1), 0}, {volume(2), 0}},
         {{volume(2), 0.4f}, {volume(1), 0.3f}}},
        {"nothing to set", {}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new output per row keeps the write log free of earlier rows.
        FakeSystemAudioOutput out;
        out.setDefault(kSink);
        for (const auto& [a, s] : row.controls)
            out.setControl(a, s);
        SystemAudioMuter muter(out, state());
        muter.engage();
        EXPECT_EQ(out.writes(), row.engaged);
        muter.restore();
        // The log is cumulative, so after restoring it has to hold the engage writes followed by
        // the undo writes.
        auto all = row.engaged;
        all.insert(all.end(), row.restored.begin(), row.restored.end());
        EXPECT_EQ(out.writes(), all);
        EXPECT_FALSE(QFile::exists(state()));
    }
}

// A second engage must not read the muted value as the original: it would note 1 instead of 0, and
// restoring would leave the output muted.
TEST_F(SystemAudioMuterTest, EngagesOnceAndRestoresOnce)
{
    output.setControl(mute(0), {0});
    SystemAudioMuter muter(output, state());
    muter.restore(); // not engaged: nothing
    muter.engage();
    muter.engage();
    muter.restore();
    muter.restore();
    EXPECT_EQ(output.writes(), (std::vector<Write>{{mute(0), 1}, {mute(0), 0}}));
}

TEST_F(SystemAudioMuterTest, WithoutADefaultOutputItDoesNotLookAgainUntilRestored)
{
    output.setDefault(std::nullopt);
    SystemAudioMuter muter(output, state());
    muter.engage();
    muter.engage();
    // Having found no output still counts as engaged. That is why the second engage does not ask
    // for the default again, and why a restore is needed before another look.
    EXPECT_TRUE(muter.isEngaged());
    EXPECT_EQ(output.defaultReads(), 1);
    muter.restore();
    EXPECT_FALSE(muter.isEngaged());
}

TEST_F(SystemAudioMuterTest, TheChangeIsWrittenDownBeforeItIsMade)
{
    output.setControl(mute(0), {0});
    SystemAudioMuter muter(output, state());
    muter.engage();
    // The note has to be on disk while the sound is off, since it is all a later start can work
    // from.
    EXPECT_TRUE(QFile::exists(state()));
    // The program ends here without restoring; the next start gives the sound back.
    SystemAudioMuter::restoreLeftover(output, state());
    EXPECT_EQ(output.read(mute(0)), 0.0f);
    EXPECT_FALSE(QFile::exists(state()));
}

// A leftover is undone only where the control still has the value the muter gave it: 1 for a mute,
// 0 for a volume. A volume noted as 0.7 and since raised to 0.2 therefore stays at 0.2.
TEST_F(SystemAudioMuterTest, LeftoverRestoreLeavesWhatTheUserChangedSince)
{
    struct Row {
        const char* name;
        Address address;
        float before;
        float userSetSince;
        float expectedAfter;
    };
    const std::vector<Row> rows{
        {"still as we left it: restored", mute(0), 0, 1, 0},
        {"the user unmuted it already", mute(0), 0, 0, 0},
        {"volume still 0: restored", volume(0), 0.7f, 0, 0.7f},
        {"the user turned the volume up since: kept", volume(0), 0.7f, 0.2f, 0.2f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSystemAudioOutput out;
        out.setDefault(kSink);
        out.setControl(row.address, {row.before});
        {
            // The muter goes out of scope while engaged. Its destructor leaves both the output and
            // the state file as they are, which stands for a program that ended early.
            SystemAudioMuter muter(out, state());
            muter.engage();
        }
        // Sets what the next start will find. Where this equals the value the muter wrote, it
        // stands for a user who changed nothing.
        out.write(row.address, row.userSetSince);
        SystemAudioMuter::restoreLeftover(out, state());
        EXPECT_FLOAT_EQ(*out.read(row.address), row.expectedAfter);
    }
}

TEST_F(SystemAudioMuterTest, AnOutputThatIsAwayAtTheNextStartIsRestoredWhenItIsBack)
{
    output.setControl(mute(0), {0});
    {
        SystemAudioMuter muter(output, state());
        muter.engage();
    }
    output.removeDevice(kSink);
    SystemAudioMuter::restoreLeftover(output, state());
    // The file is kept while the device is away; removing it would lose the old value and leave
    // the output muted on its return.
    EXPECT_TRUE(QFile::exists(state()));
    // The device comes back still muted, so the second attempt finds its own value and can finish.
    output.setControl(mute(0), {1});
    SystemAudioMuter::restoreLeftover(output, state());
    EXPECT_EQ(output.read(mute(0)), 0.0f);
    EXPECT_FALSE(QFile::exists(state()));
}

TEST_F(SystemAudioMuterTest, WithoutAPlaceToNoteTheChangeNothingIsMuted)
{
    output.setControl(mute(0), {0});
    // A plain file stands where the folder would have to be, so the state file cannot be created.
    // Engaging then has to leave the output alone, since the change could not be undone after a
    // crash.
    writeFile(QStringLiteral("blocker"), "x");
    SystemAudioMuter muter(output, path(QStringLiteral("blocker/muted-output.json")));
    muter.engage();
    EXPECT_TRUE(output.writes().empty());
}

} // namespace
} // namespace veskaro
