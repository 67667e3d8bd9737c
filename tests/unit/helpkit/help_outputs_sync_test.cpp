// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFileInfo>

#include "helpkit/help_outputs.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// An atomic write replaces the file: a new inode.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

using HelpOutputs::Artifact;
using HelpOutputs::SyncMode;

class HelpOutputsSyncTest : public testing::TempDirTest {
protected:
    const QList<Artifact> artifacts{{QStringLiteral("src/app/table.cpp"), QStringLiteral("// 表\n")},
                                    {QStringLiteral("docs/web/guide.html"), QStringLiteral("<p>案内</p>\n")}};
};

TEST_F(HelpOutputsSyncTest, WritesOnlyWhatChangedAndChecksWithoutWriting)
{
    // Nothing there yet: check reports both and writes nothing.
    auto stale = HelpOutputs::sync(root(), artifacts, SyncMode::Check);
    ASSERT_TRUE(stale.hasValue());
    EXPECT_EQ(stale->size(), 2);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("src/app/table.cpp"))));

    auto written = HelpOutputs::sync(root(), artifacts, SyncMode::Write);
    ASSERT_TRUE(written.hasValue());
    EXPECT_EQ(written->size(), 2);
    EXPECT_EQ(readFile(QStringLiteral("docs/web/guide.html")), QByteArray("<p>案内</p>\n"));

    // Unchanged: nothing is rewritten, so the build sees the same file.
    const QDateTime before = QFileInfo(path(QStringLiteral("src/app/table.cpp"))).lastModified();
    const ino_t inode = inodeOf(path(QStringLiteral("src/app/table.cpp")));
    ASSERT_NE(inode, ino_t(0));
    written = HelpOutputs::sync(root(), artifacts, SyncMode::Write);
    ASSERT_TRUE(written.hasValue());
    EXPECT_TRUE(written->isEmpty());
    EXPECT_EQ(QFileInfo(path(QStringLiteral("src/app/table.cpp"))).lastModified(), before);
    EXPECT_EQ(inodeOf(path(QStringLiteral("src/app/table.cpp"))), inode);
    EXPECT_TRUE(HelpOutputs::sync(root(), artifacts, SyncMode::Check)->isEmpty());

    // A hand edit of a generated file is stale; check leaves it as it is.
    writeFile(QStringLiteral("src/app/table.cpp"), "// 手で直した\n");
    stale = HelpOutputs::sync(root(), artifacts, SyncMode::Check);
    ASSERT_TRUE(stale.hasValue());
    EXPECT_EQ(*stale, QStringList{QStringLiteral("src/app/table.cpp")});
    EXPECT_EQ(readFile(QStringLiteral("src/app/table.cpp")), QByteArray("// 手で直した\n"));
}

} // namespace
} // namespace veskaro
