// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>

#include "core/kit/json.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using testing::TempDirTest;

// Gives the permission bits without the file type, or −1 if the file cannot be examined, so a
// missing file fails a comparison with 0600.
int modeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The 250 milliseconds are deliberate test data: a store that kept whole seconds only would fail
// the comparison.
const QDateTime kWhen(QDate(2026, 12, 14), QTime(14, 22, 15, 250), QTimeZone::utc());

// Stores one value of each type under six keys. It goes with expectEveryType, so a type added to
// one needs adding to the other, and to the key count in the restart test.
void fillEveryType(UserDefaults& d)
{
    d.setBool(QStringLiteral("enabled"), true);
    d.setInt(QStringLiteral("count"), 42);
    d.setDouble(QStringLiteral("volume"), 3.0); // integral, still a double
    d.setString(QStringLiteral("name"), QStringLiteral("音声/入力"));
    d.setDate(QStringLiteral("lastRun"), kWhen);
    // The list ends with an empty string, which must come back as an element and not be dropped.
    d.setStringList(QStringLiteral("apps"), {QStringLiteral("com.apple.mail"), QString()});
}

void expectEveryType(const UserDefaults& d)
{
    EXPECT_EQ(d.boolValue(QStringLiteral("enabled")), true);
    EXPECT_EQ(d.intValue(QStringLiteral("count")), 42);
    EXPECT_EQ(d.doubleValue(QStringLiteral("volume")), 3.0);
    EXPECT_FALSE(d.intValue(QStringLiteral("volume"))); // the type survives
    EXPECT_EQ(d.stringValue(QStringLiteral("name")), QStringLiteral("音声/入力"));
    EXPECT_EQ(d.dateValue(QStringLiteral("lastRun")), kWhen);
    EXPECT_EQ(d.stringListValue(QStringLiteral("apps")), (QStringList{QStringLiteral("com.apple.mail"), QString()}));
}

// The typed reads are the interface's own; the fake and the file must agree.
TEST(UserDefaultsTest, TypedReadsAnswerOnlyForTheirTypeAndIntegersWiden)
{
    FakeUserDefaults d;
    fillEveryType(d);
    expectEveryType(d);
    // Widening goes one way: the integer 42 reads as 42.0, while the double 3.0 is not offered as
    // an integer even though it is a whole number.
    EXPECT_EQ(d.doubleValue(QStringLiteral("count")), 42.0);
    EXPECT_FALSE(d.boolValue(QStringLiteral("count")));
    EXPECT_FALSE(d.stringValue(QStringLiteral("enabled")));
    EXPECT_FALSE(d.boolValue(QStringLiteral("absent")));
    EXPECT_FALSE(d.contains(QStringLiteral("absent")));
}

class JsonFileUserDefaultsTest : public TempDirTest {
protected:
    // Neither subfolder exists at first. Tests that do not create them rely on the store to do so
    // when it saves.
    QString file() const { return path(QStringLiteral("config/Veskaro/defaults.json")); }
};

TEST_F(JsonFileUserDefaultsTest, KeepsEveryTypeAcrossARestart)
{
    {
        // Nothing flushes and no event loop runs in this block, so the values reach the file only
        // because the destructor saves them.
        JsonFileUserDefaults d(file());
        fillEveryType(d);
    }
    JsonFileUserDefaults reloaded(file());
    expectEveryType(reloaded);
    EXPECT_EQ(reloaded.keys().size(), 6);
    EXPECT_EQ(modeOf(file()), 0600);
    // The folder the store created is closed to other users as well, not only the file in it.
    EXPECT_EQ(modeOf(path(QStringLiteral("config/Veskaro"))), 0700);
}

TEST_F(JsonFileUserDefaultsTest, WritesATypedLayout)
{
    {
        JsonFileUserDefaults d(file());
        d.setBool(QStringLiteral("b"), false);
        d.setInt(QStringLiteral("a"), 7);
        ASSERT_TRUE(d.flush());
    }
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The whole text is compared, so this fixes the layout: keys in sorted order, although "b" was
    // set first, a type beside each value, and a newline at the end.
    EXPECT_EQ(f.readAll(), "{\n  \"a\" : {\n    \"type\" : \"int\",\n    \"value\" : 7\n  },\n"
                           "  \"b\" : {\n    \"type\" : \"bool\",\n    \"value\" : false\n  }\n}\n");
}

