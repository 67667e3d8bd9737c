// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>

#include "helpkit/help_library.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Tests how HelpLibrary::load turns a folder of Markdown files into an ordered section list, or
// into a single HelpParseError. source() builds a valid file text that uses the id as its title
// too and has a category line only when one is passed. The fixture makes a linux folder in a
// temporary directory, add() fills it, and load() reads it as the desktop platform, so files have
// to be added before load() runs. The refusal test clears that folder for each row to keep the
// rows independent.
QByteArray source(const char* id, const char* platform = "linux", const char* category = nullptr)
{
    QByteArray text = QByteArray("---\nid: ") + id + "\ntitle: " + id + "\nplatform: " + platform + "\n";
    if (category)
        text += QByteArray("category: ") + category + "\n";
    return text + "---\n本文。\n";
}

class HelpLibraryTest : public testing::TempDirTest {
protected:
    // A failed assertion here keeps the test body from running against a folder that does not
    // exist.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("linux")))); }
    // Writes under linux/ only; a test for the other platform has to call writeFile itself.
    void add(const char* name, const QByteArray& contents) const
    {
        writeFile(QStringLiteral("linux/") + QString::fromUtf8(name), contents);
    }
    // Desktop matches the platform value "linux", so a file that names only "ios" is refused here.
    [[nodiscard]] Expected<QList<HelpSection>, HelpParseError> load() const
    {
        return HelpLibrary::load(path(QStringLiteral("linux")), HelpPlatform::Desktop);
    }
    // Reduces sections to their ids, so that one comparison checks both the order and which files
    // were taken.
    static QStringList ids(const QList<HelpSection>& sections)
    {
        QStringList list;
        for (const HelpSection& s : sections)
            list.append(s.id());
        return list;
    }
};

