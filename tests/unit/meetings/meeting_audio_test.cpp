// SPDX-License-Identifier: MIT
// The cloud limits and their texts, and the meeting scratch folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <utime.h>

#include "core/meetings/disposable_audio_file.h"
#include "core/meetings/meeting_audio_retention.h"
#include "core/meetings/meeting_audio_temp.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/cloud/meeting_audio_import.h"
#include "platform/testing/fake_audio_file_decoder.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

namespace Import = MeetingAudioImport;
// Covers what happens to meeting audio around the transcription itself. The first half checks the
// size and length limits of the cloud engine and the sentences that explain them, with the
// on-device engine as the case without limits. The second half works on real files below a private
// scratch root: a path must first prove to lie inside the root to become a DisposableAudioFile,
// and only such a file can be handed to MeetingAudioRetention, which keeps a single recording.
const EngineKind Cloud = ElevenLabsRecogniser::kind;

TEST(MeetingAudioImportTest, SizeAndDurationTexts)
{
    EXPECT_EQ(Import::sizeText(0), QStringLiteral("0 MB"));
    // Units are powers of 1024, so this is 1.5 MB and rounds up to 2.
    EXPECT_EQ(Import::sizeText(1'572'864), QStringLiteral("2 MB"));
    EXPECT_EQ(Import::sizeText(1'073'741'824), QStringLiteral("1.0 GB"));
    EXPECT_EQ(Import::sizeText(3'221'225'472), QStringLiteral("3.0 GB"));
    struct Row {
        double seconds;
        QString expected;
    };
    // Seconds are rounded to whole minutes before they are split into hours: 3570 s is 59.5
    // minutes and becomes 60, hence one hour, while 3569 s stays at 59 minutes.
    const Row rows[] = {{36000, QStringLiteral("10時間")}, {5400, QStringLiteral("1時間30分")},
                        {3570, QStringLiteral("1時間")},   {3569, QStringLiteral("59分")},
                        {30, QStringLiteral("1分")},       {29, QStringLiteral("0分")}};
    for (const Row& row : rows)
        EXPECT_EQ(Import::durationText(row.seconds), row.expected) << row.seconds;
}

TEST(MeetingAudioImportTest, LimitsRefuseAndWarnOnlyTheCloudEngine)
{
    const QString advice = QStringLiteral(
        "設定で認識エンジンを「オンデバイス」に切り替えると、大きさや長さの制限なく、この端末だけで文字起こしできます（話者ごとの書き分けはできません）。");
    // The limits are 2 GB (2,147,483,648 bytes) and ten hours (36,000 s). One byte or one second
    // more is refused, although the rounded texts then show the same figure for the file and for
    // the limit.
    EXPECT_EQ(Import::rejectionMessage(2'147'483'648, 36'000, Cloud), std::nullopt) << "exactly the limits pass";
    EXPECT_EQ(Import::rejectionMessage(2'147'483'649, std::nullopt, Cloud),
              QStringLiteral("このファイルは大きすぎます（2.0 GB）。クラウド（Scribe）へ送れるのは 2.0 GB までです。") + advice);
    EXPECT_EQ(Import::rejectionMessage(10, 36'001, Cloud),
              QStringLiteral("このファイルは長すぎます（10時間）。クラウド（Scribe）へ送れるのは 10時間までです。") + advice);
    // 40,000 s is 666.7 minutes, rounded to 667: 11 hours and 7 minutes.
    EXPECT_EQ(Import::recordingRejectionMessage(10, 40'000, Cloud),
              QStringLiteral("この録音は長すぎて、クラウド（Scribe）へ送れません（11時間7分・送れるのは 10時間まで）。"));
    EXPECT_EQ(Import::recordingRejectionMessage(3'221'225'472, 1, Cloud),
              QStringLiteral("この録音は長すぎて、クラウド（Scribe）へ送れません（3.0 GB・送れるのは 2.0 GB まで）。"));
    // A warning comes before the refusal: 34,200 s is 95 % of ten hours and brings one, 30,000 s
    // is 83 % and does not. The size here is only about a tenth of its limit, so the length alone
    // triggers it.
    EXPECT_TRUE(Import::recordingNearLimitMessage(214'748'365, 34'200, Cloud)->startsWith(QStringLiteral("まもなく")));
    EXPECT_TRUE(Import::recordingNearLimitMessage(2'168'958'484, 10, Cloud)->endsWith(QStringLiteral("文字起こしできます")));
    EXPECT_EQ(Import::recordingNearLimitMessage(0, 30'000, Cloud), std::nullopt);
    // Zero bytes and 1 TB, both with a billion seconds: neither value may matter on the device.
    for (qint64 bytes : {qint64(0), qint64(1) << 40}) {
        EXPECT_EQ(Import::rejectionMessage(bytes, 1e9, EngineKind::OnDevice), std::nullopt);
        EXPECT_EQ(Import::recordingNearLimitMessage(bytes, 1e9, EngineKind::OnDevice), std::nullopt);
    }
}

TEST(MeetingAudioImportTest, MeasuredSecondsNeedReadableAudio)
{
    FakeAudioFileDecoder decoder;
    FakeAudioFileDecoder::File file;
    file.sampleRate = 48000;
    file.channels = {std::vector<float>(96000, 0.f)};
    decoder.addFile(QStringLiteral("/a.wav"), file);
    decoder.addFile(QStringLiteral("/empty.wav"), {48000, {std::vector<float>()}, -1, -1});
    // 96,000 samples at 48,000 per second make 2.0 s. A file without samples and an unknown path
    // give no length rather than zero.
    EXPECT_EQ(Import::measuredSeconds(QStringLiteral("/a.wav"), decoder), 2.0);
    EXPECT_EQ(Import::measuredSeconds(QStringLiteral("/empty.wav"), decoder), std::nullopt);
    EXPECT_EQ(Import::measuredSeconds(QStringLiteral("/missing.wav"), decoder), std::nullopt);
}

class MeetingAudioScratchTest : public testing::TempDirTest {
protected:
    void SetUp() override { temp = MeetingAudioTemp(path(QStringLiteral("scratch/veskaro-meeting"))); }
    QString root() const { return *temp.root(); }
    MeetingAudioTemp temp;
    // Creates the folders on the way and returns the full path, so a test can pass the result
    // straight on.
    QString put(const QString& relative, const QByteArray& data = "x")
    {
        const QString file = root() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return file;
    }
    // Moves the modification time into the past, so expiry can be tested without waiting.
    static void age(const QString& file, qint64 secondsAgo)
    {
        const time_t when = time(nullptr) - secondsAgo;
        utimbuf times{when, when};
        utime(QFile::encodeName(file).constData(), &times);
    }
};

TEST_F(MeetingAudioScratchTest, TheRootIsPrivateAndContainmentUsesCanonicalPaths)
{
    struct stat info{};
    ASSERT_EQ(stat(QFile::encodeName(root()).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: access for the owner and
    // nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QString inside = put(QStringLiteral("retained/a.wav"));
    EXPECT_TRUE(DisposableAudioFile::isInside(root(), inside));
    EXPECT_TRUE(DisposableAudioFile::inside(temp, inside).has_value());
    EXPECT_FALSE(DisposableAudioFile::isInside(root(), root())) << "the root is not inside itself";
    // The sibling folder's name begins with the root's full path, so a plain comparison of
    // prefixes would accept it. The next path starts inside the root and climbs out through "..".
    EXPECT_FALSE(DisposableAudioFile::isInside(root(), root() + QStringLiteral("-other/a.wav")));
    EXPECT_FALSE(DisposableAudioFile::isInside(root(), root() + QStringLiteral("/retained/../../escape.wav")));
    // A link inside the root that points outside does not make its target disposable.
    const QString outside = path(QStringLiteral("precious.wav"));
    QFile(outside).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(path(QStringLiteral("")), root() + QStringLiteral("/link")));
    EXPECT_FALSE(DisposableAudioFile::inside(temp, root() + QStringLiteral("/link/precious.wav")).has_value());
    // An empty root must contain nothing, or every path would count as disposable.
    EXPECT_FALSE(DisposableAudioFile::isInside(QString(), inside));
}

TEST_F(MeetingAudioScratchTest, RetainingKeepsOneRecordingAndPruneRemovesOldOnes)
{
    const QString retained = *temp.retained();
    put(QStringLiteral("retained/old.wav"));
    put(QStringLiteral("retained/.hidden"));
    auto recording = DisposableAudioFile::inside(temp, put(QStringLiteral("rec-2.wav"), "audio"));
    ASSERT_TRUE(recording);
    auto kept = MeetingAudioRetention::retain(temp, *recording);
    ASSERT_TRUE(kept);
    // Hidden files are listed too, otherwise a leftover .hidden would go unnoticed.
    EXPECT_EQ(QDir(retained).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("rec-2.wav")});
    // Already there: not moved, the others still go.
    put(QStringLiteral("retained/stray.wav"));
    auto again = MeetingAudioRetention::retain(temp, *kept);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->path(), kept->path());
    EXPECT_EQ(QDir(retained).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("rec-2.wav")});
    EXPECT_EQ(MeetingAudioRetention::current(temp)->path(), kept->path());

    // Three fresh recordings: the greatest name stays; an expired one goes.
    for (const char* name : {"a.wav", "c.wav", "b.wav"})
        put(QStringLiteral("retained/") + QLatin1String(name));
    // One second more than seven days (604,800 s). Its name is the greatest of all, so expired
    // files must be dropped before the greatest name is chosen; of the fresh ones, rec-2.wav sorts
    // after a, b and c.
    age(put(QStringLiteral("retained/z-expired.wav")), 604'801);
    MeetingAudioRetention::pruneExpired(temp, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(QDir(retained).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("rec-2.wav")});

    // Removes the folder as well as its contents; current() must then report that there is no
    // recording instead of failing.
    MeetingAudioRetention::discard(temp);
    EXPECT_FALSE(QFileInfo::exists(retained));
    EXPECT_EQ(MeetingAudioRetention::current(temp), std::nullopt);
}

} // namespace
} // namespace veskaro
