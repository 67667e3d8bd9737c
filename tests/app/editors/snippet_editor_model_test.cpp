// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/editors/snippet_editor_model.h"
#include "core/dictionary/snippet_importer.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Snippet = SnippetStore::Snippet;
using File = SnippetStore::File;

// Each test opens a SnippetEditorModel on a store that holds one snippet, edits rows in the model
// and reads the file back through the same store. Edits wait for a delayed save, which runs when
// the virtual clock is advanced by 500 ms, or at once with flush(). Leaving the clock still
// therefore keeps an edit pending, and the merge and import tests rely on that. revert() goes back
// to the snapshot of the file as opened.
const QDateTime kOld(QDate(2025, 6, 1), QTime(12, 0), veskaro::dates::kUtc);

class SnippetEditorModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store's path is fixed and shared by these tests. The folder is made first, and
        // mkpath also succeeds when it already exists.
        QDir().mkpath(QFileInfo(SnippetStore::filePath()).absolutePath());
        // Saving replaces whatever an earlier test left, so each test starts with exactly this one
        // snippet, dated kOld.
        ASSERT_TRUE(store.save(File{{Snippet{QStringLiteral("住所"), QStringLiteral("東京都…"), QStringLiteral("自宅"), kOld}}}));
    }
    std::unique_ptr<SnippetEditorModel> open()
    {
        auto model = std::make_unique<SnippetEditorModel>(clock, store);
        model->load();
        model->freezeNewestFirstOrder();
        return model;
    }

    VirtualClock clock;
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    SnippetStore store{defaults, clock, notifications};
};

TEST_F(SnippetEditorModelTest, WritesTriggersAsTypedLeavesOutBlankTextsAndStampsOnlyChangedSnippets)
{
    auto model = open();
    clock.advance(1s);
    EXPECT_FALSE(model->autosave().isDirty()) << "a load is not a change";

    // Typed into a row's trigger field: stored with its spaces.
    model->appendSnippet(SnippetEditorModel::SnippetRow{QUuid::createUuid(), QStringLiteral(" めーる "),
                                                        QStringLiteral("a@example.jp"), std::nullopt, std::nullopt});
    // The text is only line breaks, so this row counts as blank and stays out of the file.
    model->appendSnippet(model->newSnippet(QStringLiteral("空"), QStringLiteral("\n\n")));
    // The reverse case: the trigger is only a line break but there is a text, so it is saved.
    // Blankness is judged by the text alone, and of four rows three reach the file.
    model->appendSnippet(model->newSnippet(QStringLiteral("\n"), QStringLiteral("改行だけの合言葉")));
    // One advance covers all three appended rows, which are saved together.
    clock.advance(500ms);

    const QList<Snippet> saved = store.load();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].updatedAt, std::optional<QDateTime>(kOld)) << "an untouched snippet keeps its date";
    EXPECT_EQ(saved[0].comment, QStringLiteral("自宅"));
    EXPECT_EQ(saved[1].trigger, QStringLiteral(" めーる "));
    EXPECT_EQ(saved[2].trigger, QStringLiteral("\n"));
    EXPECT_EQ(model->snippets().size(), 4) << "the blank text stays in the window";

    // This is a copy. The edit reaches the model only through updateSnippet().
    auto first = model->snippets().first();
    first.comment = QStringLiteral("会社");
    model->updateSnippet(first);
    // flush() saves without moving the clock, so the new date must equal clock.now() exactly.
    model->flush();
    EXPECT_EQ(store.load().first().updatedAt, std::optional<QDateTime>(clock.now()));
}

TEST_F(SnippetEditorModelTest, MergesAnotherWritersSnippetWithAPendingEditAndRevertsToTheFileAsOpened)
{
    const QList<Snippet> opened = store.load();
    auto model = open();
    auto row = model->snippets().first();
    row.content = QStringLiteral("大阪府…");
    model->updateSnippet(row);
    {
        // The new origin makes the save inside this block count as another writer's. The block
        // ends before the clock moves, so the model's own save is not marked that way.
        const UserContentNotifications::OriginScope elsewhere(UserContentNotifications::newOrigin());
        // This file still has the old text of 住所 and adds 署名. The merge has to take the text from
        // the pending edit and the extra snippet from the file.
        ASSERT_TRUE(store.save(File{{opened.first(), Snippet{QStringLiteral("署名"), QStringLiteral("山田"), std::nullopt, kOld}}}));
    }
    clock.advance(500ms);
    QList<Snippet> saved = store.load();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].content, QStringLiteral("大阪府…"));
    EXPECT_EQ(saved[1].trigger, QStringLiteral("署名"));

    model->revert();
    // The revert also drops 署名, though another writer added it: the target is the file as opened,
    // not the file before the last save.
    EXPECT_EQ(store.load(), opened);
    EXPECT_EQ(model->snippets().size(), 1);
}

// As in the dictionary: a revert that cannot write the file back keeps the
// rows and the file as opened, and says that it failed.
TEST_F(SnippetEditorModelTest, ARevertThatCannotWriteKeepsTheRowsAndTheFileAsOpened)
{
    const QList<Snippet> opened = store.load();
    auto model = open();
    model->appendSnippet(model->newSnippet(QStringLiteral("署名"), QStringLiteral("山田")));
    clock.advance(500ms);
    ASSERT_TRUE(QFile::remove(SnippetStore::filePath()));
    // A directory in the file's place makes the write fail. The file has to be removed first, or
    // mkdir would fail instead.
    ASSERT_TRUE(QDir().mkdir(SnippetStore::filePath()));

    model->revert();
    EXPECT_TRUE(model->autosave().statusText().startsWith(QStringLiteral("⚠ 開いた時点に戻せませんでした（")));
    EXPECT_EQ(model->snippets().size(), 2);
    // The snapshot must survive the failure, because the second revert below needs it as its
    // target.
    EXPECT_EQ(model->snapshot(), std::optional<File>(File{opened}));

    // Clears the path so that the store can write there again.
    ASSERT_TRUE(QDir(SnippetStore::filePath()).removeRecursively());
    model->revert();
    EXPECT_EQ(store.load(), opened);
    EXPECT_EQ(model->snippets().size(), 1);
}

TEST_F(SnippetEditorModelTest, AnImportWhileAnEditIsPendingStartsFromTheEdit)
{
    auto model = open();
    // The clock is not advanced after this, so the row is still unsaved when the import begins.
    model->appendSnippet(model->newSnippet(QStringLiteral("挨拶"), QStringLiteral("こんにちは")));
    const QString csv = QDir::temp().filePath(QStringLiteral("veskaro-snippets-import.csv"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("合言葉,本文\n署名,山田\n");
    // Closing writes out the buffered bytes before the importer opens the file by its path.
    f.close();
    // The importer is given only the store. With the clock still, 挨拶 can be in the result only if
    // the import itself causes the pending edit to be saved.
    ASSERT_TRUE(SnippetImporter(store).importCSV(csv));
    QStringList triggers;
    for (const Snippet& s : store.load())
        triggers.append(s.trigger);
    EXPECT_TRUE(triggers.contains(QStringLiteral("挨拶")));
    EXPECT_TRUE(triggers.contains(QStringLiteral("署名")));
    QFile::remove(csv);
}

} // namespace
} // namespace veskaro