TEST_F(HelpLibraryTest, OrdersByTheNumberAndSkipsWhatIsNoSection)
{
    // The prefixes compare as numbers, 2 < 7 < 10, with 007 read as 7. Sorted as text, 007 would
    // come first and 10 before 2.
    add("10-a.md", source("a"));
    add("2-b.md", source("b", "ios, linux")); // meant for both platforms
    add("007-c.md", source("c"));
    // README.md is passed over despite its ending, whereas another name without digits, such as
    // intro.md, is an error.
    add("README.md", "# 書き方\n");
    add("notes.txt", "メモ");
    // The ending is matched with case. If this file were read, its missing front matter would make
    // the load fail.
    add("5-x.MD", "読まれない");
    const auto sections = load();
    ASSERT_TRUE(sections.hasValue()) << qPrintable(sections.error().description());
    EXPECT_EQ(ids(*sections), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
}

TEST_F(HelpLibraryTest, RefusesTheFolderWithTheFirstProblem)
{
    struct Row {
        const char* name;
        QList<std::pair<const char*, QByteArray>> files;
        // The name the error must carry: a file name when one file is at fault, the folder name
        // when the problem concerns the folder as a whole.
        const char* file;
        const char* reason;
    };
    // In the duplicate order row both names give 7. "007-x.md" sorts first because 0 precedes 7,
    // so 7-y.md is blamed although it was written first. The twenty-digit prefix exceeds a 64-bit
    // integer and gets the same message as a name without digits. In the split category row the
    // run is A, A, B, A, and d is reported because it returns to A after B.
    const Row rows[] = {
        {"no section file", {{"README.md", "x"}, {"a.txt", "x"}}, "linux", "本文のファイル（*.md）が1つもありません。"},
        {"no digits", {{"intro.md", source("a")}}, "intro.md",
         "ファイル名は「数字-名前.md」の形にしてください（例: 10-getting-started.md）。数字が表示順です。"},
        {"digits out of range", {{"99999999999999999999-a.md", source("a")}}, "99999999999999999999-a.md",
         "ファイル名は「数字-名前.md」の形にしてください（例: 10-getting-started.md）。数字が表示順です。"},
        {"underscore after digits", {{"10_intro.md", source("a")}}, "10_intro.md",
         "ファイル名の数字のあとはハイフンにしてください（例: 10-getting-started.md）。"},
        {"nothing after digits", {{"10.md", source("a")}}, "10.md",
         "ファイル名の数字のあとはハイフンにしてください（例: 10-getting-started.md）。"},
        {"order used twice: the later name in code-point order fails",
         {{"7-y.md", source("y")}, {"007-x.md", source("x")}}, "7-y.md",
         "表示順 7 が 007-x.md と重複しています（ファイル名の先頭の数字）。"},
        {"section for the other platform", {{"1-a.md", source("a", "ios")}}, "1-a.md",
         "linux のフォルダにありますが platform は「ios」です。フォルダと front-matter を合わせてください（別のプラットフォームの本文を写していませんか）。"},
        {"id used twice", {{"1-a.md", source("same")}, {"2-b.md", source("same")}}, "2-b.md",
         "id「same」が 1-a.md と重複しています。"},
        {"parse errors keep their line", {{"1-a.md", "---\nid: a\ntitle: t\nplatform: linux\n---\n本文。 \n"}}, "1-a.md",
         "行末に空白があります。行を折るときは半角スペースの直後で折らないでください（行末の空白は落とされるため、繋いだときに空白が消えます）。"},
        {"not UTF-8", {{"1-a.md", QByteArray("---\nid: a\ntitle: \xff\nplatform: linux\n---\nx\n")}}, "1-a.md",
         "UTF-8 として読めません。"},
        {"categories on some sections only",
         {{"1-a.md", source("a", "linux", "A")}, {"2-b.md", source("b")}, {"3-c.md", source("c")}}, "linux",
         "category を書いていない節があります: b, c（分類を使うなら全部の節に書いてください）。"},
        {"category split in two runs",
         {{"1-a.md", source("a", "linux", "A")}, {"2-b.md", source("b", "linux", "A")}, {"3-c.md", source("c", "linux", "B")},
          {"4-d.md", source("d", "linux", "A")}},
         "linux", "分類「A」が離れた場所に2回出てきます（id: d）。同じ分類の節はファイル名の数字で隣り合わせにしてください。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the folder itself along with its files, so it must be created again before add()
        // can write.
        QDir(path(QStringLiteral("linux"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("linux")));
        for (const auto& [name, contents] : row.files)
            add(name, contents);
        const auto result = load();
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().file, QString::fromUtf8(row.file));
        EXPECT_EQ(result.error().reason, QString::fromUtf8(row.reason));
        // Comparing through string_view compares the characters; two plain char pointers would
        // compare addresses. The front matter takes five lines, which puts the faulty body line at
        // 6.
        if (std::string_view(row.name) == "parse errors keep their line")
            EXPECT_EQ(result.error().line, 6);
        else
            EXPECT_FALSE(result.error().line);
    }
}

TEST_F(HelpLibraryTest, CategoriesInRunsOrNoneAtAllAreAccepted)
{
    add("1-a.md", source("a", "linux", "A"));
    add("2-b.md", source("b", "linux", "A"));
    add("3-c.md", source("c", "linux", "B"));
    EXPECT_TRUE(load().hasValue());
    // Called directly with an empty list, because load() already refuses a folder that has no
    // section file.
    EXPECT_TRUE(HelpLibrary::validateCategories({}, QStringLiteral("linux")).hasValue());
}

TEST_F(HelpLibraryTest, SameIdInTheTwoPlatformFoldersIsAccepted)
{
    add("1-a.md", source("same"));
    // SetUp creates only the linux folder.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("ios"))));
    writeFile(QStringLiteral("ios/1-a.md"), source("same", "ios"));
    // Ids must be unique within one load, not across folders: each call sees its own folder only.
    EXPECT_TRUE(load().hasValue());
    EXPECT_TRUE(HelpLibrary::load(path(QStringLiteral("ios")), HelpPlatform::Mobile).hasValue());
}

} // namespace
} // namespace veskaro
