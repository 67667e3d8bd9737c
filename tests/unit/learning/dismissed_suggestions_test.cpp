// SPDX-License-Identifier: MIT
// The dismissed-suggestions file: its layout, a forgiving reader, and a
// writer that never wipes the dismissals of a file it could not read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/kit/clock.h"
#include "core/learning/dismissed_suggestions.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;

class DismissedSuggestionsTest : public testing::TempDirTest {
protected:
    DismissedSuggestions store() const { return DismissedSuggestions(path(u"dismissed-suggestions.json"_s), clock); }
    QStringList asideCopies() const
    {
        return QDir(root()).entryList({u"dismissed-suggestions.unreadable-*.json"_s});
    }

    VirtualClock clock;
};

TEST_F(DismissedSuggestionsTest, KeepsEveryKeyOnceInAscendingOrder)
{
    EXPECT_TRUE(store().load().isEmpty());
    store().add(u"rule\tb/c\tx"_s);
    store().add(u"rule\ta\ty"_s);
    store().add(u"rule\ta\ty"_s);
    store().addAll({QString(), u"hint\t語"_s});
    EXPECT_EQ(readFile(u"dismissed-suggestions.json"_s),
              QByteArray("{\n  \"keys\" : [\n    \"\",\n    \"hint\\t語\",\n    \"rule\\ta\\ty\",\n"
                         "    \"rule\\tb\\/c\\tx\"\n  ]\n}"));
    EXPECT_EQ(store().load(), (QSet<QString>{QString(), u"hint\t語"_s, u"rule\ta\ty"_s, u"rule\tb/c\tx"_s}));
}

TEST_F(DismissedSuggestionsTest, ReadsOtherHandsLeniently)
{
    struct Row {
        const char* name;
        QByteArray file;
        QSet<QString> expected;
    };
    const Row rows[] = {
        {.name = "duplicates and any order", .file = R"({"keys":["b","a","b"],"other":1})",
         .expected = {u"a"_s, u"b"_s}},
        {.name = "no keys member", .file = R"({"other":["a"]})", .expected = {}},
        {.name = "keys not texts", .file = R"({"keys":[1]})", .expected = {}},
        {.name = "not JSON", .file = "keys", .expected = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(u"dismissed-suggestions.json"_s, row.file);
        EXPECT_EQ(store().load(), row.expected);
    }
}

TEST_F(DismissedSuggestionsTest, ABrokenFileIsKeptAsideAndAnUnreadableOneIsNotTouched)
{
    // Undecodable: the new key is stored, the old bytes survive beside it.
    writeFile(u"dismissed-suggestions.json"_s, "{\"keys\":[\"old\"");
    store().add(u"new"_s);
    EXPECT_EQ(store().load(), QSet<QString>{u"new"_s});
    ASSERT_EQ(asideCopies().size(), 1);
    QFile aside(path(asideCopies()[0]));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"keys\":[\"old\""));

    // Unreadable: nothing replaces it.
    QDir(root()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(path(u"dismissed-suggestions.json"_s)));
    store().add(u"new"_s);
    EXPECT_TRUE(QFileInfo(path(u"dismissed-suggestions.json"_s)).isDir());
    EXPECT_TRUE(store().load().isEmpty());
}

} // namespace
} // namespace veskaro
