// SPDX-License-Identifier: MIT
// The correction learner: the local diff snapped to Japanese words, the pair
// checks, the reply parsing, the request body, and the cloud path against a
// local server replaying recorded Messages answers, with the user's consent
// and the key ring deciding whether anything is sent.
#include <gtest/gtest.h>

#include "learning_printers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include "core/formatting/ai_consent_gate.h"
#include "core/formatting/claude_models.h"
#include "core/kit/clock.h"
#include "core/learning/correction_learner.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_secret_store.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/http_test_server.h"
#include "support/pending_task.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Pair = CorrectionLearner::Pair;
using Candidate = CorrectionLearner::Candidate;
using testing::HttpTestServer;

QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(VESKARO_TEST_DATA_DIR "/learning/") + QString::fromUtf8(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// --- The local way ---

TEST(CorrectionLearnerTest, FindsTheChangedWordLocally)
{
    struct Row {
        const char* name;
        QString original;
        QString corrected;
        QList<Pair> expected;
    };
    const Row rows[] = {
        {.name = "katakana name to Latin", .original = u"今日はベスカロで入力します"_s,
         .corrected = u"今日はVeskaroで入力します"_s, .expected = {Pair{u"ベスカロ"_s, u"Veskaro"_s}}},
        {.name = "one kanji of a word: snapped to the whole word", .original = u"明日の会議室を予約"_s,
         .corrected = u"明日の会議質を予約"_s, .expected = {Pair{u"会議室"_s, u"会議質"_s}}},
        {.name = "identical", .original = u"同じ"_s, .corrected = u"同じ"_s, .expected = {}},
        {.name = "empty original", .original = QString(), .corrected = u"a"_s, .expected = {}},
        {.name = "empty corrected", .original = u"a"_s, .corrected = QString(), .expected = {}},
        // Widened to two characters of the original, then dropped: the right side holds the wrong one.
        {.name = "words appended", .original = u"資料"_s, .corrected = u"資料を送付"_s, .expected = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CorrectionLearner::extractPairsLocally(row.original, row.corrected), row.expected);
    }
}

TEST(CorrectionLearnerTest, SnapsToWordsOnlyWhileTheFormsStayShort)
{
    // Inside one long Latin word the snapped span would exceed 30 characters.
    const QString word = QString(40, u'a');
    const QString original = word + u"b"_s + word;
    const QString corrected = word + u"c"_s + word;
    const auto diff = CorrectionLearner::diffPairs(original, corrected);
    ASSERT_EQ(diff.size(), 1);
    EXPECT_LE(diff[0].first.size(), 5); // widened a little, never to the word
    EXPECT_TRUE(diff[0].first.contains(u'b'));

    const QList<qsizetype> bounds = CorrectionLearner::wordBoundaries(u"今日は晴れ"_s);
    EXPECT_EQ(bounds.front(), 0);
    EXPECT_EQ(bounds.back(), 5);
    EXPECT_GT(bounds.size(), 2);
    EXPECT_EQ(CorrectionLearner::wordBoundaries(QString()), (QList<qsizetype>{0}));
}

TEST(CorrectionLearnerTest, KeepsOnlyPlausiblePairs)
{
    const QString original = u"ベスカロの会議は、三十一文字"_s;
    const QString corrected = u"Veskaroの会議は。"_s;
    const QString thirty(30, u'字');
    const QString thirtyOne(31, u'字');
    struct Row {
        const char* name;
        QList<Candidate> candidates;
        QString original;
        QString corrected;
        QList<Pair> expected;
    };
    QList<Candidate> twelve;
    QString twelveOriginal;
    QString twelveCorrected;
    for (int k = 0; k < 12; ++k) {
        twelve.append({u"w"_s + QString::number(k) + u"x"_s, u"r"_s + QString::number(k)});
        twelveOriginal += twelve.last().first + u" "_s;
        twelveCorrected += twelve.last().second + u" "_s;
    }
    QList<Pair> firstTen;
    for (int k = 0; k < 10; ++k)
        firstTen.append(Pair{twelve[k].first, twelve[k].second});
    const Row rows[] = {
        {.name = "trimmed and kept", .candidates = {{u" ベスカロ\n"_s, u"Veskaro "_s}}, .original = original,
         .corrected = corrected, .expected = {Pair{u"ベスカロ"_s, u"Veskaro"_s}}},
        {.name = "wrong form only in the corrected text", .candidates = {{u"Veskaro"_s, u"会議"_s}},
         .original = original, .corrected = corrected, .expected = {}},
        {.name = "right form absent from the corrected text", .candidates = {{u"ベスカロ"_s, u"ヴェスカロ"_s}},
         .original = original, .corrected = corrected, .expected = {}},
        {.name = "wrong form is only punctuation", .candidates = {{u"、"_s, u"。"_s}}, .original = original,
         .corrected = corrected, .expected = {}},
        {.name = "one contains the other", .candidates = {{u"会議"_s, u"会議は"_s}}, .original = original,
         .corrected = corrected, .expected = {}},
        {.name = "30 characters kept, 31 dropped",
         .candidates = {{thirtyOne, u"b"_s}, {thirty, u"b"_s}},
         .original = thirtyOne, .corrected = u"b"_s, .expected = {Pair{thirty, u"b"_s}}},
        {.name = "the first pair for a wrong form wins",
         .candidates = {{u"ベスカロ"_s, u"Veskaro"_s}, {u"ベスカロ"_s, u"会議"_s}}, .original = original,
         .corrected = corrected, .expected = {Pair{u"ベスカロ"_s, u"Veskaro"_s}}},
        {.name = "at most ten", .candidates = twelve, .original = twelveOriginal, .corrected = twelveCorrected,
         .expected = firstTen},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CorrectionLearner::validate(row.candidates, row.original, row.corrected), row.expected);
    }
}

