// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "platform/linux/xdg/xdg_autostart_login_item.h"

namespace veskaro {
namespace {

// Exercises the desktop entry that starts the program at login: writing and removing it, reading
// its state back, quoting the program path, and pointing an existing entry at the running program.
// Tests get an entry path inside a temporary folder of their own and hand it to the item, so the
// user's real autostart folder is not touched. Register and refresh go through the file on disk,
// while the quoting and parsing tests call the static text functions directly. The refresh fixture
// adds a small tree of fake programs, because there the outcome depends on which programs exist
// and can be run.
class XdgAutostartLoginItemTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Neither config nor autostart exists at first, so registering has to create both folders.
    QString entry() const { return dir.path() + QStringLiteral("/config/autostart/veskaro.desktop"); }
    // Replaces the whole entry but creates no folders, so a test must register first or rely on a
    // SetUp that makes them. The file is closed on return, so a following status() reads the full
    // text. A failed ASSERT leaves only this helper; the test itself carries on.
    void writeEntry(const QByteArray& text)
    {
        QFile f(entry());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

TEST_F(XdgAutostartLoginItemTest, RegisteringWritesAnEntryThatReadsBackAsEnabled)
{
    XdgAutostartLoginItem item(QStringLiteral("/opt/Veskaro/bin/veskaro"), entry());
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::Enabled);
    QFile f(entry());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Veskaro/bin/veskaro\"\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
    EXPECT_TRUE(item.unregisterItem()); // nothing left to remove is no failure
}

// A path with spaces, quotes, dollars or percent signs must start the same
// program, never a command the path spells out.
TEST_F(XdgAutostartLoginItemTest, TheProgramPathIsQuotedForTheExecKey)
{
    struct Row {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping add up. Quoting puts a backslash before a quote, dollar, backtick or
    // backslash, and the key's string value then doubles each backslash. So $ becomes \\$ in the
    // file, and a single backslash becomes two, then four. A percent sign is doubled instead,
    // since a lone one would start a field code.
    const std::vector<Row> rows = {
        {"/home/u/My Apps/veskaro", R"(Exec="/home/u/My Apps/veskaro")"},
        {"/home/u/a\"b$HOME`x`/veskaro", R"(Exec="/home/u/a\\"b\\$HOME\\`x\\`/veskaro")"},
        {"/home/u/100%/veskaro", R"(Exec="/home/u/100%%/veskaro")"},
        {"/home/u/back\\slash/veskaro", R"(Exec="/home/u/back\\\\slash/veskaro")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const QByteArray text = XdgAutostartLoginItem::entryText(QString::fromUtf8(row.path));
        // The added newline makes the match run to the end of the line, so anything trailing after
        // the closing quote fails.
        EXPECT_TRUE(text.contains(QByteArray(QByteArray(row.exec) + "\n"))) << text.constData();
    }
}

TEST_F(XdgAutostartLoginItemTest, AnEntrySwitchedOffByTheDesktopCountsAsNotRegistered)
{
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/veskaro"), entry());
    // Registering here also creates the autostart folder that writeEntry needs.
    ASSERT_TRUE(item.registerItem());
    writeEntry("[Desktop Entry]\nType=Application\nExec=veskaro\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
    writeEntry("[Desktop Entry]\nExec=veskaro\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
    // Hidden=true sits in another group and must not count. The entry is enabled although its Exec
    // differs from the item's own path, so status does not depend on which program is named.
    writeEntry("[Desktop Entry]\nExec=veskaro\n[Desktop Action x]\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItem::Status::Enabled);
}

TEST_F(XdgAutostartLoginItemTest, AFolderThatCannotBeMadeIsReported)
{
    // A regular file named config makes creating config/autostart fail whatever the user's rights,
    // which removing write permission would not do for root.
    QFile blocker(dir.path() + QStringLiteral("/config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/veskaro"), entry());
    const auto result = item.registerItem();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.isEmpty());
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
}

// The programs a login entry may name: an installed copy (its modules in
// ../lib/veskaro), two checkouts' builds, and paths that no longer start
// anything. The folder has a space and a quote, as a user's home may.
class LoginEntryRefreshTest : public XdgAutostartLoginItemTest {
protected:
    QString root() const { return dir.path() + QStringLiteral("/my \"apps\""); }
    QString installed() const { return root() + QStringLiteral("/usr/bin/veskaro"); }
    QString checkout() const { return root() + QStringLiteral("/src/veskaro/build/src/veskaro"); }
    QString otherCheckout() const { return root() + QStringLiteral("/old/veskaro/build/src/veskaro"); }
    // SetUp never creates this one; it stands for a build tree that has gone.
    QString moved() const { return root() + QStringLiteral("/moved/veskaro/build/src/veskaro"); }
    QString notExecutable() const { return root() + QStringLiteral("/plain/veskaro"); }

    void SetUp() override
    {
        makeProgram(installed(), 0755);
        // This folder beside bin is what sets the installed copy apart; the checkouts get none.
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/usr/lib/veskaro")));
        makeProgram(checkout(), 0755);
        makeProgram(otherCheckout(), 0755);
        makeProgram(notExecutable(), 0644);
        // Only the folder is made, so each test starts without an entry but can write one.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(entry()).absolutePath()));
    }
    static void makeProgram(const QString& path, int mode)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        // Sets the exact mode whatever the umask, so 0644 surely lacks the execute bit and 0755
        // has it.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    QByteArray readEntry() const
    {
        QFile f(entry());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(LoginEntryRefreshTest, TheEntryNamesTheRunningProgramWhenItsOwnIsGoneOrABuildTreeIsReplacedByAnInstall)
{
    enum class Runs { FromCheckout, Installed };
    struct Row {
        const char* name;
        Runs runs;
        QString entryProgram;
        bool rewritten;
    };
    const std::vector<Row> rows = {
        // Gone: rewritten, whichever copy runs.
        {"checkout run, entry's checkout moved", Runs::FromCheckout, moved(), true},
        {"checkout run, entry's program no longer executable", Runs::FromCheckout, notExecutable(), true},
        {"installed run, entry's checkout moved", Runs::Installed, moved(), true},
        {"installed run, bare name not on PATH", Runs::Installed, QStringLiteral("veskaro-not-on-any-path"), true},
        // An installed copy takes over an entry that starts a build tree's program.
        {"installed run, entry names a checkout", Runs::Installed, checkout(), true},
        // Left alone.
        {"installed run, entry names it", Runs::Installed, installed(), false},
        {"checkout run, entry names the installed copy", Runs::FromCheckout, installed(), false},
        {"checkout run, entry names another checkout", Runs::FromCheckout, otherCheckout(), false},
        {"checkout run, entry names it", Runs::FromCheckout, checkout(), false},
    };
    // The rows share one entry file, and each pass overwrites what the last one left.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString running = row.runs == Runs::Installed ? installed() : checkout();
        const QByteArray original = XdgAutostartLoginItem::entryText(row.entryProgram);
        writeEntry(original);
        XdgAutostartLoginItem item(running, entry());
        const auto result = item.refreshProgram();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result == XdgAutostartLoginItem::Refresh::Rewritten, row.rewritten);
        EXPECT_EQ(XdgAutostartLoginItem::programOf(readEntry()), row.rewritten ? running : row.entryProgram);
        if (!row.rewritten) {
            // Byte for byte the same, so a rewrite that merely names the same program would fail
            // too.
            EXPECT_EQ(readEntry(), original);
        }
    }
}

TEST_F(LoginEntryRefreshTest, OnlyTheExecKeyChangesSoAnEntrySwitchedOffStaysOff)
{
    // Hidden=true follows the generated text directly and so still belongs to the main group,
    // while the second Exec belongs to the action group.
    const QByteArray original = "# written by the desktop\n" + XdgAutostartLoginItem::entryText(moved())
        + "Hidden=true\n\n[Desktop Action other]\nExec=/elsewhere\n";
    writeEntry(original);
    XdgAutostartLoginItem item(checkout(), entry());
    ASSERT_TRUE(item.refreshProgram());
    const QByteArray text = readEntry();
    EXPECT_EQ(XdgAutostartLoginItem::programOf(text), checkout());
    const auto withoutMainExec = [](const QByteArray& entry) {
        QList<QByteArray> lines = entry.split('\n');
        // Drops only Exec lines with a quoted value, which is how entryText writes them. The
        // action group's Exec=/elsewhere has no quote and stays in the comparison, so changing it,
        // or the order of lines, fails the test.
        lines.removeIf([](const QByteArray& line) { return line.startsWith("Exec=\""); });
        return lines;
    };
    EXPECT_EQ(withoutMainExec(text), withoutMainExec(original)) << text.constData();
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
}

TEST_F(LoginEntryRefreshTest, NoEntryMeansNothingIsWritten)
{
    XdgAutostartLoginItem item(installed(), entry());
    const auto result = item.refreshProgram();
    ASSERT_TRUE(result);
    // A missing entry is a success with nothing done; creating one here would turn on a login
    // start the user does not have.
    EXPECT_EQ(*result, XdgAutostartLoginItem::Refresh::Unchanged);
    EXPECT_FALSE(QFileInfo::exists(entry()));
}

TEST(XdgAutostartEntryProgram, TheFirstArgumentOfTheMainGroupsExecUnquoted)
{
    struct Row {
        const char* entry;
        const char* program;
    };
    // Parsing undoes both layers and stops at the first argument: in the third row the quotes keep
    // the space, %% turns into % and %U is dropped. In the fourth, \s is the string escape for a
    // space. An Exec in another group is ignored even when it comes first, giving an empty
    // program.
    const std::vector<Row> rows = {
        {"[Desktop Entry]\nExec=veskaro --flag\n", "veskaro"},
        {"[Desktop Entry]\nExec = /usr/bin/veskaro\n", "/usr/bin/veskaro"},
        {"[Desktop Entry]\nExec=\"/a b/100%%/veskaro\" %U\n", "/a b/100%/veskaro"},
        {"[Desktop Entry]\nExec=\"/a\\sb/veskaro\"\n", "/a b/veskaro"},
        {"[Desktop Action x]\nExec=/elsewhere\n[Desktop Entry]\nName=V\n", ""},
        {"[Desktop Entry]\nName=V\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        EXPECT_EQ(XdgAutostartLoginItem::programOf(row.entry), QString::fromUtf8(row.program));
    }
}

} // namespace
} // namespace veskaro
