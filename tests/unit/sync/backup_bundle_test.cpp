// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/clock.h"
#include "core/sync/backup_bundle.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"
#include "core/kit/dates.h"

using namespace veskaro;
using namespace Qt::StringLiterals;
using Snippet = SnippetStore::Snippet;
using BundleKind = BackupBundle::BundleError::Kind;

namespace {

// Checks that a backup bundle survives export and import, that bad bundles change nothing, and how
// entries merge. The fixture tests work on real store files in a temporary directory: they fill
// the stores, obtain a bundle by export or as hand-written JSON, run importBundle and compare the
// report with what the stores hold. The three stores share one virtual clock, and their state is
// also read back as raw file bytes, so a rewrite shows up even when the content is equal. The two
// merge tests at the end need no files and pass plain lists.
Snippet snippet(const QString& trigger, const QString& content = QStringLiteral("本文"))
{
    return Snippet{.trigger = trigger, .content = content, .comment = std::nullopt, .updatedAt = std::nullopt};
}

CustomFormatMode mode(const QString& id, const QString& name, const QString& icon = QStringLiteral("📝"),
                      const QString& prompt = QStringLiteral("丁寧に"))
{
    return CustomFormatMode{.id = id, .name = name, .iconEmoji = icon, .promptInstructions = prompt,
                            .allowsRestructuring = false, .introducesBlankLineParagraphs = true};
}

// The arguments are spliced in as raw JSON without quoting or checks, so a test can put broken
// fragments in place. The defaults give a complete bundle of 70 bytes for a one-digit version.
QByteArray bundleText(const QByteArray& version, const QByteArray& snippets = "[]",
                      const QByteArray& modes = "[]", const QByteArray& dictionary = R"({"rules":[]})")
{
    return R"({"version":)" + version + R"(,"dictionary":)" + dictionary + R"(,"snippets":)" + snippets +
           R"(,"customModes":)" + modes + "}";
}

} // namespace

// Members are initialised in declaration order, so the clock, defaults and notifications must stay
// above the stores that take them, and the stores above the struct that groups them.
class BackupBundleTest : public veskaro::testing::TempDirTest {
protected:
    VirtualClock clock{QDateTime(QDate(2026, 3, 5), QTime(23, 30), veskaro::dates::kUtc)};
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    UserDictionary dictionary{path(u"dictionary.json"_s), defaults, clock, notifications};
    SnippetStore snippets{path(u"snippets.json"_s), defaults, clock, notifications};
    CustomFormatModeStore modes{path(u"custom-modes.json"_s), clock, notifications};
    BackupBundle::Stores stores{dictionary, snippets, modes};

    // Returns void because the ASSERT macros leave the function with a bare return.
    void fillStores()
    {
        // The tests hand this same instant to importBundle, so restored entries compare equal
        // whether an import keeps their time or stamps its own.
        const auto now = clock.now();
        // The two rules set opposite optional fields: the first has a comment and an enabled flag
        // but no group, the second has only the group. Together with the present but empty
        // contextWords this makes the round trip tell absent from empty or false.
        UserDictionary::File file{
            .rules = {{.pattern = u"ぎじろく"_s, .replacement = u"議事録"_s, .isRegex = false, .comment = u"会議"_s,
                       .enabled = false, .group = std::nullopt, .updatedAt = now},
                      {.pattern = uR"(\d+円)"_s, .replacement = u"$0（税込）"_s, .isRegex = true, .comment = std::nullopt,
                       .enabled = std::nullopt, .group = u"値段"_s, .updatedAt = now}},
            .contextWords = QStringList{},
            .hints = QList<UserDictionary::Hint>{{.word = u"Veskaro"_s, .reading = u"べすかろ"_s, .updatedAt = now}}};
        ASSERT_TRUE(dictionary.save(file).hasValue());
        Snippet s = snippet(u"住所"_s, u"東京都千代田区1-1"_s);
        s.updatedAt = now;
        Snippet t = snippet(u"署名"_s, u"よろしくお願いします"_s);
        t.comment = u"メール用"_s;
        t.updatedAt = now;
        ASSERT_TRUE(snippets.save(SnippetStore::File{{s, t}}).hasValue());
        ASSERT_TRUE(modes.replaceAll({mode(u"A1"_s, u"議事録"_s), mode(u"B2"_s, u"メール"_s, u"✉️"_s)}).hasValue());
    }
};

