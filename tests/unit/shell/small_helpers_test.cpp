// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/shell/app_data_directory.h"
#include "core/shell/app_version.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Checks two small helpers: the parsing and ordering of version strings, and the creation and
// location of the data folder. The version tests are plain tables run row by row. The folder tests
// work on real folders under a temporary root, and the last one points XDG_DATA_HOME there for its
// duration.
TEST(AppVersionTest, Sanitized)
{
    struct Row {
        const char* name;
        std::optional<QString> input;
        bool valid;
    };
    // The accepted rows have one to four parts of at most four ASCII digits, joined by single
    // dots. Nothing is trimmed or repaired, so a trailing space is enough to be refused.
    const Row rows[] = {
        {"three parts", QStringLiteral("1.2.3"), true},
        {"four parts", QStringLiteral("2025.10.1.9"), true},
        {"one part", QStringLiteral("7"), true},
        {"five parts", QStringLiteral("1.2.3.4.5"), false},
        {"two dots in a row", QStringLiteral("1..2"), false},
        {"leading dot", QStringLiteral(".1"), false},
        {"trailing dot", QStringLiteral("1."), false},
        {"letter", QStringLiteral("1.2b"), false},
        {"trailing space", QStringLiteral("1.2 "), false},
        {"five digits", QStringLiteral("12345.1"), false},
        {"full-width digits", QStringLiteral("\uFF11.\uFF12"), false},
        {"empty", QStringLiteral(""), false},
        {"absent", std::nullopt, false},
        {"twenty characters", QStringLiteral("1234.1234.1234.1234"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = AppVersion::sanitized(row.input);
        EXPECT_EQ(got.has_value(), row.valid);
        if (row.valid) {
            // An accepted version comes back unchanged. The input is read only for valid rows,
            // since the absent row has none.
            EXPECT_EQ(*got, *row.input);
        }
    }
}

TEST(AppVersionTest, IsNewer)
{
    struct Row {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts compare as numbers, so 1.10 is newer than 1.9 because 10 > 9, where a text comparison
    // would say the opposite. Missing parts count as zero, making 1.2 equal to 1.2.0. An unusable
    // version on either side gives false.
    const Row rows[] = {
        {"1.10", "1.9", true}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
        {"1.2.1", "1.2", true}, {"1.2", "1.2.1", false}, {"x", "1.0", false}, {"2.0", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.candidate) + " vs " + row.current);
        EXPECT_EQ(AppVersion::isNewer(QString::fromUtf8(row.candidate), QString::fromUtf8(row.current)), row.newer);
    }
}

class AppDataDirectoryTest : public testing::TempDirTest {};

TEST_F(AppDataDirectoryTest, CreatesMissingParentsPrivateAndLeavesExistingFoldersAlone)
{
    const QString deep = path(QStringLiteral("a/b/Veskaro"));
    ASSERT_TRUE(AppDataDirectory::ensureOrThrow(deep).hasValue());
    // Qt reports the owner's bits twice, as Owner and as User for the current user, who owns these
    // folders. The mask spans all four groups, so any Group or Other bit would fail the
    // comparison; this is mode 0700.
    for (const QString& p : {path(QStringLiteral("a")), path(QStringLiteral("a/b")), deep})
        EXPECT_EQ(QFileInfo(p).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                           QFileDevice::WriteUser | QFileDevice::ExeUser);
    QDir().mkpath(path(QStringLiteral("open")));
    QFile::setPermissions(path(QStringLiteral("open")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                            QFileDevice::ExeOther);
    // The permissions are read back, not written out as a constant, because Qt adds the User bits
    // to what was set.
    const auto before = QFileInfo(path(QStringLiteral("open"))).permissions();
    EXPECT_TRUE(AppDataDirectory::ensure(path(QStringLiteral("open"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("open"))).permissions(), before);
    writeFile(QStringLiteral("file"), "x");
    // A regular file stands where a parent folder would be needed, so creation cannot succeed.
    EXPECT_FALSE(AppDataDirectory::ensure(path(QStringLiteral("file/sub"))));
    // A link in place of the data folder could send private files anywhere.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("open")), path(QStringLiteral("linked"))));
    // The link leads to "open", which ensure accepted above, so the refusal is due to the link
    // itself and not to its target.
    const auto linked = AppDataDirectory::ensureOrThrow(path(QStringLiteral("linked")));
    ASSERT_FALSE(linked.hasValue());
    EXPECT_EQ(linked.error().kind, files::FileErrorKind::IsSymlink);
}

TEST_F(AppDataDirectoryTest, FollowsXdgDataHome)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root().toUtf8());
    // These are EXPECT and not ASSERT, because a fatal failure returns at once and would skip
    // restoring the variable, which is shared by the whole process.
    EXPECT_EQ(AppDataDirectory::path(), root() + QStringLiteral("/Veskaro"));
    EXPECT_EQ(AppDataDirectory::filePath(QStringLiteral("dictionary.json")), root() + QStringLiteral("/Veskaro/dictionary.json"));
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace
} // namespace veskaro
