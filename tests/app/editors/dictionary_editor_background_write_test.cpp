// SPDX-License-Identifier: MIT
// The dictionary editor writing its file on a worker thread, as the window
// has it: one write at a time, edits made while one runs are written by the
// next, a flush waits for the running one, failures stay visible, the
// editor's own change notice does not reload it, and a file rewritten after
// the rows were taken is kept beside them.
#include <gtest/gtest.h>

#include <atomic>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include "app/editors/dictionary_editor_model.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/files.h"
#include "core/kit/temporary_files.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using File = UserDictionary::File;
using Rule = UserDictionary::Rule;

class DictionaryEditorBackgroundWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(UserDictionary::directoryPath());
        QDir(UserDictionary::filePath()).removeRecursively();
        QFile::remove(UserDictionary::filePath());
        ASSERT_TRUE(dictionary.save(File{{Rule{u"a"_s, u"b"_s, {}, {}, {}, {}, {}}}, std::nullopt, std::nullopt}));
        model = std::make_unique<DictionaryEditorModel>(clock, dictionary, guard);
        model->writeInBackground();
        model->load();
    }
    void replace(int index, const QString& replacement)
    {
        auto row = model->rules()[index];
        row.replacement = replacement;
        model->updateRule(row);
    }
    QString stored(int index) const { return dictionary.load().rules[index].replacement; }

    VirtualClock clock;
    RegexGuard guard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    UserDictionary dictionary{UserDictionary::filePath(), defaults, clock, notifications};
    std::unique_ptr<DictionaryEditorModel> model;
};

TEST_F(DictionaryEditorBackgroundWriteTest, TheDelayedSaveWritesOffTheMainThreadAndLaterEditsFollow)
{
    const QUuid id = model->rules()[0].id;
    int changes = 0;
    QObject::connect(&notifications, &UserContentNotifications::veskaroUserContentDidChange,
                     model.get(), [&] { ++changes; });
    replace(0, u"c"_s);
    clock.advance(500ms);
    EXPECT_TRUE(model->autosave().isWriting()) << "the result comes back through the event loop";
    EXPECT_TRUE(model->autosave().isDirty());

    replace(0, u"d"_s); // typed while the write runs
    clock.advance(500ms); // the next save waits for the running one
    ASSERT_TRUE(testing::waitFor([&] { return !model->autosave().isWriting() && !model->autosave().isDirty(); }));
    EXPECT_EQ(stored(0), u"d"_s);
    EXPECT_EQ(changes, 2) << "each write is announced once";
    EXPECT_EQ(model->rules()[0].id, id) << "its own notices do not reload it";
    EXPECT_TRUE(model->autosave().statusText().startsWith(u"✓ 保存済み "_s));
}