TEST(CorrectionLearnerTest, ReadsThePairsOutOfTheReplyText)
{
    struct Row {
        const char* name;
        QString text;
        QList<Candidate> expected;
    };
    const Row rows[] = {
        {.name = "plain array", .text = uR"([{"wrong":"a","right":"b"}])"_s, .expected = {{u"a"_s, u"b"_s}}},
        {.name = "fenced with the json tag", .text = u"\n```json\n[{\"wrong\":\"a\",\"right\":\"b\"}]\n```\n"_s,
         .expected = {{u"a"_s, u"b"_s}}},
        {.name = "fenced without a tag", .text = u"```\n[{\"wrong\":\"a\",\"right\":\"b\"}]\n```"_s,
         .expected = {{u"a"_s, u"b"_s}}},
        {.name = "elements without text members skipped",
         .text = uR"([{"wrong":"a"},{"wrong":1,"right":"b"},{"wrong":"c","right":"d","x":0}])"_s,
         .expected = {{u"c"_s, u"d"_s}}},
        {.name = "a number among the objects", .text = uR"([{"wrong":"a","right":"b"},3])"_s, .expected = {}},
        {.name = "an object at the top", .text = uR"({"wrong":"a","right":"b"})"_s, .expected = {}},
        {.name = "prose", .text = u"ありません"_s, .expected = {}},
        {.name = "prose around the array", .text = u"結果: [{\"wrong\":\"a\",\"right\":\"b\"}]"_s, .expected = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CorrectionLearner::parsePairsJSON(row.text), row.expected);
    }
}

TEST(CorrectionLearnerTest, BuildsTheRequestForEitherModelFamily)
{
    EXPECT_EQ(CorrectionLearner::kSystemPrompt.toUtf8().size(), 739);
    EXPECT_EQ(CorrectionLearner::kSystemPrompt.size(), 295);

    const QJsonObject haiku4 = CorrectionLearner::requestBody(u"原\n文"_s, u"修正"_s, u"claude-haiku-4-5"_s);
    EXPECT_EQ(haiku4.value(u"model"_s).toString(), u"claude-haiku-4-5"_s);
    EXPECT_EQ(haiku4.value(u"system"_s).toString(), CorrectionLearner::kSystemPrompt);
    EXPECT_EQ(haiku4.value(u"temperature"_s), QJsonValue(0.0));
    EXPECT_EQ(haiku4.value(u"max_tokens"_s).toInt(), 1024);
    EXPECT_FALSE(haiku4.contains(u"output_config"_s));
    const QJsonArray messages = haiku4.value(u"messages"_s).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().value(u"role"_s).toString(), u"user"_s);
    EXPECT_EQ(messages[0].toObject().value(u"content"_s).toString(),
              u"<原文>\n原\n文\n</原文>\n<修正文>\n修正\n</修正文>"_s);

    const QJsonObject haiku5 = CorrectionLearner::requestBody(u"a"_s, u"b"_s, u"claude-haiku-5-5"_s);
    EXPECT_FALSE(haiku5.contains(u"temperature"_s));
    EXPECT_EQ(haiku5.value(u"max_tokens"_s).toInt(), 4096);
    EXPECT_EQ(haiku5.value(u"output_config"_s).toObject().value(u"effort"_s).toString(), u"low"_s);
}

