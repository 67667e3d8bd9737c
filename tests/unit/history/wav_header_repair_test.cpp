// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/history/active_recording.h"
#include "core/history/wav_header_repair.h"
#include "history_fixtures.h"
#include "support/temp_dir.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

using WavHeaderRepair::Result;
namespace Reason = WavHeaderRepair::Reason;
using testing::le32At;
using testing::wavBytes;

// Runs the WAV header repair on real files in a temporary folder, both one file at a time and as a
// sweep over the whole folder. A typical test writes a WAV whose declared sizes disagree with its
// audio, runs the repair, then reads the bytes back to check the size fields and what had to stay
// unchanged. Sweeps also take a guard holding the current time and an optional recorder, because a
// recording still in progress has the same zero sizes as one that was cut off.
class WavHeaderRepairTest : public testing::TempDirTest {
protected:
    // The test folder is passed as the owning folder, so names are relative to it and anything
    // that resolves elsewhere must be refused.
    Result repair(const QString& name) { return WavHeaderRepair::repairIfTruncated(path(name), root()); }
    // A sweep long after every file was written.
    WavHeaderRepair::SweepGuard later(const ActiveRecording* recorder = nullptr) const
    {
        // Setting the sweep's clock an hour ahead keeps files the test has just written from being
        // skipped as too recent. With the default null recorder, no file is excluded as the active
        // one.
        return {QDateTime::currentDateTimeUtc().addSecs(3600), recorder};
    }
};

