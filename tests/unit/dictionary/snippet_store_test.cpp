// SPDX-License-Identifier: MIT
// The snippet file and the whole-utterance match: normalisation, the lenient
// reader, the guarded save, the sample written only where nothing stands, and
// the compiled snippets the dictation matches against.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "core/dictionary/compiled_snippets.h"
#include "core/dictionary/compiled_snippets_keeper.h"
#include "core/dictionary/snippet_store.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/files.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/dictation_text_chain.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;
using Snippet = SnippetStore::Snippet;

// Leaves comment and date as nullopt, so a snippet built here equals one read from a file only
// when the file had neither member. The default content serves the tests in which only the trigger
// counts.
Snippet snippet(const QString& trigger, const QString& content = u"本文"_s)
{
    return Snippet{trigger, content, std::nullopt, std::nullopt};
}

// --- Normalisation and match ---

TEST(SnippetMatchTest, MatchesOnlyTheWholeNormalisedUtterance)
{
    // The order of this list is part of the test. マイアドレス and まいあどれす share one key, and each
    // utterance with that key must give "first", never "shadowed". The trigger 、 is left with an
    // empty key, and an empty key must match nothing: otherwise an utterance of punctuation or
    // emoji alone would bring up "mark only".
    const QList<Snippet> snippets{
        snippet(u"マイアドレス"_s, u"first"_s),
        snippet(u"my address"_s, u"latin"_s),
        snippet(u"、"_s, u"mark only"_s),
        snippet(u"まいあどれす"_s, u"shadowed"_s), // same key as the first: the earlier wins
        snippet(u"ｶﾞｲﾄﾞ"_s, u"half-width"_s),
        snippet(u"①番"_s, u"circled"_s),
        snippet(u"ラーメン"_s, u"long mark"_s),
    };
    // The content is compared, not the trigger, because it tells which of two snippets with the
    // same key was picked.
    struct Row {
        const char* name;
        QString utterance;
        std::optional<QString> expected;
    };
    // Both sides go through the same normalisation. "My-Address!♪" loses its case, hyphen,
    // exclamation mark and note and becomes myaddress, the key that "my address" has once its
    // space is gone. と followed by U+3099 composes to ど, so the decomposed row arrives at まいあどれす.
    // The long mark ー stays in the key, which is why ラメン does not reach ラーメン.
    const Row rows[] = {
        // Matches
        {.name = "hiragana with a full stop", .utterance = u"まいあどれす。"_s, .expected = u"first"_s},
        {.name = "full-width Latin and an ideographic space", .utterance = u"ＭＹ\u3000ＡＤＤＲＥＳＳ"_s, .expected = u"latin"_s},
        {.name = "upper case and symbols", .utterance = u"My-Address!♪"_s, .expected = u"latin"_s},
        {.name = "half-width katakana trigger", .utterance = u"ガイド"_s, .expected = u"half-width"_s},
        {.name = "circled digit as a digit", .utterance = u"1番"_s, .expected = u"circled"_s},
        {.name = "line breaks around", .utterance = u"\r\nラーメン\n"_s, .expected = u"long mark"_s},
        {.name = "decomposed kana", .utterance = u"まいあと\u3099れす"_s, .expected = u"first"_s},
        // No match
        {.name = "inside a longer sentence", .utterance = u"マイアドレスを送って"_s, .expected = std::nullopt},
        {.name = "punctuation only", .utterance = u"、"_s, .expected = std::nullopt},
        {.name = "empty", .utterance = QString(), .expected = std::nullopt},
        {.name = "emoji only", .utterance = u"😀"_s, .expected = std::nullopt},
        {.name = "long mark is a letter", .utterance = u"ラメン"_s, .expected = std::nullopt},
    };
    // Built from the same list as the walk below, so a row that fails in only one of the two
    // expectations shows which lookup has drifted from the other.
    const CompiledSnippets compiled(snippets);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = SnippetStore::match(row.utterance, snippets);
        EXPECT_EQ(found ? std::optional<QString>(found->content) : std::nullopt, row.expected);
        // The compiled lookup answers exactly as the list walk.
        const auto compiledFound = compiled.match(row.utterance);
        EXPECT_EQ(compiledFound ? std::optional<QString>(compiledFound->content) : std::nullopt, row.expected);
    }
    // A match proves only that trigger and utterance share a key. This pins the key itself:
    // full-width letters become lower-case ASCII and the ideographic space is dropped, not turned
    // into a plain one.
    EXPECT_EQ(SnippetStore::normalize(u"ＭＹ\u3000ＡＤＤＲＥＳＳ"_s), u"myaddress"_s);
}