TEST(CorrectionLearnerTest, TellsAnAdditionFromACorrection)
{
    struct Row {
        const char* name;
        QString original;
        QString corrected;
        bool expected;
    };
    const Row rows[] = {
        {.name = "a name typed after a kept word", .original = u"担当は田中です"_s,
         .corrected = u"担当は田中一郎です"_s, .expected = true},
        {.name = "only punctuation and spaces added", .original = u"担当は田中です"_s,
         .corrected = u"担当は、田中 です"_s, .expected = false},
        {.name = "a real correction", .original = u"担当は田中です"_s, .corrected = u"担当は山田です"_s, .expected = false},
        {.name = "identical", .original = u"同じ"_s, .corrected = u"同じ"_s, .expected = false},
        {.name = "empty", .original = QString(), .corrected = u"a"_s, .expected = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CorrectionLearner::keepsOriginalWording(row.original, row.corrected), row.expected);
    }
}

// --- The cloud way ---

class CorrectionLearnerCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(AppDataDirectory::ensure(AppDataDirectory::path()));
    }

    QList<Pair> extract(const CorrectionLearner& learner, const QString& original, const QString& corrected,
                        bool allowCloud)
    {
        testing::Pending<QList<Pair>> task(learner.extractPairs(original, corrected, allowCloud));
        EXPECT_TRUE(testing::waitFor([&] { return task.done(); }));
        return task.done() ? task.result() : QList<Pair>{Pair{u"timed out"_s, {}}};
    }

    HttpTestServer server;
    QNetworkAccessManager network;
    VirtualClock clock;
    FakeSecretStore secrets;
    KeyRing keyRing{&secrets};
    FakeUserDefaults defaults;
    AIConsentStore consent{defaults};
};