TEST_F(WavHeaderRepairTest, RewritesBothSizesFromTheRealLength)
{
    struct Row {
        const char* name;
        qint64 audio;
        Result expected;
        quint32 riff;
        quint32 data;
    };
    // A frame is 4 bytes here. For 1002 bytes of audio the data size rounds down to 1000, while
    // the RIFF size still covers the whole file: 44 + 1002 - 8 = 1038. With 3 bytes there is no
    // whole frame, so the header keeps its zeros.
    const Row rows[] = {
        {"whole frames", 1000, Result::repaired(1000), 1036, 1000},
        {"a partial frame stays outside the data", 1002, Result::repaired(1000), 1038, 1000},
        {"less than one frame", 3, Result::notNeeded(), 0, 0},
        {"no audio", 0, Result::notNeeded(), 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The second argument is the data size the header declares; 0 with audio behind it is the
        // state a repair has to recognise.
        writeFile(QStringLiteral("r.wav"), wavBytes(row.audio, 0));
        EXPECT_EQ(repair(QStringLiteral("r.wav")), row.expected);
        const QByteArray after = readFile(QStringLiteral("r.wav"));
        EXPECT_EQ(after.size(), 44 + row.audio);
        EXPECT_EQ(le32At(after, 4), row.riff);
        EXPECT_EQ(le32At(after, 40), row.data);
        EXPECT_EQ(after.mid(44), QByteArray(row.audio, '\x11')); // audio untouched
    }
}

TEST_F(WavHeaderRepairTest, LeavesSoundHeadersAlone)
{
    // The declared sizes match the content: 1000 bytes of data, and 1000 + 36 = 1036 for RIFF.
    const QByteArray sound = wavBytes(1000, 1000, 1036);
    writeFile(QStringLiteral("ok.wav"), sound);
    ::chmod(QFile::encodeName(path(QStringLiteral("ok.wav"))).constData(), 0400); // not writable: still just examined
    // If write access were demanded before the sizes were compared, an ordinary user would get
    // cannotWrite here instead of notNeeded.
    EXPECT_EQ(repair(QStringLiteral("ok.wav")), Result::notNeeded());
    EXPECT_EQ(readFile(QStringLiteral("ok.wav")), sound);
}

TEST_F(WavHeaderRepairTest, WalksPastOtherChunksIncludingTheirPadByte)
{
    // RIFF pads an odd-sized chunk to an even length without counting the pad in its size field.
    // This chunk takes 8 + 7 + 1 = 16 bytes, and a walk that skipped only 15 would miss the data
    // chunk by one.
    const QByteArray list = QByteArray("LIST") + QByteArray("\x07\x00\x00\x00", 4) + QByteArray(7, 'i') + '\0';
    writeFile(QStringLiteral("list.wav"), wavBytes(400, 0, 0, 4, 16000, list));
    EXPECT_EQ(repair(QStringLiteral("list.wav")), Result::repaired(400));
    const QByteArray after = readFile(QStringLiteral("list.wav"));
    // The extra chunk moves the data size from offset 40 to 56. The RIFF size must include that
    // chunk too: 44 + 16 + 400 - 8 = 452.
    EXPECT_EQ(le32At(after, 40 + 16), 400u);
    EXPECT_EQ(le32At(after, 4), quint32(after.size() - 8));
}

TEST_F(WavHeaderRepairTest, RefusesWhatItCannotRepair)
{
    // The size bytes are little-endian 0x2000, so 8192 bytes of filler push the data header out of
    // the part of the file that is examined.
    const QByteArray farChunk = QByteArray("JUNK") + QByteArray("\x00\x20\x00\x00", 4) + QByteArray(0x2000, '\0');
    // Without a fmt chunk there is no block alignment to tell how long a frame is, so the audio
    // cannot be cut to whole frames.
    QByteArray noFmt = "RIFF" + QByteArray(4, '\0') + "WAVE" + "data" + QByteArray(4, '\0') + QByteArray(100, 'a');
    QByteArray zeroAlign = wavBytes(100, 0, 0, 0);
    struct Row {
        const char* name;
        QByteArray bytes;
        QString reason;
    };
    const Row rows[] = {
        {"too short", QByteArray("RIFF\0\0\0\0WAVE", 12), Reason::notWav},
        {"not RIFF", QByteArray(100, 'x'), Reason::notWav},
        {"data chunk beyond the examined head", wavBytes(100, 0, 0, 4, 16000, farChunk), Reason::notWav},
        {"no fmt before data", noFmt, Reason::notWav},
        {"zero block alignment", zeroAlign, Reason::notWav},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(QStringLiteral("bad.wav"), row.bytes);
        EXPECT_EQ(repair(QStringLiteral("bad.wav")), Result::cannotRepair(row.reason));
        // A refusal must leave the file identical byte for byte, with no half-written header.
        EXPECT_EQ(readFile(QStringLiteral("bad.wav")), row.bytes);
    }
    EXPECT_EQ(repair(QStringLiteral("missing.wav")), Result::cannotRepair(Reason::cannotOpen));
}

TEST_F(WavHeaderRepairTest, ReportsAReadOnlyTruncatedFileAsNotWritable)
{
    const QByteArray cut = wavBytes(1000, 0);
    writeFile(QStringLiteral("ro.wav"), cut);
    ::chmod(QFile::encodeName(path(QStringLiteral("ro.wav"))).constData(), 0400);
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    // The file can be read and was found to be truncated, so the reason is cannotWrite rather than
    // cannotOpen.
    EXPECT_EQ(repair(QStringLiteral("ro.wav")), Result::cannotRepair(Reason::cannotWrite));
    EXPECT_EQ(readFile(QStringLiteral("ro.wav")), cut);
}

TEST_F(WavHeaderRepairTest, NeverTouchesFilesOutsideTheOwningFolder)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + QStringLiteral("/victim.wav");
    const QByteArray cut = wavBytes(1000, 0);
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cut);
    }
    EXPECT_EQ(WavHeaderRepair::repairIfTruncated(outside, root()), Result::cannotRepair(Reason::outsideFolder));

    // A link inside the folder that leads out of it.
    ASSERT_TRUE(QFile::link(outside, path(QStringLiteral("link.wav"))));
    // The link's own path lies inside the folder, so a comparison of path text would accept it.
    // Containment has to be judged on the resolved target.
    EXPECT_EQ(repair(QStringLiteral("link.wav")), Result::cannotRepair(Reason::outsideFolder));
    // A folder inside that is really a link to elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere.path(), path(QStringLiteral("sub"))));
    EXPECT_EQ(repair(QStringLiteral("sub/victim.wav")), Result::cannotRepair(Reason::outsideFolder));
    // The owning folder itself is not inside.
    EXPECT_EQ(WavHeaderRepair::repairIfTruncated(root(), root()), Result::cannotRepair(Reason::outsideFolder));

    // The folder now holds both links, and the sweep must pass over them as the single repair
    // does. The outside file is read back below to confirm it.
    EXPECT_EQ(WavHeaderRepair::repairAll(root(), std::nullopt, later()), (WavHeaderRepair::SweepTotals{0, 0}));
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), cut);
}

TEST_F(WavHeaderRepairTest, RepairsALinkThatStaysInsideTheFolder)
{
    // The counterpart of the previous test: a link is not refused for being a link. Its target
    // resolves inside the folder, so the repair goes through to the real file.
    ASSERT_TRUE(QDir(root()).mkdir(QStringLiteral("sub")));
    writeFile(QStringLiteral("sub/real.wav"), wavBytes(800, 0));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("sub/real.wav")), path(QStringLiteral("alias.wav"))));
    EXPECT_EQ(repair(QStringLiteral("alias.wav")), Result::repaired(800));
    EXPECT_EQ(le32At(readFile(QStringLiteral("sub/real.wav")), 40), 800u);
}

TEST_F(WavHeaderRepairTest, KeepsTheModificationTime)
{
    writeFile(QStringLiteral("r.wav"), wavBytes(1000, 0));
    // Rewriting the header would normally move the modification time to now. The 250 milliseconds
    // show that the restored time keeps its fraction of a second. The sweep selects files by this
    // time, so a changed stamp could alter a later selection.
    const QDateTime old = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 250), veskaro::dates::kUtc);
    testing::setModified(path(QStringLiteral("r.wav")), old);
    ASSERT_EQ(repair(QStringLiteral("r.wav")), Result::repaired(1000));
    EXPECT_EQ(testing::modifiedAt(path(QStringLiteral("r.wav"))), old);
}