TEST_F(BackupBundleTest, ExportClearImportGivesBackTheSameContent)
{
    fillStores();
    // Taken through load() rather than from the values saved, so both sides of the later
    // comparison have passed through the stores.
    const auto dictionaryBefore = dictionary.load();
    const auto snippetsBefore = snippets.load();
    const auto modesBefore = modes.all();

    // At 23:30 UTC the zone decides the date: UTC gives 20260305, while a zone one hour ahead
    // would already be on the 6th.
    const QString file = path(BackupBundle::defaultFileName(clock.now(), QTimeZone::utc()));
    EXPECT_TRUE(file.endsWith(u"veskaro-backup-20260305.json"_s));
    ASSERT_TRUE(BackupBundle::exportCurrent(file, stores).hasValue());
    // readFile takes a name relative to the temporary directory, unlike exportCurrent, which gets
    // the full path.
    const QByteArray written = readFile(QFileInfo(file).fileName());
    // Sorted members, pretty printed, "/" left alone.
    EXPECT_LT(written.indexOf("\"customModes\""), written.indexOf("\"dictionary\""));
    EXPECT_LT(written.indexOf("\"snippets\""), written.indexOf("\"version\""));
    EXPECT_FALSE(written.contains("\\/"));

    // Without emptying the stores the import would find each entry present and add nothing, as the
    // second import below shows.
    ASSERT_TRUE(dictionary.save(UserDictionary::File::empty()).hasValue());
    ASSERT_TRUE(snippets.save(SnippetStore::File{}).hasValue());
    ASSERT_TRUE(modes.replaceAll({}).hasValue());

    const auto report = BackupBundle::importBundle(file, stores, clock.now());
    ASSERT_TRUE(report) << report.error().logDescription().toStdString();
    EXPECT_EQ(report->addedSnippets, 2);
    EXPECT_EQ(report->addedModes, 2);
    EXPECT_EQ(report->dictionary.addedRules, 2);
    EXPECT_EQ(dictionary.load(), dictionaryBefore);
    EXPECT_EQ(snippets.load(), snippetsBefore);
    EXPECT_EQ(modes.all(), modesBefore);

    // Once more on top: everything is already there, nothing is rewritten.
    const QDateTime snippetsWritten = QFileInfo(path(u"snippets.json"_s)).lastModified();
    const auto again = BackupBundle::importBundle(file, stores, clock.now());
    ASSERT_TRUE(again);
    // Empty means nothing was added or changed; skipped entries do not count against it, hence the
    // two skips reported beside it.
    EXPECT_TRUE(again->isEmpty());
    EXPECT_EQ(again->skippedSnippets, 2);
    EXPECT_EQ(again->skippedModes, 2);
    EXPECT_EQ(QFileInfo(path(u"snippets.json"_s)).lastModified(), snippetsWritten);
}

TEST_F(BackupBundleTest, BadFilesAreRefusedAndChangeNothing)
{
    fillStores();
    // Raw bytes are kept instead of loaded content, so even a rewrite in another layout would be
    // noticed.
    const QByteArray dictionaryFile = readFile(u"dictionary.json"_s);
    const QByteArray snippetFile = readFile(u"snippets.json"_s);
    const QByteArray modesFile = readFile(u"custom-modes.json"_s);

    QByteArray manySnippets = "[";
    // The inclusive bound makes 10,001 entries, t0 to t10000. Distinct triggers keep them from
    // counting as duplicates.
    for (int i = 0; i <= 10'000; ++i)
        manySnippets += (i ? ",{" : "{") + QByteArray(R"("trigger":"t)") + QByteArray::number(i) +
                        R"(","content":"c"})";
    manySnippets += "]";
    QByteArray manyModes = "[";
    // Ids differ but all names are "n", which a merge by name would reduce to one mode. The
    // expected refusal therefore depends on counting entries as they arrive. At roughly 132 bytes
    // apiece they come to about 1.3 MB, well under the size limit.
    for (int i = 0; i <= 10'000; ++i)
        manyModes += (i ? "," : "") + QByteArray(R"({"id":"m)") + QByteArray::number(i) +
                     R"(","name":"n","iconEmoji":"x","promptInstructions":"","allowsRestructuring":false,)"
                     R"("introducesBlankLineParagraphs":false})";
    manyModes += "]";
    const QByteArray small = bundleText("1");

    struct Row {
        const char* name;
        QByteArray bytes;
        BundleKind expected;
    };
    // Trailing spaces are legal JSON, so in the first row size is the sole defect: 70 bytes plus
    // kMaxFileBytes + 1 - 70 spaces is one byte too many. The truncated row keeps 30 bytes and
    // ends inside the "rules" key.
    const Row rows[] = {
        {.name = "one byte over 5 MiB", .bytes = small + QByteArray(BackupBundle::kMaxFileBytes + 1 - small.size(), ' '),
         .expected = BundleKind::TooLarge},
        {.name = "a newer version", .bytes = bundleText("2"), .expected = BundleKind::UnsupportedVersion},
        {.name = "customModes missing", .bytes = R"({"version":1,"dictionary":{"rules":[]},"snippets":[]})",
         .expected = BundleKind::UnrecognizedFormat},
        {.name = "a snippet without content", .bytes = bundleText("1", R"([{"trigger":"a"}])"),
         .expected = BundleKind::UnrecognizedFormat},
        {.name = "truncated", .bytes = bundleText("1").left(30), .expected = BundleKind::UnrecognizedFormat},
        {.name = "not JSON", .bytes = "\x1f\x8b binary", .expected = BundleKind::UnrecognizedFormat},
        {.name = "10,001 snippets", .bytes = bundleText("1", manySnippets), .expected = BundleKind::TooManyEntries},
        {.name = "10,001 modes", .bytes = bundleText("1", "[]", manyModes), .expected = BundleKind::TooManyEntries},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(u"in.json"_s, row.bytes);
        const auto result = BackupBundle::importBundle(path(u"in.json"_s), stores, clock.now());
        // Must be fatal, since reading error() below needs a failed result.
        ASSERT_FALSE(result);
        // Errors carry either a bundle or a store cause; a bad file has to come back as the
        // former.
        ASSERT_TRUE(result.error().bundleError);
        EXPECT_EQ(result.error().bundleError->kind, row.expected);
        EXPECT_FALSE(result.error().partial);
        EXPECT_EQ(readFile(u"dictionary.json"_s), dictionaryFile);
        EXPECT_EQ(readFile(u"snippets.json"_s), snippetFile);
        EXPECT_EQ(readFile(u"custom-modes.json"_s), modesFile);
    }

    const auto newer = BackupBundle::decode(bundleText("2"));
    ASSERT_FALSE(newer);
    EXPECT_EQ(newer.error().description(),
              QStringLiteral("新しい形式のバックアップです（バージョン 2）。アプリを最新版に更新してください"));
    // Nothing ever wrote this name, so the failure is in reading, which has its own kind apart
    // from content that cannot be parsed.
    const auto unreadable = BackupBundle::importBundle(path(u"missing.json"_s), stores, clock.now());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().bundleError->kind, BundleKind::Unreadable);
}

