// SPDX-License-Identifier: MIT
// The correction learner's model: when there is something to extract, the
// candidates an extraction leaves, what a registration writes to the
// dictionary and the message it ends with (success or failure), the count of
// past recordings, a stale cloud answer after starting over, and the cached
// key presence the window asks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include "app/controller/cached_key_presence.h"
#include "app/editors/correction_learner_model.h"
#include "app/editors/dictionary_editor_model.h"
#include "core/dictionary/regex_guard.h"
#include "core/formatting/ai_consent_gate.h"
#include "core/formatting/claude_models.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_secret_store.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/history_sidecar.h"
#include "support/http_test_server.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Rule = UserDictionary::Rule;
using Phase = CorrectionLearnerModel::Phase;
using testing::HttpTestServer;

// 2025-06-01 12:00 local time.
const QDateTime kDay1(QDate(2025, 6, 1), QTime(12, 0));

Rule plainRule(const QString& pattern, const QString& replacement, std::optional<QString> comment = std::nullopt,
               std::optional<bool> enabled = std::nullopt, std::optional<bool> isRegex = std::nullopt)
{
    return Rule{pattern, replacement, isRegex, comment, enabled, std::nullopt, std::nullopt};
}

class CorrectionLearnerModelTest : public ::testing::Test {
protected:
    void SetUp() override { clock.setWallClock(kDay1); }

    std::unique_ptr<CorrectionLearnerModel> makeModel(QUrl endpoint = ClaudeModels::defaultEndpoint())
    {
        auto learner = std::make_shared<const CorrectionLearner>(ClaudeModels::kPrimary, 10s, network, clock, keyRing, consent,
                                                                 endpoint);
        return std::make_unique<CorrectionLearnerModel>(clock, dictionary, learner, historyFolder);
    }
    // Starts on `original`, corrects it and extracts on the device.
    std::unique_ptr<CorrectionLearnerModel> chooseFrom(const QString& original, const QString& corrected)
    {
        auto model = makeModel();
        model->begin(original);
        model->setCorrectedText(corrected);
        model->extract(/*allowCloud=*/false);
        EXPECT_TRUE(testing::waitFor([&] { return model->phase() == Phase::Choosing; }));
        return model;
    }
    void writeHistory(const QDateTime& at, const QString& raw, const QString& finalText)
    {
        testing::writeHistorySidecar(historyFolder, at, raw, finalText);
    }

    QTemporaryDir dir;
    QString historyFolder = dir.path() + u"/history"_s;
    VirtualClock clock;
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    FakeSecretStore secrets;
    KeyRing keyRing{&secrets};
    AIConsentStore consent{defaults};
    QNetworkAccessManager network;
    UserDictionary dictionary{dir.path() + u"/dictionary.json"_s, defaults, clock, notifications};
};