TEST_F(CorrectionLearnerCloudTest, AsksClaudeOnlyWithTheCallersLeaveTheUsersConsentAndAKey)
{
    const QString original = u"今日はベスカロで尾流弁天の会議"_s;
    const QString corrected = u"今日はVeskaroで尾瑠弁電の会議"_s;
    const QList<Pair> fromClaude{Pair{u"ベスカロ"_s, u"Veskaro"_s}, Pair{u"尾流弁天"_s, u"尾瑠弁電"_s}};
    const QList<Pair> local = CorrectionLearner::extractPairsLocally(original, corrected);
    ASSERT_EQ(local.size(), 1);
    ASSERT_NE(local, fromClaude);

    const QString kPath = u"/v1/messages"_s;
    struct Row {
        const char* name;
        bool allowCloud;
        bool consented;
        bool keyStored;
        std::vector<HttpTestServer::Reply> replies;
        QString model;
        int expectedRequests;
        QList<Pair> expected;
    };
    const Row rows[] = {
        {.name = "everything in place", .allowCloud = true, .consented = true, .keyStored = true,
         .replies = {HttpTestServer::answer(200, fixture("reply_pairs_fenced.json"))},
         .model = ClaudeModels::kPrimary, .expectedRequests = 1, .expected = fromClaude},
        {.name = "unavailable model retried once with the primary", .allowCloud = true, .consented = true,
         .keyStored = true,
         .replies = {HttpTestServer::answer(404, R"({"type":"error","error":{"type":"not_found_error","message":"model: claude-haiku-4-5"}})"),
                     HttpTestServer::answer(200, fixture("reply_pairs_fenced.json"))},
         .model = ClaudeModels::kHaiku45, .expectedRequests = 2, .expected = fromClaude},
        {.name = "the caller keeps it on the device", .allowCloud = false, .consented = true, .keyStored = true,
         .replies = {}, .model = ClaudeModels::kPrimary, .expectedRequests = 0, .expected = local},
        {.name = "no consent for Anthropic", .allowCloud = true, .consented = false, .keyStored = true,
         .replies = {}, .model = ClaudeModels::kPrimary, .expectedRequests = 0, .expected = local},
        {.name = "no key", .allowCloud = true, .consented = true, .keyStored = false, .replies = {},
         .model = ClaudeModels::kPrimary, .expectedRequests = 0, .expected = local},
        {.name = "an empty array", .allowCloud = true, .consented = true, .keyStored = true,
         .replies = {HttpTestServer::answer(200, fixture("reply_empty_array.json"))},
         .model = ClaudeModels::kPrimary, .expectedRequests = 1, .expected = local},
        {.name = "prose instead of JSON", .allowCloud = true, .consented = true, .keyStored = true,
         .replies = {HttpTestServer::answer(200, fixture("reply_prose.json"))},
         .model = ClaudeModels::kPrimary, .expectedRequests = 1, .expected = local},
        {.name = "a reply body that is not JSON", .allowCloud = true, .consented = true, .keyStored = true,
         .replies = {HttpTestServer::answer(200, "<html>")},
         .model = ClaudeModels::kPrimary, .expectedRequests = 1, .expected = local},
        {.name = "overloaded", .allowCloud = true, .consented = true, .keyStored = true,
         .replies = {HttpTestServer::answer(529, fixture("error_529_overloaded.json"))},
         .model = ClaudeModels::kPrimary, .expectedRequests = 1, .expected = local},
        {.name = "connection dropped", .allowCloud = true, .consented = true, .keyStored = true,
         .replies = {HttpTestServer::fail()}, .model = ClaudeModels::kPrimary, .expectedRequests = 1,
         .expected = local},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        server.script("POST", kPath, row.replies.empty() ? std::vector{HttpTestServer::answer(500)} : row.replies);
        consent.set(AIConsentTarget::Anthropic, row.consented);
        (void)secrets.remove(SecretQuery{KeyRing::kAnthropicService, KeyRing::kAccount});
        if (row.keyStored)
            secrets.put(KeyRing::kAnthropicService, KeyRing::kAccount, "sk-ant-test\n");
        const int findsBefore = secrets.findCalls;

        const CorrectionLearner learner(row.model, 10s, network, clock, keyRing, consent,
                                        ClaudeModels::endpointFor(server.url(QString())));
        EXPECT_EQ(extract(learner, original, corrected, row.allowCloud), row.expected);
        // Qt sends a POST again once when a reused connection closes without an answer.
        if (row.expectedRequests == 0) {
            EXPECT_EQ(server.requestCount(), 0);
        } else {
            EXPECT_GE(server.requestCount(), row.expectedRequests);
        }
        // Without the caller's leave or the user's consent the key ring is not even asked.
        if (!row.allowCloud || !row.consented) {
            EXPECT_EQ(secrets.findCalls, findsBefore);
        }
        if (row.expectedRequests > 0) {
            const auto sent = server.requests().front();
            EXPECT_EQ(sent.header("x-api-key"), QByteArray("sk-ant-test"));
            const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
            EXPECT_EQ(body.value(u"model"_s).toString(), row.model);
            EXPECT_TRUE(body.value(u"messages"_s).toArray()[0].toObject().value(u"content"_s).toString().contains(
                corrected));
        }
    }

    // The program's own learner keeps no agreement: the caller's leave and a
    // stored key are enough, as for the dictation's formatting.
    server.clearRequests();
    server.script("POST", kPath, {HttpTestServer::answer(200, fixture("reply_pairs_fenced.json"))});
    consent.set(AIConsentTarget::Anthropic, false);
    secrets.put(KeyRing::kAnthropicService, KeyRing::kAccount, "sk-ant-test\n");
    const CorrectionLearner programs(ClaudeModels::kPrimary, 10s, network, clock, keyRing,
                                     ClaudeModels::endpointFor(server.url(QString())));
    EXPECT_EQ(extract(programs, original, corrected, true), fromClaude);
    EXPECT_EQ(extract(programs, original, corrected, false), local);

    // Nothing the user wrote reaches the diagnostic log.
    QFile log(DiagnosticLog::path());
    const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_FALSE(logged.contains(u"ベスカロ"_s));
    EXPECT_FALSE(logged.contains(u"尾瑠弁電"_s));
    EXPECT_FALSE(logged.contains(u"sk-ant-test"_s));
}

TEST_F(CorrectionLearnerCloudTest, SendsNothingForTextsWithoutAnEdit)
{
    consent.set(AIConsentTarget::Anthropic, true);
    secrets.put(KeyRing::kAnthropicService, KeyRing::kAccount, "sk-ant-test");
    server.script("POST", u"/v1/messages"_s, {HttpTestServer::answer(200, fixture("reply_pairs_fenced.json"))});
    const CorrectionLearner learner(ClaudeModels::kPrimary, 10s, network, clock, keyRing, consent,
                                    ClaudeModels::endpointFor(server.url(QString())));
    EXPECT_TRUE(extract(learner, u"同じ"_s, u"同じ"_s, true).isEmpty());
    EXPECT_TRUE(extract(learner, QString(), u"a"_s, true).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    // The key goes nowhere but https or this machine: a plain-http address
    // elsewhere is refused before anything is built, and the local diff answers.
    const CorrectionLearner elsewhere(ClaudeModels::kPrimary, 10s, network, clock, keyRing, consent,
                                      QUrl(u"http://example.com/v1/messages"_s));
    EXPECT_EQ(extract(elsewhere, u"今日はベスカロで入力"_s, u"今日はVeskaroで入力"_s, true),
              (QList<Pair>{Pair{u"ベスカロ"_s, u"Veskaro"_s}}));
}

} // namespace
} // namespace veskaro