// --- The file ---

class SnippetStoreTest : public testing::TempDirTest {
protected:
    // Each call makes a new store on the same path. A test that saves through one call and loads
    // through the next therefore compares what reached the disk, not what an object remembered.
    SnippetStore store() { return SnippetStore(path(u"snippets.json"_s), defaults, clock, notifications); }

    // GoogleTest builds a new fixture for each test, so a recovered flag set in one test cannot be
    // seen in another.
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    // A fixed instant lets a test give a file an age by this clock, whatever the machine's time
    // is; the crash leftover further down is stamped 60 seconds before it.
    VirtualClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 30), veskaro::dates::kUtc)};
};

// The two ways of reading differ only in what they say about failure: load() turns each failure
// into an empty list, loadChecked() names it. A missing file is no failure for either of them.
TEST_F(SnippetStoreTest, ReadsLenientlyAndTellsBrokenFilesApart)
{
    struct Row {
        const char* name;
        QByteArray file; // empty: no file
        QList<Snippet> expected;
        std::optional<StoredJSONFile::LoadError> checkedError;
    };
    // The same number stands in the rows' updatedAt. The half second has to survive the reading: a
    // date cut to whole seconds would be 500 ms off and the rows would not compare equal.
    const QDateTime march = dates::fromReferenceSeconds(794'000'000.5);
    // Leniency ends at different points for different members. An updatedAt of the wrong type
    // costs that snippet its date and nothing else, while a missing content or a numeric comment
    // rejects the whole file, including the sound snippet in front of it.
    const Row rows[] = {
        {.name = "no file", .file = {}, .expected = {}, .checkedError = std::nullopt},
        {.name = "all members, any order",
         .file = R"({"snippets":[{"updatedAt":794000000.5,"comment":"c","content":"a/b","trigger":"t"}]})",
         .expected = {Snippet{u"t"_s, u"a/b"_s, u"c"_s, march}},
         .checkedError = std::nullopt},
        {.name = "null comment is absent, a text date is no date for that snippet alone",
         .file = R"({"snippets":[{"trigger":"t","content":"c","comment":null,"updatedAt":"yesterday"},
                                 {"trigger":"u","content":"d","updatedAt":794000000.5}]})",
         .expected = {Snippet{u"t"_s, u"c"_s, std::nullopt, std::nullopt}, Snippet{u"u"_s, u"d"_s, std::nullopt, march}},
         .checkedError = std::nullopt},
        {.name = "one snippet without content spoils the file",
         .file = R"({"snippets":[{"trigger":"t","content":"c"},{"trigger":"u"}]})",
         .expected = {},
         .checkedError = StoredJSONFile::LoadError::Undecodable},
        {.name = "a comment that is a number", .file = R"({"snippets":[{"trigger":"t","content":"c","comment":3}]})",
         .expected = {}, .checkedError = StoredJSONFile::LoadError::Undecodable},
        {.name = "no snippets member", .file = "{}", .expected = {}, .checkedError = StoredJSONFile::LoadError::Undecodable},
        {.name = "not JSON", .file = "snippets", .expected = {}, .checkedError = StoredJSONFile::LoadError::Undecodable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one path. Without the removal, a row without a file would read the file
        // of the row before it, should the table be reordered.
        QFile::remove(path(u"snippets.json"_s));
        if (!row.file.isEmpty())
            writeFile(u"snippets.json"_s, row.file);
        EXPECT_EQ(store().load(), row.expected);
        const auto checked = store().loadChecked();
        if (row.checkedError) {
            // ASSERT, not EXPECT, so that error() is asked only of a result that holds one.
            ASSERT_FALSE(checked.hasValue());
            EXPECT_EQ(checked.error(), *row.checkedError);
        } else {
            ASSERT_TRUE(checked.hasValue());
            EXPECT_EQ(*checked, row.expected);
        }
    }
    // A folder where the file should be cannot be read at all.
    QFile::remove(path(u"snippets.json"_s));
    // The two errors must stay apart because save() acts on them differently: an undecodable file
    // is moved aside and replaced, an unreadable one makes it refuse.
    ASSERT_TRUE(QDir(root()).mkdir(u"snippets.json"_s));
    EXPECT_TRUE(store().load().isEmpty());
    EXPECT_EQ(store().loadChecked().error(), StoredJSONFile::LoadError::Unreadable);
}