TEST_F(BackupBundleTest, LimitsAcceptTheirExactBounds)
{
    // Padded to exactly kMaxFileBytes this must decode, so the size limit is inclusive. It also
    // shows that version 0 is accepted, while 2 is refused above.
    const QByteArray small = bundleText("0");
    EXPECT_TRUE(BackupBundle::decode(small + QByteArray(BackupBundle::kMaxFileBytes - small.size(), ' ')));
    QByteArray snippetsAtLimit = "[";
    // The exclusive bound stops at t9999, giving exactly 10,000 entries, one fewer than the
    // refused list.
    for (int i = 0; i < 10'000; ++i)
        snippetsAtLimit += (i ? ",{" : "{") + QByteArray(R"("trigger":"t)") + QByteArray::number(i) +
                           R"(","content":"c"})";
    snippetsAtLimit += "]";
    const auto decoded = BackupBundle::decode(bundleText("1", snippetsAtLimit));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->snippets.size(), 10'000);
}

TEST_F(BackupBundleTest, AdoptedContentIsCheckedAsAnyImport)
{
    // The first mode has a name with outer whitespace and a blank icon, the second an icon of two
    // emoji. The nested quantifier in (a+)+$ can backtrack exponentially on a long run of "a" that
    // is followed by something else. The "ok" rule leaves out isRegex, which must not prevent its
    // import.
    writeFile(u"in.json"_s,
              bundleText("1", "[]",
                         R"([{"id":"S","name":" 整形\n","iconEmoji":"  ","promptInstructions":"p",)"
                         R"("allowsRestructuring":false,"introducesBlankLineParagraphs":false},)"
                         R"({"id":"T","name":"二つ","iconEmoji":"🍣🍺","promptInstructions":"p",)"
                         R"("allowsRestructuring":false,"introducesBlankLineParagraphs":false}])",
                         R"({"rules":[{"pattern":"(a+)+$","replacement":"x","isRegex":true},)"
                         R"({"pattern":"ok","replacement":"OK"}]})"));
    const auto report = BackupBundle::importBundle(path(u"in.json"_s), stores, clock.now());
    ASSERT_TRUE(report) << report.error().logDescription().toStdString();
    EXPECT_EQ(report->dictionary.skippedUnsafeRules, 1);
    const auto rules = dictionary.load().rules;
    // Both checks are needed: the refused pattern must be gone, and its neighbour must not be
    // dropped along with it.
    EXPECT_FALSE(std::any_of(rules.begin(), rules.end(), [](const auto& r) { return r.pattern == u"(a+)+$"_s; }));
    EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [](const auto& r) { return r.pattern == u"ok"_s; }));
    const auto stored = modes.all();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].name, QStringLiteral("整形"));
    // A blank icon is replaced by the star, U+2B50 with the emoji variation selector; the
    // two-emoji icon is cut to its first.
    EXPECT_EQ(stored[0].iconEmoji, QStringLiteral("\u2B50\uFE0F"));
    EXPECT_EQ(stored[1].iconEmoji, QStringLiteral("🍣"));
}

