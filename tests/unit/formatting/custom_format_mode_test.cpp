// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "core/formatting/custom_format_mode.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/clock.h"
#include "core/kit/temporary_files.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/app_data_directory.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Covers how a custom mode's values are cleaned and how the store keeps the list of modes in a
// JSON file. Input passes through make, which cleans the name and icon, and resolved cleans again,
// because modes read from disk keep their stored values. The store tests work in a temporary
// folder and compare file contents as well as return values, since a save must not lose a file it
// could not parse. A broken file reads as an empty list and is copied aside by the next save,
// while a file that cannot be read at all blocks saving. Failures are produced with a size limit,
// interrupted writes, permissions and an uncreatable folder.
TEST(CustomFormatModeTest, NamesAreCleanedUp)
{
    struct Row {
        const char* name;
        QString input;
        QString expected;
    };
    const QString sixtyOne = QString(61, QLatin1Char('a'));
    const Row rows[] = {
        {"line break between words", QStringLiteral("  営業\nメール  "), QStringLiteral("営業 メール")},
        {"CR LF is one break", QStringLiteral("a\r\nb"), QStringLiteral("a b")},
        {"other line breaks", QStringLiteral("a\u2028b\u0085c\u000Bd"), QStringLiteral("a b c d")},
        {"61 characters", sixtyOne, sixtyOne.left(60)},
        {"cut, then trimmed again", QString(58, QLatin1Char('a')) + QStringLiteral("   b"), QString(58, QLatin1Char('a'))},
        {"characters, not code units", QString::fromUcs4(U"\U0001F44D\U0001F3FD").repeated(61),
         QString::fromUcs4(U"\U0001F44D\U0001F3FD").repeated(60)},
        {"blank", QStringLiteral(" \n\u3000\t"), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CustomFormatMode::sanitizeName(row.input), row.expected);
    }
}

TEST(CustomFormatModeTest, IconIsTheFirstCharacterOrAStar)
{
    const QString smile = QString::fromUcs4(U"\U0001F60A");
    // Leading blanks are skipped before the first character is taken, and the emoji comes back
    // whole although it is two UTF-16 units.
    EXPECT_EQ(CustomFormatMode::normalizeEmoji(QStringLiteral("  ") + smile + QStringLiteral("a")), smile);
    EXPECT_EQ(CustomFormatMode::normalizeEmoji(QStringLiteral("ab")), QStringLiteral("a"));
    // The star is two code points, U+2B50 and the variation selector U+FE0F that asks for the
    // emoji form. Both belong to the expected value.
    EXPECT_EQ(CustomFormatMode::normalizeEmoji(QString()), QStringLiteral("\u2B50\uFE0F"));
    EXPECT_EQ(CustomFormatMode::normalizeEmoji(QStringLiteral("\u3000 \n")), QStringLiteral("\u2B50\uFE0F"));
}

TEST(CustomFormatModeTest, ConstructionAndResolution)
{
    const QString padded = QStringLiteral("  丁寧に  ");
    const CustomFormatMode m = CustomFormatMode::make(QStringLiteral("ABC"), QStringLiteral(" 営業\nメール "),
                                                      QStringLiteral(" 📧x"), padded, true, false);
    // Instructions keep their padding, unlike the name and the icon, which make trims.
    EXPECT_EQ(m.promptInstructions, padded);
    // The selection id is the stored id with "custom:" in front. The two are not interchangeable,
    // as the store looks modes up by the bare id.
    EXPECT_EQ(m.selectionID(), QStringLiteral("custom:ABC"));
    const ResolvedFormatMode r = m.resolved();
    EXPECT_EQ(r.id, QStringLiteral("custom:ABC"));
    EXPECT_EQ(r.displayName, QStringLiteral("営業 メール"));
    EXPECT_EQ(r.iconEmoji, QStringLiteral("📧"));
    EXPECT_EQ(r.styleInstructions, padded);
    EXPECT_TRUE(r.allowsRestructuring);
    EXPECT_FALSE(r.isNumbers);
    EXPECT_TRUE(r.isCustom());

    const QString longText = QString(2001, QChar(0x3042));
    // Instructions are limited to 2000; one kana more is cut off.
    EXPECT_EQ(CustomFormatMode::make(QStringLiteral("x"), {}, {}, longText, false, false).promptInstructions.size(), 2000);

    CustomFormatMode blank = m;
    blank.promptInstructions = QStringLiteral(" \n\n ");
    // Blank instructions resolve to no style at all instead of an empty one, so code that tests
    // for a style sees none.
    EXPECT_FALSE(blank.resolved().styleInstructions.has_value());

    // Values read from a file stay as stored; resolution cleans them.
    CustomFormatMode stored = m;
    // Sets the field directly to get round make, as loading a file does.
    stored.name = QString(100, QLatin1Char('n'));
    EXPECT_EQ(stored.name.size(), 100);
    EXPECT_EQ(stored.resolved().displayName.size(), 60);
}