TEST_F(CorrectionLearnerModelTest, ThereIsSomethingToExtractOnlyWhenTheTextReallyChanged)
{
    auto model = makeModel();
    model->begin(QString());
    EXPECT_FALSE(model->hasChanges());
    model->extract(false);
    EXPECT_EQ(model->phase(), Phase::Editing) << "nothing to extract from an empty start";

    model->begin(u"今日は会議です"_s);
    struct Row {
        const char* name;
        QString corrected;
        bool hasChanges;
    } rows[] = {
        {"unchanged", u"今日は会議です"_s, false},
        {"emptied", QString(), false},
        {"only white space and line breaks", u" \u3000\n"_s, false},
        {"a space added inside", u"今日は 会議です"_s, true},
        {"a word corrected", u"今日は面談です"_s, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model->setCorrectedText(row.corrected);
        EXPECT_EQ(model->hasChanges(), row.hasChanges);
    }
}

TEST_F(CorrectionLearnerModelTest, AnExtractionOffersEveryPairSelectedOrSaysWhyThereIsNone)
{
    auto model = chooseFrom(u"今日はベスカロで入力"_s, u"今日はVeskaroで入力"_s);
    ASSERT_EQ(model->candidates().size(), 1);
    EXPECT_EQ(model->candidates()[0].wrong, u"ベスカロ"_s);
    EXPECT_EQ(model->candidates()[0].right, u"Veskaro"_s);
    EXPECT_TRUE(model->candidates()[0].selected);
    EXPECT_FALSE(model->keptOriginalWording());

    // Back to the editor keeps everything; a new extraction replaces the candidates.
    model->back();
    EXPECT_EQ(model->phase(), Phase::Editing);
    EXPECT_EQ(model->correctedText(), u"今日はVeskaroで入力"_s);
    const QUuid first = model->candidates()[0].id;
    model->extract(false);
    ASSERT_TRUE(testing::waitFor([&] { return model->phase() == Phase::Choosing; }));
    EXPECT_NE(model->candidates()[0].id, first);

    auto kept = chooseFrom(u"ベスカロ"_s, u"ベスカロです"_s);
    EXPECT_TRUE(kept->candidates().isEmpty());
    EXPECT_TRUE(kept->keptOriginalWording()) << "only added to the recognised words";

    // Unchecking every pair leaves nothing to register.
    model->setSelected(model->candidates()[0].id, false);
    EXPECT_FALSE(model->anySelected());
    model->registerSelected();
    EXPECT_EQ(model->phase(), Phase::Choosing);
    EXPECT_TRUE(dictionary.load().rules.isEmpty());
}

TEST_F(CorrectionLearnerModelTest, RegistersPlainRulesThroughTheMergeAndSummarisesWhatChanged)
{
    const QString label1 = u"学習 2025-06-01"_s;
    struct Row {
        const char* name;
        QList<Rule> stored;
        QDateTime now = kDay1;
        QString message;
        QList<Rule> expected; // compared without update times
    };
    const Row rows[] = {
        {.name = "a new pair is added",
         .stored = {},
         .message = u"1 件を登録しました。今後この誤認識は自動で直ります。"_s,
         .expected = {plainRule(u"ベスカロ"_s, u"Veskaro"_s, label1)}},
        {.name = "the same pair again on the same day",
         .stored = {plainRule(u"ベスカロ"_s, u"Veskaro"_s, label1)},
         .message = u"すべて登録済みでした。今後この誤認識は自動で直ります。"_s,
         .expected = {plainRule(u"ベスカロ"_s, u"Veskaro"_s, label1)}},
        {.name = "the same pair on a later day renews the label",
         .stored = {plainRule(u"ベスカロ"_s, u"Veskaro"_s, label1)},
         .now = kDay1.addDays(3),
         .message = u"1 件を更新しました。今後この誤認識は自動で直ります。"_s,
         .expected = {plainRule(u"ベスカロ"_s, u"Veskaro"_s, u"学習 2025-06-04"_s)}},
        {.name = "a plain rule with another replacement takes the learned one",
         .stored = {plainRule(u"ベスカロ"_s, u"ベスカーロ"_s)},
         .message = u"1 件を更新しました。今後この誤認識は自動で直ります。"_s,
         .expected = {plainRule(u"ベスカロ"_s, u"Veskaro"_s, label1)}},
        {.name = "a regular-expression rule with the same text is another rule",
         .stored = {plainRule(u"ベスカロ"_s, u"X"_s, std::nullopt, std::nullopt, true)},
         .message = u"1 件を登録しました。今後この誤認識は自動で直ります。"_s,
         .expected = {plainRule(u"ベスカロ"_s, u"X"_s, std::nullopt, std::nullopt, true),
                      plainRule(u"ベスカロ"_s, u"Veskaro"_s, label1)}},
        {.name = "a rule the user switched off is switched on, and the user's memo stays",
         .stored = {plainRule(u"ベスカロ"_s, u"Veskaro"_s, u"社名"_s, false)},
         .message = u"1 件を更新しました。今後この誤認識は自動で直ります。"_s,
         .expected = {plainRule(u"ベスカロ"_s, u"Veskaro"_s, u"社名"_s)}},
        {.name = "a memo of the user's stays on a rule that changes",
         .stored = {plainRule(u"ベスカロ"_s, u"ベスカーロ"_s, u"社名"_s)},
         .message = u"1 件を更新しました。今後この誤認識は自動で直ります。"_s,
         .expected = {plainRule(u"ベスカロ"_s, u"Veskaro"_s, u"社名"_s)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(dictionary.save(UserDictionary::File{row.stored, QStringList(), std::nullopt}));
        clock.setWallClock(row.now);
        auto model = chooseFrom(u"今日はベスカロで入力"_s, u"今日はVeskaroで入力"_s);
        ASSERT_EQ(model->candidates().size(), 1);
        model->registerSelected();
        EXPECT_EQ(model->phase(), Phase::Done);
        ASSERT_TRUE(model->outcome());
        EXPECT_FALSE(model->outcome()->failed);
        EXPECT_EQ(model->outcome()->message, row.message);
        QList<Rule> stored = dictionary.load().rules;
        for (Rule& rule : stored)
            rule.updatedAt.reset();
        EXPECT_EQ(stored, row.expected);
    }
}

TEST_F(CorrectionLearnerModelTest, CountsPastRecordingsWithTheSameMisrecognition)
{
    const QDateTime past(QDate(2025, 5, 1), QTime(9, 0));
    writeHistory(past, u"ベスカロの説明"_s, u"ベスカロの説明"_s);
    writeHistory(past.addSecs(60), u"またベスカロ"_s, u"またVeskaro"_s);
    writeHistory(past.addSecs(120), u"関係ない話"_s, u"関係ない話"_s);
    auto model = makeModel();
    model->begin(u"今日はベスカロで入力"_s);
    ASSERT_TRUE(testing::waitFor([&] { return model->historyRecords().size() == 3; }));
    model->setCorrectedText(u"今日はVeskaroで入力"_s);
    model->extract(false);
    ASSERT_TRUE(testing::waitFor([&] { return model->phase() == Phase::Choosing; }));
    model->registerSelected();
    EXPECT_EQ(model->outcome()->message,
              u"1 件を登録しました。今後この誤認識は自動で直ります。\n過去の録音でも同じ誤認識が 2 件見つかりました（すべて今後は自動修正）。"_s);

    QList<HistoryRecord> records{{past, u"a"_s, u"アは"_s, u"x"_s, false},
                                 {past, u"b"_s, std::nullopt, u"アは"_s, false},
                                 {past, u"c"_s, u"イは"_s, u"x"_s, false}};
    struct Row {
        const char* name;
        QStringList wrongForms;
        int expected;
    } rows[] = {
        {"a form of one character is never counted", {u"ア"_s}, 0},
        {"records without a recognised text never count", {u"アは"_s}, 1},
        {"a record counts once however many forms it holds", {u"アは"_s, u"は"_s, u"イは"_s}, 2},
        {"no forms", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CorrectionLearnerModel::matchingRecordings(records, row.wrongForms), row.expected);
    }
}

TEST_F(CorrectionLearnerModelTest, AFailedRegistrationEndsAsAFailureWithItsReason)
{
    // A folder where the dictionary file should be: nothing can be written there.
    ASSERT_TRUE(QDir().mkpath(dictionary.storePath()));
    auto model = chooseFrom(u"今日はベスカロで入力"_s, u"今日はVeskaroで入力"_s);
    model->registerSelected();
    EXPECT_EQ(model->phase(), Phase::Done);
    ASSERT_TRUE(model->outcome());
    EXPECT_TRUE(model->outcome()->failed);
    EXPECT_TRUE(model->outcome()->message.startsWith(u"登録に失敗しました: "_s)) << model->outcome()->message.toStdString();
    EXPECT_EQ(model->candidates().size(), 1) << "the candidates stay as they were";
}

TEST_F(CorrectionLearnerModelTest, AnAnswerForTextsTheWindowHasLeftIsDropped)
{
    HttpTestServer server;
    server.script("POST", u"/v1/messages"_s,
                  {HttpTestServer::hold(HttpTestServer::answer(
                      200, R"({"type":"message","role":"assistant","content":[{"type":"text","text":"[{\"wrong\":\"ベスカロ\",\"right\":\"Veskaro\"}]"}],"stop_reason":"end_turn"})"))});
    consent.set(AIConsentTarget::Anthropic, true);
    secrets.put(KeyRing::kAnthropicService, KeyRing::kAccount, "sk-ant-test");
    auto model = makeModel(ClaudeModels::endpointFor(server.url(QString())));
    model->begin(u"今日はベスカロで入力"_s);
    model->setCorrectedText(u"今日はVeskaroで入力"_s);
    model->extract(/*allowCloud=*/true);
    EXPECT_EQ(model->phase(), Phase::Extracting);
    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 1; }));

    model->begin(u"次の入力"_s); // the window was shown again
    server.releaseHeld();
    ASSERT_TRUE(testing::waitFor([&] { return server.requestCount() >= 1 && server.heldCount() == 0; }));
    testing::waitFor([] { return false; }, 200);
    EXPECT_EQ(model->phase(), Phase::Editing);
    EXPECT_TRUE(model->candidates().isEmpty());
    EXPECT_EQ(model->originalText(), u"次の入力"_s);
}

TEST_F(CorrectionLearnerModelTest, AnOpenDictionaryWindowKeepsItsEditAndTakesTheLearnedRule)
{
    QDir().mkpath(UserDictionary::directoryPath());
    const UserDictionary standard(UserDictionary::filePath(), defaults, clock, notifications);
    ASSERT_TRUE(standard.save(UserDictionary::File{{plainRule(u"はっぴ"_s, u"法被"_s)}, QStringList(), std::nullopt}));
    RegexGuard guard{clock};
    DictionaryEditorModel editor(clock, standard, guard);
    editor.load();
    auto row = editor.rules()[0];
    row.replacement = u"ハッピ"_s; // typed, not yet saved
    editor.updateRule(row);

    auto learner = std::make_shared<const CorrectionLearner>(ClaudeModels::kPrimary, 10s, network, clock, keyRing, consent);
    CorrectionLearnerModel model(clock, standard, learner, historyFolder);
    model.begin(u"今日はベスカロで入力"_s);
    model.setCorrectedText(u"今日はVeskaroで入力"_s);
    model.extract(false);
    ASSERT_TRUE(testing::waitFor([&] { return model.phase() == Phase::Choosing; }));
    model.registerSelected();
    ASSERT_FALSE(model.outcome()->failed);

    ASSERT_EQ(editor.rules().size(), 2) << "the window shows the learned rule";
    clock.advance(1s);
    editor.flush();
    const QList<Rule> stored = standard.load().rules;
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].replacement, u"ハッピ"_s) << "the edit pending when the learner wrote";
    EXPECT_EQ(stored[1].pattern, u"ベスカロ"_s) << "the learned rule survives the window's next save";
}

TEST_F(CorrectionLearnerModelTest, KeyPresenceIsAskedOnceAndAgainOnlyWhenThatKeyChanges)
{
    int reads = 0;
    bool stored = false;
    CachedKeyPresence presence(&keyRing, KeyRing::kAnthropicService, [&] {
        ++reads;
        return stored;
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(presence.isPresent());
    EXPECT_EQ(reads, 1);

    int announced = 0;
    QObject::connect(&presence, &CachedKeyPresence::changed, [&](bool) { ++announced; });
    stored = true;
    Q_EMIT keyRing.changed(KeyRing::kElevenLabsService);
    EXPECT_FALSE(presence.isPresent()) << "another service's key";
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(keyRing.save(u"sk-ant-new"_s, KeyRing::kAnthropicService, KeyRing::kAccount), SecretStore::Status::Success);
    EXPECT_TRUE(presence.isPresent());
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(announced, 1);
    stored = false;
    EXPECT_EQ(keyRing.deleteItem(KeyRing::kAnthropicService, KeyRing::kAccount), SecretStore::Status::Success);
    EXPECT_FALSE(presence.isPresent());
    EXPECT_EQ(announced, 2);
}

} // namespace
} // namespace veskaro
