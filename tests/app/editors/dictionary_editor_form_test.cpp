// SPDX-License-Identifier: MIT
// The add forms' helpers in the dictionary model: the reading proposed for a
// word (after a pause in typing, off the main thread, for the newest word
// only) and the CSV template written to a chosen file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>

#include "app/editors/dictionary_editor_model.h"
#include "core/dictionary/dictionary_csv.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;

class DictionaryEditorFormTest : public ::testing::Test {
protected:
    // Stands in for MeCab, and tells on which thread it was asked.
    std::optional<QString> lookUp(const QString& word)
    {
        lookups.fetch_add(1);
        offMainThread = offMainThread && QThread::currentThread() != mainThread;
        if (word == u"東京"_s)
            return u"とうきょう"_s;
        if (word == u"東"_s)
            return u"ひがし"_s;
        return std::nullopt;
    }

    // Every lookup handed to the pool has ended and its answer was delivered.
    void drain()
    {
        ASSERT_TRUE(testing::waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        QCoreApplication::processEvents();
    }

    VirtualClock clock;
    RegexGuard guard{clock};
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    QTemporaryDir dir;
    DictionaryEditorModel model{clock,
                                UserDictionary(dir.filePath(u"dictionary.json"_s), defaults, clock, notifications), guard,
                                {.readingLookup = [this](const QString& word) { return lookUp(word); }}};
    QThread* const mainThread = QThread::currentThread();
    std::atomic<int> lookups{0};
    std::atomic<bool> offMainThread{true};
};

using Answers = QList<QPair<QString, QString>>;

Answers answers(const QSignalSpy& spy)
{
    Answers out;
    for (const QList<QVariant>& args : spy)
        out.append({args.at(0).toString(), args.at(1).toString()});
    return out;
}

TEST_F(DictionaryEditorFormTest, TheReadingComesAfterAPauseInTypingFromAWorkerThread)
{
    QSignalSpy ready(&model, &DictionaryEditorModel::readingReady);
    model.requestReading(u"東京"_s);
    clock.advance(DictionaryEditorModel::kReadingDelay - std::chrono::milliseconds(1));
    drain();
    EXPECT_EQ(lookups.load(), 0) << "still typing: nothing is looked up";
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing::waitFor([&] { return ready.count() == 1; }));
    EXPECT_EQ(answers(ready), (Answers{{u"東京"_s, u"とうきょう"_s}}));
    EXPECT_TRUE(offMainThread.load());
}

TEST_F(DictionaryEditorFormTest, OnlyTheNewestWordIsLookedUpAndAnswered)
{
    QSignalSpy ready(&model, &DictionaryEditorModel::readingReady);
    // Typed within the pause: the first word is never looked up.
    model.requestReading(u"東"_s);
    clock.advance(DictionaryEditorModel::kReadingDelay / 2);
    model.requestReading(u"東京"_s);
    clock.advance(DictionaryEditorModel::kReadingDelay);
    ASSERT_TRUE(testing::waitFor([&] { return ready.count() == 1; }));
    drain();
    EXPECT_EQ(lookups.load(), 1);
    EXPECT_EQ(answers(ready), (Answers{{u"東京"_s, u"とうきょう"_s}}));

    // A lookup already running when the word changes: its answer is dropped.
    ready.clear();
    model.requestReading(u"東"_s);
    clock.advance(DictionaryEditorModel::kReadingDelay);
    model.requestReading(u"abc"_s);
    drain();
    EXPECT_EQ(answers(ready), (Answers{{u"abc"_s, QString()}}));
}

TEST_F(DictionaryEditorFormTest, AWordWithoutKanjiHasNoReadingAtOnce)
{
    QSignalSpy ready(&model, &DictionaryEditorModel::readingReady);
    for (const QString& word : {u"TOKYO"_s, u"とうきょう"_s, QString()}) {
        SCOPED_TRACE(word.toStdString());
        ready.clear();
        model.requestReading(word);
        EXPECT_EQ(answers(ready), (Answers{{word, QString()}}));
    }
    // A pending kanji lookup is overtaken by the word without kanji.
    ready.clear();
    model.requestReading(u"東京"_s);
    model.requestReading(u"TOKYO"_s);
    clock.advance(DictionaryEditorModel::kReadingDelay);
    drain();
    EXPECT_EQ(lookups.load(), 0);
    EXPECT_EQ(answers(ready), (Answers{{u"TOKYO"_s, QString()}}));
}

TEST_F(DictionaryEditorFormTest, TheModelGoneBeforeTheAnswerHearsNothing)
{
    std::atomic<bool> release{false};
    auto owned = std::make_unique<DictionaryEditorModel>(
        clock, UserDictionary(dir.filePath(u"d.json"_s), defaults, clock, notifications), guard,
        DictionaryEditorModel::Sources{.readingLookup = [&](const QString&) -> std::optional<QString> {
            while (!release.load())
                QThread::yieldCurrentThread();
            return u"とうきょう"_s;
        }});
    int heard = 0;
    QObject::connect(owned.get(), &DictionaryEditorModel::readingReady, [&] { ++heard; });
    owned->requestReading(u"東京"_s);
    clock.advance(DictionaryEditorModel::kReadingDelay);
    owned.reset();
    release = true;
    drain();
    EXPECT_EQ(heard, 0);
}

TEST_F(DictionaryEditorFormTest, TheTemplateIsWrittenOrItsFailureIsTold)
{
    const QString path = dir.filePath(u"テンプレート.csv"_s);
    EXPECT_EQ(DictionaryEditorModel::exportCSVTemplate(path), std::nullopt);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), DictionaryCSV::templateData());

    const std::optional<QString> failure =
        DictionaryEditorModel::exportCSVTemplate(dir.filePath(u"no-such-folder/テンプレート.csv"_s));
    // Why, in words the user can act on; the system's English text stays out.
    EXPECT_EQ(failure, u"ファイルに書き込めませんでした（保存先のフォルダが見つかりません（取り外されたか、名前が変わった可能性があります）。"
                       u"別の保存先を選んでください）"_s);
}

TEST_F(DictionaryEditorFormTest, OnlyARegexRuleCarriesAWarning)
{
    const DictionaryEditorModel model(clock, UserDictionary(dir.filePath(u"d.json"_s), defaults, clock, notifications), guard);
    EXPECT_EQ(model.ruleWarning(u"("_s, false), std::nullopt);
    EXPECT_TRUE(model.ruleWarning(u"("_s, true).has_value());
    EXPECT_EQ(model.ruleWarning(u"a|b"_s, true), std::nullopt);
}

} // namespace
} // namespace veskaro