// Reports one fixed path as the recording in progress, which lets a sweep test name the file that
// must be left alone.
class FixedRecording final : public ActiveRecording {
public:
    explicit FixedRecording(QString path) : m_path(std::move(path)) {}
    QString activeRecordingPath() const override { return m_path; }

private:
    QString m_path;
};

TEST_F(WavHeaderRepairTest, SweepRepairsEligibleRecordingsOnly)
{
    // Recordings modified before this moment are outside the sweep. old.wav is set one second
    // earlier, the others a day later.
    const QDateTime bound(QDate(2025, 1, 10), QTime(0, 0), veskaro::dates::kUtc);
    writeFile(QStringLiteral("new.wav"), wavBytes(1000, 0));
    writeFile(QStringLiteral("NEW2.WAV"), wavBytes(2000, 0));
    writeFile(QStringLiteral("old.wav"), wavBytes(1000, 0));
    writeFile(QStringLiteral("sound.wav"), wavBytes(500, 500, 536));
    writeFile(QStringLiteral("notes.txt"), wavBytes(1000, 0));
    writeFile(QStringLiteral(".hidden.wav"), wavBytes(1000, 0));
    writeFile(QStringLiteral("recording.wav"), wavBytes(4000, 0));
    // With these files past the bound, each one left out has another reason: sound.wav has correct
    // sizes, notes.txt the wrong extension, .hidden.wav a leading dot, and recording.wav is the
    // active recording.
    for (const char* name : {"new.wav", "NEW2.WAV", "sound.wav", "notes.txt", ".hidden.wav", "recording.wav"})
        testing::setModified(path(QString::fromLatin1(name)), bound.addDays(1));
    testing::setModified(path(QStringLiteral("old.wav")), bound.addSecs(-1));

    // Only the first sweep gets this recorder. The last one passes none, so recording.wav is
    // repaired along with old.wav: 4000 + 1000 = 5000 bytes, while the two files already repaired
    // add nothing.
    const FixedRecording recorder(path(QStringLiteral("recording.wav")));
    // new.wav and NEW2.WAV make two files and 1000 + 2000 bytes, so the extension matches in
    // either case.
    EXPECT_EQ(WavHeaderRepair::repairAll(root(), bound, later(&recorder)), (WavHeaderRepair::SweepTotals{2, 3000}));
    EXPECT_EQ(le32At(readFile(QStringLiteral("old.wav")), 40), 0u);
    EXPECT_EQ(le32At(readFile(QStringLiteral("recording.wav")), 40), 0u);
    EXPECT_EQ(le32At(readFile(QStringLiteral(".hidden.wav")), 40), 0u);
    EXPECT_EQ(le32At(readFile(QStringLiteral("notes.txt")), 40), 0u);

    // Without a bound the older recording is repaired too.
    EXPECT_EQ(WavHeaderRepair::repairAll(root(), std::nullopt, later()), (WavHeaderRepair::SweepTotals{2, 5000}));
}

TEST_F(WavHeaderRepairTest, SweepSkipsAFileWrittenAMomentAgo)
{
    // Without a recorder to ask, a file written within the last seconds may be
    // the recording in progress, whose header is 0 until it closes.
    writeFile(QStringLiteral("live.wav"), wavBytes(1000, 0));
    const QDateTime written = QDateTime(QDate(2025, 3, 1), QTime(12, 0), veskaro::dates::kUtc);
    testing::setModified(path(QStringLiteral("live.wav")), written);
    // The guard's time is an argument, so no waiting is needed: 3 seconds after the write the file
    // is skipped, 60 seconds after it is repaired.
    EXPECT_EQ(WavHeaderRepair::repairAll(root(), std::nullopt, {written.addSecs(3), nullptr}).repaired, 0);
    EXPECT_EQ(WavHeaderRepair::repairAll(root(), std::nullopt, {written.addSecs(60), nullptr}).repaired, 1);
}

TEST_F(WavHeaderRepairTest, SweepOfAMissingFolderRepairsNothing)
{
    // A missing folder is not an error; it gives the same zero totals as a sweep with nothing to
    // repair.
    EXPECT_EQ(WavHeaderRepair::repairAll(path(QStringLiteral("absent")), std::nullopt, later()),
              (WavHeaderRepair::SweepTotals{0, 0}));
}

TEST(WavHeaderRepairLogTest, LogLine)
{
    // The arguments are the number of files and the bytes recovered, in the order SweepTotals
    // holds them.
    EXPECT_EQ(WavHeaderRepair::repairLogLine(2, 96000), QStringLiteral("録音中に落ちて0秒になっていた録音を修復: 2本・96000バイト"));
}

} // namespace
} // namespace veskaro