TEST_F(DictionaryEditorBackgroundWriteTest, AFlushWaitsForTheRunningWriteThenWritesTheRest)
{
    replace(0, u"c"_s);
    clock.advance(500ms);
    ASSERT_TRUE(model->autosave().isWriting());
    replace(0, u"d"_s);
    model->flush();
    EXPECT_FALSE(model->autosave().isWriting());
    EXPECT_FALSE(model->autosave().isDirty());
    EXPECT_EQ(stored(0), u"d"_s);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(DictionaryEditorBackgroundWriteTest, ARevertWinsOverTheWriteInFlightAndTheOneDueAfterIt)
{
    const File opened = dictionary.load();
    replace(0, u"c"_s);
    clock.advance(500ms);
    ASSERT_TRUE(model->autosave().isWriting());
    replace(0, u"d"_s);
    clock.advance(500ms); // falls due while the first write runs: it would follow it
    ASSERT_TRUE(model->autosave().isWriting());

    model->revert();
    const QString saved = u"✓ 保存済み "_s + EditorAutosave::timeOfDay(clock.now());
    const auto expectReverted = [&] {
        EXPECT_EQ(dictionary.load(), opened);
        ASSERT_EQ(model->rules().size(), 1);
        EXPECT_EQ(model->rules()[0].replacement, u"b"_s);
        EXPECT_FALSE(model->autosave().isDirty());
        EXPECT_EQ(model->autosave().statusText(), saved);
    };
    expectReverted();
    // Whatever the worker and the event loop still hold arrives now.
    ASSERT_TRUE(testing::waitFor([&] { return !model->autosave().isWriting(); }));
    QCoreApplication::processEvents();
    clock.advance(1s);
    expectReverted();
    EXPECT_EQ(model->snapshot(), std::optional<File>(opened)) << "a later revert goes back to the same file";
}

TEST_F(DictionaryEditorBackgroundWriteTest, AnotherWriterStartsFromTheRunningWriteAndItsRuleIsShown)
{
    const QDateTime learnedAt(QDate(2025, 1, 2), QTime(3, 4), veskaro::dates::kUtc);
    replace(0, u"c"_s);
    clock.advance(500ms);
    ASSERT_TRUE(model->autosave().isWriting());
    // A merge (the learner, an import) announces itself, reads, writes, announces the change.
    notifications.postWillImport();
    EXPECT_FALSE(model->autosave().isWriting());
    File file = dictionary.load();
    ASSERT_EQ(file.rules[0].replacement, u"c"_s) << "it reads the editor's edit";
    file.rules.append(Rule{u"ベスカロ"_s, u"Veskaro"_s, {}, {}, {}, {}, learnedAt});
    {
        const UserContentNotifications::OriginScope learner(UserContentNotifications::newOrigin());
        ASSERT_TRUE(dictionary.save(file));
    }
    ASSERT_EQ(model->rules().size(), 2);
    EXPECT_EQ(model->rules()[1].updatedAt, std::optional<QDateTime>(learnedAt));
    replace(0, u"d"_s);
    model->flush();
    const File stored = dictionary.load();
    ASSERT_EQ(stored.rules.size(), 2);
    EXPECT_EQ(stored.rules[0].replacement, u"d"_s);
    EXPECT_EQ(stored.rules[1].updatedAt, std::optional<QDateTime>(learnedAt)) << "the other writer's date stands";
}

// Another program rewrites the file after the save has taken its rows, the
// instant before the worker puts the new file in place: that file is kept
// beside the edit, as any change made behind the window, and the next save
// keeps nothing more.
TEST_F(DictionaryEditorBackgroundWriteTest, AFileRewrittenJustBeforeTheWorkerWritesIsKeptBesideTheEdit)
{
    const QString folder = UserDictionary::directoryPath();
    const auto copies = [&] { return QDir(folder).entryList({u"dictionary.changed-*.json"_s}, QDir::Files); };
    for (const QString& name : copies())
        QFile::remove(folder + u"/"_s + name);
    const QByteArray theirs = UserDictionary::encode(File{{Rule{u"by hand"_s, u"手で"_s, {}, {}, {}, {}, {}}}, {}, {}});
    std::atomic<bool> rewritten = false;
    model->writeInBackground([&](std::function<std::optional<QString>()> work) {
        return QtConcurrent::run([&rewritten, &theirs, work = std::move(work)] {
            // The other program writes once the new file is complete, before it goes in place.
            files::setWriteInterruptionForTesting([&](files::WriteStep step) {
                if (step == files::WriteStep::TemporaryComplete && !rewritten.exchange(true)) {
                    EXPECT_TRUE(files::writeAtomically(UserDictionary::filePath(), theirs));
                }
                return false;
            });
            std::optional<QString> failure = work();
            files::setWriteInterruptionForTesting({});
            return failure;
        });
    });
    replace(0, u"c"_s);
    clock.advance(500ms);
    ASSERT_TRUE(testing::waitFor([&] { return !model->autosave().isWriting(); }));
    ASSERT_TRUE(rewritten);
    EXPECT_FALSE(model->autosave().failure().has_value());
    EXPECT_EQ(stored(0), u"c"_s);
    ASSERT_EQ(copies().size(), 1);
    const QString copy = folder + u"/"_s + copies().first();
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), theirs);
    EXPECT_EQ(model->fileNote(), u"ほかで変更された辞書ファイルは "_s + copy + u" に残し、この画面の内容で保存しました。"_s);

    replace(0, u"d"_s);
    clock.advance(500ms);
    ASSERT_TRUE(testing::waitFor([&] { return !model->autosave().isWriting(); }));
    EXPECT_EQ(stored(0), u"d"_s);
    EXPECT_EQ(copies().size(), 1) << "its own write is no change behind it";
}

TEST_F(DictionaryEditorBackgroundWriteTest, AFailedBackgroundWriteKeepsTheEditAndSaysSo)
{
    ASSERT_TRUE(QFile::remove(UserDictionary::filePath()));
    ASSERT_TRUE(QDir().mkdir(UserDictionary::filePath()));
    replace(0, u"c"_s);
    clock.advance(500ms);
    ASSERT_TRUE(testing::waitFor([&] { return !model->autosave().isWriting(); }));
    EXPECT_TRUE(model->autosave().isDirty());
    EXPECT_TRUE(model->autosave().failure().has_value());
    EXPECT_FALSE(model->autosave().lastSaved().has_value());

    ASSERT_TRUE(QDir(UserDictionary::filePath()).removeRecursively());
    model->flush();
    EXPECT_FALSE(model->autosave().failure().has_value());
    EXPECT_EQ(stored(0), u"c"_s);
}

} // namespace
} // namespace veskaro