// The clock and the notifications are fixture members, so they outlive the stores that the tests
// create as locals.
class CustomFormatModeStoreTest : public testing::TempDirTest {
protected:
    CustomFormatMode mode(const char* id, const char* name = "営業メール")
    {
        // Fills the fields without make, so nothing is cleaned. The slash in a/b shows whether the
        // writer escapes it, and the two flags differ so that swapping them would show in the
        // file.
        return CustomFormatMode{QString::fromUtf8(id), QString::fromUtf8(name), QStringLiteral("⭐️"),
                                QStringLiteral("a/b"), false, true};
    }
    VirtualClock clock;
    UserContentNotifications notifications;
};

TEST_F(CustomFormatModeStoreTest, WritesTheFileLayoutAndReadsItBack)
{
    // The folder sub does not exist yet; the first save has to create it.
    CustomFormatModeStore store(path(QStringLiteral("sub/custom-modes.json")), clock, notifications);
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_FALSE(store.find(QStringLiteral("A")));

    ASSERT_TRUE(store.replaceAll({mode("A")}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("sub"))).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: access for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Compared byte for byte: members in alphabetical order, a space on both sides of the colon,
    // the slash written as \/ and no line feed at the end.
    EXPECT_EQ(readFile(QStringLiteral("sub/custom-modes.json")),
              QByteArray("{\n"
                         "  \"modes\" : [\n"
                         "    {\n"
                         "      \"allowsRestructuring\" : false,\n"
                         "      \"iconEmoji\" : \"⭐️\",\n"
                         "      \"id\" : \"A\",\n"
                         "      \"introducesBlankLineParagraphs\" : true,\n"
                         "      \"name\" : \"営業メール\",\n"
                         "      \"promptInstructions\" : \"a\\/b\"\n"
                         "    }\n"
                         "  ]\n"
                         "}"));
    EXPECT_EQ(store.all(), QList<CustomFormatMode>{mode("A")});
    EXPECT_EQ(store.find(QStringLiteral("A")), mode("A"));
    // A selection id finds nothing, so callers must strip the prefix first.
    EXPECT_FALSE(store.find(QStringLiteral("custom:A")));
}

TEST_F(CustomFormatModeStoreTest, UpsertAndRemoveKeepOrder)
{
    CustomFormatModeStore store(path(QStringLiteral("custom-modes.json")), clock, notifications);
    // replaceAll accepts a repeated id, and the rest of the test relies on that duplicate.
    ASSERT_TRUE(store.replaceAll({mode("A"), mode("B"), mode("A", "二つ目")}));

    auto afterUpsert = store.upsert(mode("A", "新しい名前"));
    ASSERT_TRUE(afterUpsert);
    // Upsert replaces the first entry with the id where it stands and leaves the second A alone.
    // An id not in the list, like C below, goes to the end.
    EXPECT_EQ(*afterUpsert, (QList<CustomFormatMode>{mode("A", "新しい名前"), mode("B"), mode("A", "二つ目")}));
    ASSERT_TRUE(store.upsert(mode("C")));
    EXPECT_EQ(store.all().last(), mode("C"));

    auto afterRemove = store.remove(QStringLiteral("A"));
    ASSERT_TRUE(afterRemove);
    // Remove, in contrast, deletes every entry with the id, so both A entries go.
    EXPECT_EQ(*afterRemove, (QList<CustomFormatMode>{mode("B"), mode("C")}));
    EXPECT_EQ(store.all(), *afterRemove);
    // Removing an unknown id is a success that leaves the list as it was.
    ASSERT_TRUE(store.remove(QStringLiteral("none")));
    EXPECT_EQ(store.all(), *afterRemove);
}