TEST_F(BackupBundleTest, AStoreThatCannotBeReadStopsExportAndImportBeforeAnyWrite)
{
    fillStores();
    // Export: an undecodable snippet file would otherwise go out as "no snippets".
    writeFile(u"snippets.json"_s, "{broken");
    const auto exported = BackupBundle::exportCurrent(path(u"out.json"_s), stores);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().cause.store, QStringLiteral("定型文"));
    EXPECT_FALSE(QFileInfo::exists(path(u"out.json"_s)));

    // Import: a modes file that cannot be read at all would refuse its save
    // after the dictionary had been written.
    ASSERT_TRUE(QFile::remove(path(u"custom-modes.json"_s)));
    // A directory under the file's name exists but cannot be read as a file, which differs from a
    // file that is merely missing. The old file has to go first, or mkdir would fail.
    ASSERT_TRUE(QDir(root()).mkdir(u"custom-modes.json"_s));
    const QByteArray dictionaryFile = readFile(u"dictionary.json"_s);
    // The bundle brings a new rule, so an import that got as far as the dictionary would alter the
    // bytes compared below. The snippet file is still broken here, yet the error expected names
    // the modes store.
    writeFile(u"in.json"_s, bundleText("1", "[]", "[]", R"({"rules":[{"pattern":"新","replacement":"new"}]})"));
    const auto imported = BackupBundle::importBundle(path(u"in.json"_s), stores, clock.now());
    ASSERT_FALSE(imported);
    ASSERT_TRUE(imported.error().storeError);
    EXPECT_EQ(imported.error().storeError->store, QStringLiteral("カスタムモード"));
    EXPECT_FALSE(imported.error().partial);
    EXPECT_EQ(readFile(u"dictionary.json"_s), dictionaryFile);
}

TEST(BackupBundleMergeTest, SnippetsMergeByNormalisedTriggerAndExistingOnesWin)
{
    const QDateTime now = QDateTime(QDate(2026, 1, 2), QTime(3, 4), veskaro::dates::kUtc);
    const QList<Snippet> existing{snippet(u"マイアドレス"_s, u"旧"_s)};
    const QList<Snippet> incoming{
        snippet(u"まいあどれす"_s, u"新"_s),     // hiragana against katakana: skipped
        snippet(u"　！？"_s, u"記号だけ"_s),     // normalises to nothing: neither added nor skipped
        snippet(u"Sign"_s, u"1"_s),
        snippet(u"ＳＩＧＮ"_s, u"2"_s),          // same as the one just added: skipped
    };
    const auto merged = BackupBundle::mergeSnippets(incoming, existing, now);
    // One added and two skipped account for three of the four incoming snippets; the symbols-only
    // trigger is in neither count.
    EXPECT_EQ(merged.added, 1);
    EXPECT_EQ(merged.skipped, 2);
    ASSERT_EQ(merged.snippets.size(), 2);
    EXPECT_EQ(merged.snippets[0], existing[0]);
    // Content "1" shows that the earlier of two equal incoming triggers wins. It arrived without a
    // time and is stamped with the one passed in.
    EXPECT_EQ(merged.snippets[1].content, u"1"_s);
    EXPECT_EQ(merged.snippets[1].updatedAt, now);
}

TEST(BackupBundleMergeTest, ModesMergeByIdThenByName)
{
    const QList<CustomFormatMode> existing{mode(u"A"_s, u"議事録"_s), mode(u"B"_s, u"メール"_s)};
    const QList<CustomFormatMode> incoming{
        mode(u"A"_s, u"議事録（改）"_s), // known id, new name: replaced
        mode(u"B"_s, u"メール"_s),       // identical: skipped
        mode(u"C"_s, u"メール"_s),       // new id, known name: skipped
        mode(u"D"_s, u"日報"_s),         // new: added
        mode(u"E"_s, u"日報"_s),         // name of the one just added: skipped
    };
    // The id is looked up before the name. A is replaced in its place at index 0, while D is
    // appended after the two existing modes, so 1 added, 1 updated and 3 skipped cover the five
    // incoming.
    const auto merged = BackupBundle::mergeModes(incoming, existing);
    EXPECT_EQ(merged.added, 1);
    EXPECT_EQ(merged.updated, 1);
    EXPECT_EQ(merged.skipped, 3);
    ASSERT_EQ(merged.modes.size(), 3);
    EXPECT_EQ(merged.modes[0].name, u"議事録（改）"_s);
    EXPECT_EQ(merged.modes[2].id, u"D"_s);
}
