// SPDX-License-Identifier: MIT
// The meeting archive in its own folder: ids, exclusive creation, retention
// of the newest ten of our own files, listing, and the headline.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include "core/meetings/meeting_archive.h"
#include "support/temp_dir.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

// Exercises MeetingArchive on a real folder that belongs to one test. A record gets its id from
// makeRecord, and save may still change it if a file of that name has appeared in between, so the
// tests go on with what save returns. The id is also the file name, which is why order by name is
// order by time and why retention, listing and updates depend on well-formed ids. The headline is
// a pure text function and needs no folder.
const QDateTime kAt(QDate(2026, 3, 1), QTime(9, 30, 0), veskaro::dates::kUtc);

class MeetingArchiveTest : public testing::TempDirTest {
protected:
    MeetingArchive archive{path(QStringLiteral("meetings"))};
    QStringList files() const { return QDir(archive.directory()).entryList(QDir::Files, QDir::Name); }
    // Returns the record as stored, whose id can differ from the one makeRecord proposed. A failed
    // save is reported and yields an empty record, because a function with a return value cannot
    // use ASSERT.
    MeetingRecord saved(const QDateTime& date, const QString& transcript = QStringLiteral("話者1: こんにちは"))
    {
        auto record = archive.save(archive.makeRecord(transcript, date));
        EXPECT_TRUE(record);
        return record.valueOr(MeetingRecord{});
    }
};

TEST_F(MeetingArchiveTest, IdsAreUtcAndNeverOverwriteAnotherMeeting)
{
    // 23:30 at UTC+9 is 14:30 UTC the same day.
    const QDateTime tokyo(QDate(2026, 3, 1), QTime(23, 30), QTimeZone(9 * 3600));
    EXPECT_EQ(archive.makeRecord(QString(), tokyo).id, QStringLiteral("20260301-143000"));

    EXPECT_EQ(saved(kAt).id, QStringLiteral("20260301-093000"));
    // makeRecord looks at the files present: the plain id is taken by the save above, so it
    // proposes the first free number, 2.
    EXPECT_EQ(archive.makeRecord(QString(), kAt).id, QStringLiteral("20260301-093000-2"));
    // Two records made before either is saved get the same id; the second
    // save takes the next free one instead of overwriting the first.
    const MeetingRecord a = archive.makeRecord(QStringLiteral("A"), kAt);
    const MeetingRecord b = archive.makeRecord(QStringLiteral("B"), kAt);
    ASSERT_EQ(a.id, b.id);
    EXPECT_EQ(archive.save(a)->id, QStringLiteral("20260301-093000-2"));
    EXPECT_EQ(archive.save(b)->id, QStringLiteral("20260301-093000-3"));
    EXPECT_EQ(archive.load().size(), 3);

    MeetingRecord escaping = a;
    escaping.id = QStringLiteral("../../outside");
    EXPECT_FALSE(archive.save(escaping));
    // valueOr(true) would turn an error into true, so this expects a successful call that answers
    // "no such file", whereas save reports the same id as an error.
    EXPECT_EQ(archive.updateIfPresent(escaping).valueOr(true), false);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("outside.json"))));
}

TEST_F(MeetingArchiveTest, RetentionKeepsTheNewestTenOfOurOwnFiles)
{
    // Stray files: not ours, never removed, never listed.
    QDir().mkpath(archive.directory());
    for (const char* name : {"zzz.json", "notes.JSON", "99999999-999999x.json"})
        QFile(archive.directory() + QLatin1Char('/') + QLatin1String(name)).open(QIODevice::WriteOnly);
    // Fills the archive to its limit with ids from 20260301-093100 to 20260301-094000, one minute
    // apart.
    for (int i = 0; i < 10; ++i)
        saved(kAt.addSecs(60 * (i + 1)));
    // The eleventh is the oldest by id: it stays, the smallest other id goes.
    const MeetingRecord oldest = saved(kAt);
    EXPECT_TRUE(QFileInfo::exists(archive.directory() + QLatin1Char('/') + oldest.id + QStringLiteral(".json")));
    EXPECT_FALSE(files().contains(QStringLiteral("20260301-093100.json")));
    // Eleven saves leave ten records; the three stray files do not count towards the limit.
    EXPECT_EQ(files().size(), 10 + 3);
    EXPECT_TRUE(files().contains(QStringLiteral("zzz.json")));
    EXPECT_EQ(archive.load().size(), 10);

    archive.deleteAll();
    EXPECT_EQ(files(), (QStringList{QStringLiteral("99999999-999999x.json"), QStringLiteral("notes.JSON"),
                                    QStringLiteral("zzz.json")}));
}