TEST_F(CustomFormatModeStoreTest, OneBadObjectHidesTheFileButNeverLosesIt)
{
    struct Row {
        const char* name;
        QByteArray content;
    };
    // A complete object, so in the row that uses it the second object alone is at fault. Even then
    // the whole list reads as empty.
    const QByteArray good = R"({"id":"A","name":"n","iconEmoji":"e","promptInstructions":"p",)"
                            R"("allowsRestructuring":false,"introducesBlankLineParagraphs":false})";
    const Row rows[] = {
        {"missing member", R"({"modes":[{"id":"A","name":"n","iconEmoji":"e","promptInstructions":"p","allowsRestructuring":false}]})"},
        {"one bad among good", "{\"modes\":[" + good + ",{\"id\":1}]}"},
        {"wrong type", R"({"modes":[{"id":"A","name":"n","iconEmoji":"e","promptInstructions":"p","allowsRestructuring":"no","introducesBlankLineParagraphs":false}]})"},
        {"not JSON", "{\"modes\":["},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QStringLiteral("custom-modes.json");
        // Each row needs an empty folder, because exactly one set-aside copy is expected below and
        // a copy from an earlier row would raise the count.
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        writeFile(name, row.content);
        CustomFormatModeStore store(path(name), clock, notifications);
        EXPECT_TRUE(store.all().isEmpty());
        EXPECT_EQ(readFile(name), row.content); // reading never changes the file

        // The first save after a failed parse does two things: it keeps the old bytes under an
        // unreadable name and then writes the new list under the normal one.
        ASSERT_TRUE(store.replaceAll({mode("B")}));
        EXPECT_EQ(store.all(), QList<CustomFormatMode>{mode("B")});
        const QStringList aside = QDir(root()).entryList({QStringLiteral("custom-modes.unreadable-*.json")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(aside.front()), row.content);
    }

    // Empty lists are valid files, not damage.
    for (const QByteArray& empty : {QByteArray(R"({"modes":[]})"), QByteArray("{}")}) {
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        writeFile(QStringLiteral("custom-modes.json"), empty);
        CustomFormatModeStore store(path(QStringLiteral("custom-modes.json")), clock, notifications);
        // An object without a modes member is read like one with an empty list.
        EXPECT_TRUE(store.all().isEmpty());
    }
}

TEST_F(CustomFormatModeStoreTest, AFailedWriteLeavesTheBrokenFileAndNoCopy)
{
    const QString name = QStringLiteral("custom-modes.json");
    writeFile(name, "{ broken");
    CustomFormatModeStore store(path(name), clock, notifications);
    CustomFormatMode big = mode("A");
    big.promptInstructions = QStringLiteral("x").repeated(4096);
    // The optional lets the result be created inside the limited block and examined after it, once
    // the limit no longer applies.
    std::optional<Expected<void, CustomFormatModeStoreError>> saved;
    {
        // The broken file is small enough to be copied aside, the new list too
        // big to be written.
        testing::FileSizeLimit limit(1024);
        saved.emplace(store.replaceAll({big}));
    }
    ASSERT_FALSE(*saved);
    EXPECT_EQ(saved->error().kind, CustomFormatModeStoreError::Kind::WriteFailed);
    // The original stays in place until the new file is complete, so a failed write leaves its
    // bytes as they were.
    EXPECT_EQ(readFile(name), "{ broken");
    // Hidden entries are listed too, so this also rules out a leftover temporary file, not just
    // the copy set aside.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// A save killed while it copies the broken file aside leaves no copy under a
// kept-aside name (an empty one would look like the user's file), and what it
// leaves behind goes when the store is next opened, with no other store's.
TEST_F(CustomFormatModeStoreTest, AKeepAsideCutShortLeavesNoCopyAndItsLeftoversGoAtStart)
{
    const QString name = QStringLiteral("custom-modes.json");
    writeFile(name, "{ broken");
    writeFile(QStringLiteral(".defaults.json.tmp-1x9zk3"), "{}"); // the settings' own
    // Stops the copy at three points: temporary file created, written and complete. Each round
    // leaves one temporary file behind, and the stores opened in later rounds do not remove it.
    for (const files::WriteStep step : {files::WriteStep::TemporaryCreated, files::WriteStep::TemporaryWritten,
                                        files::WriteStep::TemporaryComplete}) {
        SCOPED_TRACE(int(step));
        CustomFormatModeStore store(path(name), clock, notifications);
        files::setWriteInterruptionForTesting([step](files::WriteStep at) { return at == step; });
        const auto saved = store.replaceAll({mode("A")});
        // Reset before the first assertion, because a fatal failure returns from the test and
        // would leave the interruption active for later ones.
        files::setWriteInterruptionForTesting({});
        ASSERT_FALSE(saved);
        // The copy must succeed before the new list is written, so a failure here ends the save
        // with its own error kind and the broken file stays.
        EXPECT_EQ(saved.error().kind, CustomFormatModeStoreError::Kind::MoveAsideFailed);
        EXPECT_EQ(readFile(name), "{ broken");
        EXPECT_TRUE(QDir(root()).entryList({QStringLiteral("custom-modes.unreadable-*")}).isEmpty());
    }
    // Interrupted saves of the file itself leave theirs too.
    writeFile(QStringLiteral(".custom-modes.json.tmp-q7"), "{\"modes\":[");
    // Three leftovers from the loop and the one written above. The names start with a dot, so they
    // are listed only with the Hidden flag.
    EXPECT_EQ(QDir(root()).entryList({QStringLiteral(".custom-modes.*")}, QDir::Files | QDir::Hidden).size(), 4);

    // Written moments ago, they could belong to a save still under way.
    VirtualClock sameMoment(QDateTime::currentDateTimeUtc());
    { CustomFormatModeStore opened(path(name), sameMoment, notifications); }
    EXPECT_EQ(QDir(root()).entryList({QStringLiteral(".custom-modes.*")}, QDir::Files | QDir::Hidden).size(), 4);
    // Sixty seconds later the same files are old enough to be removed on opening.
    VirtualClock later(QDateTime::currentDateTimeUtc().addSecs(60));
    { CustomFormatModeStore opened(path(name), later, notifications); }
    // The temporary file of the settings starts with another file's name and survives, and so does
    // the broken file itself.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".defaults.json.tmp-1x9zk3"), name}));
}

TEST_F(CustomFormatModeStoreTest, UnreadableFileBlocksWrites)
{
    // A file that exists but cannot be read: a folder in its place here (root
    // reads every file), or a file without read permission.
    const QString name = QStringLiteral("custom-modes.json");
    // Makes a folder under the file's name, so the path exists but opening it as a file fails.
    ASSERT_TRUE(QDir().mkpath(path(name)));
    CustomFormatModeStore store(path(name), clock, notifications);
    EXPECT_TRUE(store.all().isEmpty());
    const auto result = store.replaceAll({mode("A")});
    ASSERT_FALSE(result);
    // Reading reports an empty list here, but saving must refuse: the store cannot tell what it
    // would overwrite, nor copy it aside.
    EXPECT_EQ(result.error().kind, CustomFormatModeStoreError::Kind::UnreadableFile);
    EXPECT_FALSE(store.upsert(mode("A")));
    EXPECT_TRUE(QFileInfo(path(name)).isDir());
    // Clears the folder so that a regular file can take the same name below.
    ASSERT_TRUE(QDir(path(name)).removeRecursively());

    // Root ignores permission bits, so the chmod case would not fail for it.
    if (::geteuid() != 0) {
        writeFile(name, "{\"modes\":[]}");
        ASSERT_EQ(::chmod(QFile::encodeName(path(name)).constData(), 0000), 0);
        // The content is a valid list, so the refusal comes from the missing permission alone. The
        // mode is restored before the assertions, which also lets readFile open the file.
        const auto denied = store.replaceAll({mode("A")});
        ::chmod(QFile::encodeName(path(name)).constData(), 0600);
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error().kind, CustomFormatModeStoreError::Kind::UnreadableFile);
        EXPECT_EQ(readFile(name), QByteArray("{\"modes\":[]}"));
    }
}

TEST_F(CustomFormatModeStoreTest, ChangeIsAnnouncedOnlyForTheDefaultFileAfterAWrite)
{
    QSignalSpy spy(&notifications, &UserContentNotifications::veskaroUserContentDidChange);
    CustomFormatModeStore other(path(QStringLiteral("custom-modes.json")), clock, notifications);
    ASSERT_TRUE(other.replaceAll({}));
    // The file has the default name but lies in the temporary folder; the whole path decides, not
    // the name.
    EXPECT_EQ(spy.count(), 0);

    // Starts without the file, so its existence further down proves that saving an empty list
    // wrote it.
    QFile::remove(CustomFormatModeStore::defaultFilePath());
    CustomFormatModeStore standard(CustomFormatModeStore::defaultFilePath(), clock, notifications);
    ASSERT_TRUE(standard.replaceAll({}));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(QFile::exists(CustomFormatModeStore::defaultFilePath())) << "an empty list still writes the file";
    EXPECT_TRUE(standard.all().isEmpty());
    QFile::remove(CustomFormatModeStore::defaultFilePath());

    // A data folder nobody can create, even root: the write fails, is
    // reported, and nothing is announced.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    // Must be set before the store is built, because defaultFilePath is evaluated for the
    // constructor call.
    qputenv("XDG_DATA_HOME", "/proc/veskaro-no-such-folder");
    CustomFormatModeStore unwritable(CustomFormatModeStore::defaultFilePath(), clock, notifications);
    const auto result = unwritable.replaceAll({mode("A")});
    // Restored before the assertions, so an early return cannot leave later tests with the
    // unusable folder.
    qputenv("XDG_DATA_HOME", savedHome);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CustomFormatModeStoreError::Kind::WriteFailed);
    // Still the one signal from the successful save above.
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
} // namespace veskaro