TEST_F(JsonFileUserDefaultsTest, CoalescesChangesWithinOneTurnAndEmitsPerChange)
{
    JsonFileUserDefaults d(file());
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.setInt(QStringLiteral("n"), 1);
    d.setInt(QStringLiteral("n"), 2);
    d.setInt(QStringLiteral("n"), 2); // unchanged: no signal
    d.remove(QStringLiteral("other")); // absent: no signal
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(QFile::exists(file())); // not yet: written once the event loop turns
    ASSERT_TRUE(testing::waitFor([&] { return QFile::exists(file()); }, 2000));
    // A second store reads the file itself, so this shows what was saved and not what the first
    // one holds in memory.
    EXPECT_EQ(JsonFileUserDefaults(file()).intValue(QStringLiteral("n")), 2);

    d.remove(QStringLiteral("n"));
    EXPECT_EQ(spy.count(), 3);
    // The third signal comes from the removal, and its first argument is the key.
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("n"));
    // Writes at once, without waiting for the event loop to turn.
    ASSERT_TRUE(d.flush());
    EXPECT_FALSE(JsonFileUserDefaults(file()).contains(QStringLiteral("n")));
}

TEST_F(JsonFileUserDefaultsTest, ADamagedFileIsMovedAsideNotOverwritten)
{
    const struct {
        const char* name;
        QByteArray content;
    } rows[] = {
        {"not JSON", "{\"a\": "},
        {"invalid UTF-8", "{\"a\":{\"type\":\"string\",\"value\":\"\xff\"}}"},
        {"an array", "[]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty folder; otherwise the file set aside by the row before
        // would be counted too.
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("config/Veskaro"))));
        writeFile(QStringLiteral("config/Veskaro/defaults.json"), row.content);
        {
            JsonFileUserDefaults d(file());
            EXPECT_TRUE(d.keys().isEmpty());
            // Setting a value makes the store save, which is the moment a damaged file could be
            // overwritten. The save takes place at the latest when this block ends, before the
            // folder is listed.
            d.setBool(QStringLiteral("fresh"), true);
        }
        const QStringList aside = QDir(path(QStringLiteral("config/Veskaro")))
                                      .entryList({QStringLiteral("defaults.json.corrupt-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        // The damaged file is kept byte for byte, so its content can still be recovered by hand.
        EXPECT_EQ(readFile(QStringLiteral("config/Veskaro/") + aside.first()), row.content);
        EXPECT_EQ(JsonFileUserDefaults(file()).boolValue(QStringLiteral("fresh")), true);
    }
}

TEST_F(JsonFileUserDefaultsTest, OpeningRemovesOnlyItsOwnStaleTemporaryFiles)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("config/Veskaro"))));
    // This store is given no clock, so the ages are set relative to the real time.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-60);
    const auto leave = [&](const char* name, const QDateTime& modified) {
        const QString rel = QStringLiteral("config/Veskaro/") + QLatin1String(name);
        writeFile(rel, "{\"a\":");
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    leave(".defaults.json.tmp-1x9zk3", old);                              // a killed save
    leave(".defaults.json.tmp-q7", QDateTime::currentDateTimeUtc());      // a save under way
    leave(".custom-modes.json.tmp-1x9zk3", old);                          // another store's
    // Opening is what removes the stale file. Of the three, only the first has both this store's
    // file name and enough age.
    JsonFileUserDefaults d(file());
    EXPECT_EQ(QDir(path(QStringLiteral("config/Veskaro"))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".custom-modes.json.tmp-1x9zk3"), QStringLiteral(".defaults.json.tmp-q7")}));
}

TEST_F(JsonFileUserDefaultsTest, KeepsEntriesItCannotDecode)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("config/Veskaro"))));
    // Two entries cannot be decoded, for different reasons: "future" has a type the store does not
    // know, and "odd" claims to be an integer but holds 1.5.
    writeFile(QStringLiteral("config/Veskaro/defaults.json"),
              R"({"future":{"type":"data","value":"AAE="},"odd":{"type":"int","value":1.5},"ok":{"type":"bool","value":true}})");
    {
        JsonFileUserDefaults d(file());
        EXPECT_EQ(d.keys(), QStringList{QStringLiteral("ok")});
        EXPECT_FALSE(d.contains(QStringLiteral("odd")));
        // The change forces the file to be rewritten. Without it the entries would survive merely
        // because nothing was saved.
        d.setBool(QStringLiteral("ok"), false);
    }
    const auto parsed = json::parse(readFile(QStringLiteral("config/Veskaro/defaults.json")));
    ASSERT_TRUE(parsed);
    // Comparing the canonical form leaves out spacing and key order, so only the content counts:
    // both undecodable entries intact, and "ok" now false.
    EXPECT_EQ(json::writeCanonical(json::Value::fromQt(*parsed)),
              R"({"future":{"type":"data","value":"AAE="},"odd":{"type":"int","value":1.5},"ok":{"type":"bool","value":false}})");
}

TEST_F(JsonFileUserDefaultsTest, DefaultPathFollowsXdgConfigHome)
{
    // The expected path is built from the variable itself, so the test holds for whatever folder
    // the test run has set.
    EXPECT_EQ(JsonFileUserDefaults::defaultPath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Veskaro/defaults.json"));
}

} // namespace
} // namespace veskaro