// The snippets are off while the file is broken: the log says so once per
// broken version of the file, never with its content.
TEST_F(SnippetStoreTest, ABrokenFileLeavesOneLogLinePerVersionWithoutItsContent)
{
    // A log that cannot be opened counts as having no lines, so a missing log shows up as a wrong
    // count in the expectations and not as a failure in here.
    const auto logged = [] {
        QFile log(DiagnosticLog::path());
        if (!log.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    };
    const QString line = u"定型文ファイルが壊れているため、定型文なしで続けます"_s;
    AppDataDirectory::ensure(AppDataDirectory::path()); // the log's folder
    // The counts below are absolute, 1 and then 2, so lines left by earlier tests have to go
    // first.
    QFile::remove(DiagnosticLog::path());
    // This is valid JSON whose only snippet lacks its content, hence Undecodable. The trigger is a
    // phrase that can be searched for in the log afterwards.
    ASSERT_TRUE(files::writeAtomically(path(u"snippets.json"_s), R"({"snippets":[{"trigger":"秘密の合言葉"}]})"));
    // load(), triggers() and the keeper meet the same broken version through three store objects,
    // and still the log may hold one line, not three.
    EXPECT_TRUE(store().load().isEmpty());
    EXPECT_TRUE(store().triggers().isEmpty());
    CompiledSnippetsKeeper keeper(store(), clock);
    EXPECT_FALSE(keeper.current()->match(u"秘密の合言葉"_s).has_value());
    ASSERT_TRUE(keeper.brokenFile().has_value());
    EXPECT_EQ(keeper.brokenFile()->error, StoredJSONFile::LoadError::Undecodable);
    // Counts only the lines that contain the sentence, so other entries in the log do not disturb
    // it. The whole log is printed when the count is off.
    EXPECT_EQ(logged().filter(line).size(), 1) << logged().join(u'|').toStdString();
    EXPECT_FALSE(logged().join(u'|').contains(u"秘密の合言葉"_s));

    // Different bytes make a new version, though the kind of error stays the same. No notification
    // goes out either: current() has to notice the change by itself.
    ASSERT_TRUE(files::writeAtomically(path(u"snippets.json"_s), "{"));
    EXPECT_TRUE(keeper.current()->triggers().isEmpty());
    EXPECT_EQ(logged().filter(line).size(), 2) << "another broken version is noted again";

    // Saving works although the file on disk is undecodable. The following current() picks up the
    // good file, and with it the broken state is gone.
    ASSERT_TRUE(store().save(SnippetStore::File{{Snippet{u"t"_s, u"c"_s, {}, {}}}}));
    EXPECT_TRUE(keeper.current()->match(u"t"_s).has_value());
    EXPECT_FALSE(keeper.brokenFile().has_value()) << "mended";
}

// The file is compared byte for byte, so the layout is fixed as well: two-space indents, a space
// on both sides of the colon, members in the order trigger, content, comment, updatedAt, and no
// line break at the end.
TEST_F(SnippetStoreTest, SavesInStoredOrderWithoutEscapingSlashes)
{
    // The content holds a slash, which must be written as it is, and a line break, which must
    // become \n. The second snippet has no comment and no date, and those members are left out of
    // the file, not written as null.
    const QList<Snippet> snippets{Snippet{u"署名"_s, u"a/b\n二行目"_s, u"メモ"_s, dates::fromReferenceSeconds(10.5)},
                                  snippet(u"x"_s)};
    ASSERT_TRUE(store().save(SnippetStore::File{snippets}).hasValue());
    EXPECT_EQ(readFile(u"snippets.json"_s),
              QByteArray("{\n  \"snippets\" : [\n    {\n      \"trigger\" : \"署名\",\n      \"content\" : \"a/b\\n二行目\",\n"
                         "      \"comment\" : \"メモ\",\n      \"updatedAt\" : 10.5\n    },\n"
                         "    {\n      \"trigger\" : \"x\",\n      \"content\" : \"本文\"\n    }\n  ]\n}"));
    EXPECT_EQ(store().load(), snippets);
}

// Covers the two ways a save can find a file it cannot use. The first half works on the standard
// file, the second on a path inside the temporary folder.
TEST_F(SnippetStoreTest, SaveMovesAnUndecodableFileAsideAndRefusesAnUnreadableOne)
{
    // The standard file: the recovered flag and the notification belong to it.
    QDir().mkpath(AppDataDirectory::path());
    QFile::remove(SnippetStore::filePath());
    {
        // The inner scope closes the file before the store reads it; until then the bytes may
        // still sit in Qt's write buffer.
        QFile f(SnippetStore::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"snippets":[{"trigger":"t"}]})");
    }
    SnippetStore standard(defaults, clock, notifications);
    // Attached after the store was opened, so the count of 1 belongs to the save alone: moving the
    // old file aside and writing the new one make one announcement together.
    QSignalSpy changed(&notifications, &UserContentNotifications::veskaroUserContentDidChange);
    ASSERT_TRUE(standard.save(SnippetStore::File{{snippet(u"新"_s)}}).hasValue());
    EXPECT_EQ(standard.load(), QList<Snippet>{snippet(u"新"_s)});
    EXPECT_EQ(defaults.boolValue(SnippetStore::kRecoveredFlag), true);
    EXPECT_EQ(changed.count(), 1);
    // The middle of the name varies, hence the wildcard. Exactly one match also means that no
    // earlier run left such a file behind, which is why it is deleted at the end of this half.
    const QStringList aside = QDir(AppDataDirectory::path()).entryList({u"snippets.unreadable-*.json"_s});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(AppDataDirectory::path() + u"/"_s + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The bytes are those written above, so the user can still get at the old text.
    EXPECT_EQ(kept.readAll(), QByteArray(R"({"snippets":[{"trigger":"t"}]})"));
    QFile::remove(kept.fileName());
    QFile::remove(SnippetStore::filePath());

    // Unreadable: nothing written, nothing announced.
    changed.clear();
    ASSERT_TRUE(QDir(root()).mkdir(u"snippets.json"_s));
    const auto saved = store().save(SnippetStore::File{{snippet(u"x"_s)}});
    ASSERT_FALSE(saved.hasValue());
    EXPECT_EQ(saved.error().kind, SnippetStore::SaveError::Kind::Unreadable);
    // Still a folder: it was neither moved aside nor replaced by a file.
    EXPECT_TRUE(QFileInfo(path(u"snippets.json"_s)).isDir());
    EXPECT_EQ(changed.count(), 0);
}

// Walks through three states of the path: nothing there, a file of zero bytes, and a link to
// nowhere. Only the first may lead to a write.
TEST_F(SnippetStoreTest, WritesTheSampleAtomicallyAndOnlyWhereNothingStands)
{
    // Nothing there: the sample, whole, and no temporary file left beside it.
    const SnippetStore fresh = store();
    fresh.ensureFileExists();
    EXPECT_EQ(fresh.load(), QList<Snippet>{SnippetStore::sample()});
    // QDir::Hidden matters here. A temporary file has a name with a leading dot, such as
    // .snippets.json.tmp-crash1, and an ordinary listing would pass over it.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{u"snippets.json"_s});

    // An empty file is the user's: left alone.
    writeFile(u"snippets.json"_s, QByteArray());
    fresh.ensureFileExists();
    EXPECT_EQ(readFile(u"snippets.json"_s), QByteArray());

    // A dangling link is not followed: an in-place write would have created its target.
    QFile::remove(path(u"snippets.json"_s));
    // QFileInfo::exists() follows links and answers false for a dangling one. A check that relied
    // on it alone would take the path for free.
    ASSERT_TRUE(QFile::link(path(u"elsewhere.json"_s), path(u"snippets.json"_s)));
    fresh.ensureFileExists();
    EXPECT_FALSE(QFileInfo::exists(path(u"elsewhere.json"_s)));
    EXPECT_TRUE(QFileInfo(path(u"snippets.json"_s)).isSymLink());
}

// Only a trigger of length zero is dropped. The rest come back in file order, neither trimmed nor
// made unique: of b, empty, two spaces and b, three remain.
TEST_F(SnippetStoreTest, TriggersKeepBlankOnesButNotEmptyOnes)
{
    ASSERT_TRUE(store()
                    .save(SnippetStore::File{{snippet(u"b"_s), snippet(QString()), snippet(u"  "_s), snippet(u"b"_s)}})
                    .hasValue());
    EXPECT_EQ(store().triggers(), (QStringList{u"b"_s, u"  "_s, u"b"_s}));
}

// --- What the dictation sees ---

TEST_F(SnippetStoreTest, TheDictationMatchesTheSnapshotTakenAfterTheLastChange)
{
    QDir().mkpath(AppDataDirectory::path());
    QFile::remove(SnippetStore::filePath());
    SnippetStore standard(defaults, clock, notifications); // writes the sample
    // A save a crash cut short left its temporary file; opening the store clears it.
    const QString leftover = AppDataDirectory::path() + u"/.snippets.json.tmp-crash1"_s;
    {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{");
        // Has to come before the time is set. Bytes still in the buffer would be written on
        // closing and give the file the present time again.
        f.flush();
        ASSERT_TRUE(f.setFileTime(clock.now().addSecs(-60), QFileDevice::FileModificationTime));
    }
    // The store was already open when the leftover appeared, so it is the building of the keeper
    // that must clear it, as the next line checks.
    CompiledSnippetsKeeper library(standard, clock);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    QSignalSpy reloaded(&library, &CompiledSnippetsKeeper::rebuilt);
    const std::shared_ptr<const CompiledSnippets> before = library.current();
    EXPECT_EQ(before->triggers(), QStringList{u"マイアドレス"_s});

    ASSERT_TRUE(standard.save(SnippetStore::File{{snippet(u"しょめい"_s, u"山田"_s)}}).hasValue());
    // Nobody has called current() since the save, so the rebuild was set off by the store's
    // announcement.
    EXPECT_EQ(reloaded.count(), 1);
    // A dictation already under way keeps its snapshot.
    EXPECT_TRUE(before->match(u"まいあどれす"_s).has_value());

    // The text chain's hook replaces the whole dictation and keeps the rules off it.
    DictationTextChain::Neighbours neighbours;
    neighbours.matchSnippet = CompiledSnippets::matcher(library.current());
    // Would add "!" to any text it is given. The result 山田 without it shows that the dictionary
    // was passed over. ショメイ。 reaches the snippet because katakana folds to しょめい and the full stop
    // falls away.
    neighbours.applyDictionary = [](const QString& t) -> QString { return t + u"!"_s; };
    const auto prepared =
        DictationTextChain::prepare(u"ショメイ。"_s, DictationTextChain::Settings{}, neighbours, clock.now());
    EXPECT_TRUE(prepared.isSnippet);
    EXPECT_EQ(prepared.text, u"山田"_s);
    EXPECT_FALSE(CompiledSnippets::matcher(library.current())(u"マイアドレス"_s).has_value());

    // An import announced by another store reloads too.
    QFile::remove(SnippetStore::filePath());
    // The file was removed first, so the reload finds nothing and the list is empty. The sample is
    // not written again at this point.
    notifications.postDidImport();
    EXPECT_EQ(reloaded.count(), 2);
    EXPECT_TRUE(library.current()->snippets().isEmpty());
}

// Written by another program, with no notification: the next current() holds
// what the file holds, also before the first compilation of what the start read.
TEST_F(SnippetStoreTest, TheDictationSeesTheFileAsItStandsWhenItWasChangedWithoutAWord)
{
    const QString file = path(u"snippets.json"_s);
    // Encodes and writes past the store, so save() has no part in it and no announcement is made.
    const auto writeBehind = [&](const QList<Snippet>& snippets) {
        ASSERT_TRUE(files::writeAtomically(file, SnippetStore::encode(SnippetStore::File{snippets})));
    };
    writeBehind({snippet(u"しょめい"_s, u"山田"_s)});
    CompiledSnippetsKeeper library(store(), clock);
    // Changed between the building of the keeper and the first current(). 山田 may have been read at
    // the start, but 田中 is what has to be answered.
    writeBehind({snippet(u"しょめい"_s, u"田中"_s)});
    EXPECT_EQ(library.current()->match(u"しょめい"_s)->content, u"田中"_s);

    const std::shared_ptr<const CompiledSnippets> held = library.current();
    // Compares pointers, not contents: the very same object must come back as long as the file is
    // unchanged.
    EXPECT_EQ(library.current(), held) << "an unchanged file is not read again";
    writeBehind({snippet(u"じゅうしょ"_s, u"東京"_s)});
    EXPECT_FALSE(library.current()->match(u"しょめい"_s).has_value());
    EXPECT_EQ(library.current()->match(u"じゅうしょ"_s)->content, u"東京"_s);
    EXPECT_EQ(held->match(u"しょめい"_s)->content, u"田中"_s); // a dictation's own copy stays
}

TEST(SnippetRecencyTest, ListsNewestFirstAndComparesContentWithoutDates)
{
    const QDateTime early = QDateTime(QDate(2026, 1, 1), QTime(0, 0), veskaro::dates::kUtc);
    // Only the dates decide the order, and a snippet without one goes last. Index 2 is dated 2
    // January, index 0 is dated 1 January and index 1 has no date, which gives 2, 0, 1. The result
    // lists positions, not snippets.
    const QList<Snippet> snippets{Snippet{u"a"_s, u"x"_s, {}, early}, snippet(u"b"_s),
                                  Snippet{u"c"_s, u"x"_s, {}, early.addDays(1)}};
    EXPECT_EQ(SnippetStore::newestFirstOrder(snippets), (QList<qsizetype>{2, 0, 1}));
    EXPECT_EQ(snippets[0].recencyContent(), (Snippet{u"a"_s, u"x"_s, {}, std::nullopt}.recencyContent()));
    // Both dates are the same here, so the difference lies in the comment: one that is present but
    // empty is not equal to one that is absent.
    EXPECT_NE(snippets[0].recencyContent(), (Snippet{u"a"_s, u"x"_s, QString(), early}.recencyContent()));
}

} // namespace
} // namespace veskaro
