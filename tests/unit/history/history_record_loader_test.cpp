// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "core/history/history_record_loader.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Checks which files of a history folder become records. The test writes sidecars into a temporary
// folder, loads the whole folder and expects a record just for those with a date in the name and a
// final text in the content.
class HistoryRecordLoaderTest : public testing::TempDirTest {};

TEST_F(HistoryRecordLoaderTest, ReadsDatedSidecarsWithAFinalText)
{
    // The escaped bytes are UTF-8 for U+3042 and U+3002, the characters expected below. The
    // upper-case extension must be accepted too.
    writeFile(QStringLiteral("20250203-090507.TXT"), "raw: \xe3\x81\x82\nengine: apple\nfinal: \xe3\x81\x82\xe3\x80\x82\n");
    writeFile(QStringLiteral("20250203-090507-2.txt"), "engine: apple\nsnippet: s\nfinal: body\n");
    writeFile(QStringLiteral("20250203-090507.wav"), "RIFF");
    writeFile(QStringLiteral("notes.txt"), "final: no date in the name\n");
    // This sidecar and the next two have dated names but no usable text: an empty final, no keys,
    // and a byte that is not valid UTF-8.
    writeFile(QStringLiteral("20250204-000000.txt"), "raw: \nengine: elevenlabs\ncloudsent: scribe\nfinal: \n");
    writeFile(QStringLiteral("20250205-000000.txt"), "older plain text without keys\n");
    writeFile(QStringLiteral("20250206-000000.txt"), "final: \xff\n");

    QList<HistoryRecord> records = HistoryRecordLoader::load(root());
    // Sorting fixes the indexes below whatever order the folder is read in; the plain base comes
    // before the one with -2.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.base < b.base; });
    const QDateTime date(QDate(2025, 2, 3), QTime(9, 5, 7));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0], (HistoryRecord{date, QStringLiteral("20250203-090507"), QStringLiteral("\u3042"),
                                         QStringLiteral("\u3042\u3002"), false}));
    // A missing raw line gives an absent value, not an empty one. The suffix leaves the date
    // unchanged, and the snippet line goes with the true at the end.
    EXPECT_EQ(records[1], (HistoryRecord{date, QStringLiteral("20250203-090507-2"), std::nullopt,
                                         QStringLiteral("body"), true}));
}

TEST_F(HistoryRecordLoaderTest, MissingFolderGivesNoRecords)
{
    EXPECT_TRUE(HistoryRecordLoader::load(path(QStringLiteral("absent"))).isEmpty());
}

} // namespace
} // namespace veskaro
