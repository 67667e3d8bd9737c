// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/linux/xdg_autostart_login_item.h"

namespace veskaro {
namespace {

class XdgAutostartLoginItemTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString entry() const { return dir.path() + QStringLiteral("/config/autostart/veskaro.desktop"); }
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
    const std::vector<Row> rows = {
        {"/home/u/My Apps/veskaro", R"(Exec="/home/u/My Apps/veskaro")"},
        {"/home/u/a\"b$HOME`x`/veskaro", R"(Exec="/home/u/a\\"b\\$HOME\\`x\\`/veskaro")"},
        {"/home/u/100%/veskaro", R"(Exec="/home/u/100%%/veskaro")"},
        {"/home/u/back\\slash/veskaro", R"(Exec="/home/u/back\\\\slash/veskaro")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const QByteArray text = XdgAutostartLoginItem::entryText(QString::fromUtf8(row.path));
        EXPECT_TRUE(text.contains(QByteArray(QByteArray(row.exec) + "\n"))) << text.constData();
    }
}

TEST_F(XdgAutostartLoginItemTest, AnEntrySwitchedOffByTheDesktopCountsAsNotRegistered)
{
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/veskaro"), entry());
    ASSERT_TRUE(item.registerItem());
    writeEntry("[Desktop Entry]\nType=Application\nExec=veskaro\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
    writeEntry("[Desktop Entry]\nExec=veskaro\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
    writeEntry("[Desktop Entry]\nExec=veskaro\n[Desktop Action x]\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItem::Status::Enabled);
}

TEST_F(XdgAutostartLoginItemTest, AFolderThatCannotBeMadeIsReported)
{
    QFile blocker(dir.path() + QStringLiteral("/config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/veskaro"), entry());
    const auto result = item.registerItem();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.isEmpty());
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
}

} // namespace
} // namespace veskaro