TEST_F(MeetingArchiveTest, LoadSkipsBrokenFilesAndUpdateNeedsAFile)
{
    MeetingRecord record = saved(kAt);
    record.summary = QStringLiteral("議事録");
    // Must not be zero: the text removed from the JSON below is searched for with this value.
    record.readableTotal = 3;
    EXPECT_EQ(archive.updateIfPresent(record).valueOr(false), true);
    EXPECT_EQ(archive.load(), QList<MeetingRecord>{record});

    const QString dir = archive.directory() + QLatin1Char('/');
    QFile missing(dir + QStringLiteral("20260302-000000.json"));
    missing.open(QIODevice::WriteOnly);
    QByteArray json = record.toJson();
    // Takes the comma along, so what remains is valid JSON. The id is then changed to match the
    // file name, which leaves the absent member as the only reason for load to skip the file.
    json.replace(",\"readableTotal\":3", "");
    json.replace("20260301-093000", "20260302-000000");
    missing.write(json);
    missing.close();
    QFile::copy(dir + record.id + QStringLiteral(".json"), dir + QStringLiteral("20260303-000000.json")); // id ≠ name
    EXPECT_EQ(archive.load().size(), 1);

    archive.deleteRecord(record.id);
    // An update must not bring back a meeting that was deleted in the meantime, so it answers
    // false and writes nothing.
    EXPECT_EQ(archive.updateIfPresent(record).valueOr(true), false);
    EXPECT_FALSE(QFileInfo::exists(dir + record.id + QStringLiteral(".json")));
}

TEST_F(MeetingArchiveTest, StoredLayoutHasTheEightMembers)
{
    MeetingRecord record = archive.makeRecord(QStringLiteral("a/b"), kAt);
    // Compared byte for byte: the order of the members, the date as a number and the unescaped
    // slash in a/b are all part of the stored form.
    const QByteArray json = record.toJson();
    EXPECT_EQ(json, QByteArray("{\"id\":\"20260301-093000\",\"date\":794050200,\"transcript\":\"a/b\",\"summary\":\"\","
                               "\"readable\":\"\",\"readableTruncated\":false,\"readableUnformatted\":0,\"readableTotal\":0}"));
    EXPECT_EQ(MeetingRecord::fromJson(json), record);
}

TEST(MeetingArchiveHeadlineTest, FirstSpeakerTurnWithTextOnOneLine)
{
    struct Row {
        const char* name;
        QString text, expected;
    };
    // Labels are dropped and the lines of one turn are joined: はい and 続き become "はい 続き", and the
    // label of 話者2 ends the turn. Fifty characters give forty plus the ellipsis.
    const Row rows[] = {
        {"an empty first label gives way to the next speaker", QStringLiteral("話者1: \n話者2: 始めます"), QStringLiteral("始めます")},
        {"unlabelled lines are joined by a space", QStringLiteral("0123456789\nabcdefghij"), QStringLiteral("0123456789 abcdefghij")},
        {"the next speaker ends the turn", QStringLiteral("話者1: はい\n続き\n話者2: いいえ"), QStringLiteral("はい 続き")},
        {"long turns are cut at 40 characters", QString(50, QChar(u'あ')), QString(40, QChar(u'あ')) + QStringLiteral("…")},
        {"blank lines only", QStringLiteral("\n \n\u3000"), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MeetingArchive::headline(row.text), row.expected);
    }
}

} // namespace
} // namespace veskaro
