// SPDX-License-Identifier: MIT
// The Messages client and the formatting call against a local server:
// statuses, the unavailable-model retry, refused redirects, bodies that are
// not UTF-8, time limits on virtual time, and where the key may go.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include "core/formatting/claude_formatter.h"
#include "core/formatting/claude_formatting_request.h"
#include "core/formatting/claude_formatting_rules.h"
#include "core/formatting/claude_models.h"
#include "core/kit/clock.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_secret_store.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/http_test_server.h"
#include "support/wait.h"
#include "support/pending_task.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using Kind = ClaudeError::Kind;

const QString kPath = QStringLiteral("/v1/messages");
const QString kPrimary = QStringLiteral("claude-haiku-5-5");
const QString kHaiku4 = QStringLiteral("claude-haiku-4-5");

QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(VESKARO_TEST_DATA_DIR "/formatting/") + QString::fromUtf8(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QJsonObject bodyOf(const testing::RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QString logText()
{
    QFile f(DiagnosticLog::path());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ClaudeClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(AppDataDirectory::ensure(AppDataDirectory::path())); // the log lives there
        QFile::remove(ClaudeFormattingRules::promptFilePath());
        secrets.put(KeyRing::kAnthropicService, KeyRing::kAccount, "sk-ant-test\n");
    }
    void TearDown() override
    {
        server.releaseHeld();
    }

    QUrl endpoint() const { return ClaudeModels::endpointFor(server.url(QString())); }

    Expected<ClaudeReply, ClaudeError> send(const QString& model, ClaudeModels::Payload payload = {})
    {
        if (!payload)
            payload = [this](const QString& m) {
                payloadModels << m;
                return QJsonObject{{QLatin1String("model"), m}};
            };
        ClaudeSession session{&network, &clock, 10s, 20s, &unavailable};
        testing::Pending<Expected<ClaudeReply, ClaudeError>> task(
            ClaudeModels::send(model, QStringLiteral("sk-ant-test"), session, endpoint(), payload));
        EXPECT_TRUE(testing::waitFor([&] { return task.done(); }));
        return task.done() ? task.result() : Expected<ClaudeReply, ClaudeError>(unexpected(ClaudeError{}));
    }

    std::vector<testing::RecordedRequest> requestsTo(const QString& path) const
    {
        std::vector<testing::RecordedRequest> out;
        for (const auto& r : server.requests()) {
            if (r.path == path)
                out.push_back(r);
        }
        return out;
    }

    HttpTestServer server;
    QNetworkAccessManager network;
    VirtualClock clock;
    UnavailableClaudeModels unavailable; // the program keeps one for all its requests
    FakeSecretStore secrets;
    KeyRing keyRing{&secrets};
    QStringList payloadModels;
};

TEST_F(ClaudeClientTest, SendsTheRequestOnTheWire)
{
    server.script("POST", kPath, {HttpTestServer::answer(200, fixture("reply_structured_text.json"))});
    const auto reply = send(kPrimary);
    ASSERT_TRUE(reply.hasValue()) << reply.error().logSafeDescription().toStdString();
    EXPECT_EQ(reply->model, kPrimary);
    EXPECT_EQ(reply->body, fixture("reply_structured_text.json"));

    const auto requests = requestsTo(kPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].header("x-api-key"), QByteArray("sk-ant-test"));
    EXPECT_EQ(requests[0].header("anthropic-version"), QByteArray("2023-06-01"));
    EXPECT_EQ(requests[0].header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(requests[0].body, QByteArray("{\"model\":\"claude-haiku-5-5\"}"));
}

TEST_F(ClaudeClientTest, UnavailableModelFallsBackToThePrimaryOnce)
{
    server.script("POST", kPath,
                  {HttpTestServer::answer(404, fixture("error_404_model.json")),
                   HttpTestServer::answer(200, fixture("reply_structured_text.json"))});
    const auto reply = send(kHaiku4);
    ASSERT_TRUE(reply.hasValue());
    EXPECT_EQ(reply->model, kPrimary);
    EXPECT_EQ(payloadModels, (QStringList{kHaiku4, kPrimary}));
    const auto requests = requestsTo(kPath);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(bodyOf(requests[1]).value(QLatin1String("model")).toString(), kPrimary);

    // Marked in the record the requests share: straight to the primary model.
    payloadModels.clear();
    server.clearRequests();
    ASSERT_TRUE(send(kHaiku4).hasValue());
    EXPECT_EQ(payloadModels, QStringList{kPrimary});
    EXPECT_EQ(unavailable.resolved(kHaiku4), kPrimary);
}

TEST_F(ClaudeClientTest, FailedStatusesAreHttpErrorsWithoutRetry)
{
    const QByteArray japaneseBody = QString(1000, QChar(0x3042)).toUtf8();
    struct Row {
        const char* name;
        QString model;
        HttpTestServer::Reply reply;
        int status;
        QString expectedExcerpt;
    };
    const Row rows[] = {
        {"404 for the primary model", kPrimary,
         HttpTestServer::answer(404, R"({"type":"error","error":{"type":"not_found_error","message":"model: claude-haiku-5-5"}})"),
         404, QStringLiteral("model: claude-haiku-5-5")},
        {"404 naming another model", kHaiku4,
         HttpTestServer::answer(404, R"({"error":{"message":"model: claude-3"}})"), 404,
         QStringLiteral("model: claude-3")},
        {"404 that is not JSON: nothing of it is shown", kHaiku4,
         HttpTestServer::answer(404, "claude-haiku-4-5 not found"), 404, QString()},
        {"overloaded", kPrimary, HttpTestServer::answer(529, fixture("error_529_overloaded.json")), 529,
         QStringLiteral("Overloaded")},
        {"bad key", kPrimary, HttpTestServer::answer(401, fixture("error_401_authentication.json")), 401,
         QStringLiteral("invalid x-api-key")},
        {"long body that is not JSON", kPrimary, HttpTestServer::answer(500, japaneseBody), 500, QString()},
        {"body that is not UTF-8", kPrimary, HttpTestServer::answer(500, QByteArray("\xff\xfe\x80 oops")), 500,
         QString()},
        // A reply may quote what it was sent: shown to the user, never logged.
        {"a message quoting the key and the words", kPrimary,
         HttpTestServer::answer(
             400, R"({"type":"error","error":{"type":"key_sk-ant-4f2a","message":"sk-ant-4f2a: 明日の会議 is not allowed"}})"),
         400, QStringLiteral("sk-ant-4f2a: 明日の会議 is not allowed")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        server.script("POST", kPath, {row.reply});
        const auto result = send(row.model);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().kind, Kind::Http);
        EXPECT_EQ(result.error().status, row.status);
        EXPECT_EQ(result.error().excerpt, row.expectedExcerpt);
        const QString tail = QStringLiteral("（HTTP ") + QString::number(row.status)
            + (row.expectedExcerpt.isEmpty() ? QString() : QStringLiteral(": ") + row.expectedExcerpt) + QStringLiteral("）");
        EXPECT_TRUE(result.error().description().startsWith(QStringLiteral("Anthropic ")));
        EXPECT_TRUE(result.error().description().endsWith(tail)) << result.error().description().toStdString();
        EXPECT_EQ(result.error().logSafeDescription(),
                  QStringLiteral("Anthropic APIエラー (HTTP ") + QString::number(row.status) + QStringLiteral(")"));
        EXPECT_EQ(requestsTo(kPath).size(), 1u);
        EXPECT_EQ(unavailable.resolved(row.model), row.model);
    }
}

TEST_F(ClaudeClientTest, RedirectsAreRefusedAndNeverFollowed)
{
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        server.clearRequests();
        server.script("POST", QStringLiteral("/elsewhere"), {HttpTestServer::answer(200, "{}")});
        server.script("POST", kPath, {HttpTestServer::redirect(status, server.url(QStringLiteral("/elsewhere")))});
        const auto result = send(kPrimary);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().kind, Kind::Http);
        EXPECT_EQ(result.error().status, status);
        EXPECT_TRUE(requestsTo(QStringLiteral("/elsewhere")).empty());
    }
}

TEST_F(ClaudeClientTest, BrokenConnectionsAreTransportErrors)
{
    for (const auto& reply : {HttpTestServer::fail(), HttpTestServer::truncate("{\"content\":[", 500)}) {
        server.script("POST", kPath, {reply});
        const auto result = send(kPrimary);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().kind, Kind::Transport);
    }
}

TEST_F(ClaudeClientTest, SilentServerTimesOutOnVirtualTime)
{
    server.script("POST", kPath, {HttpTestServer::hold(HttpTestServer::answer(200, fixture("reply_structured_text.json")))});
    ClaudeSession session{&network, &clock, 10s, 20s, &unavailable};
    testing::Pending<Expected<ClaudeReply, ClaudeError>> task(ClaudeModels::send(
        kPrimary, QStringLiteral("k"), session, endpoint(), [](const QString& m) {
            return QJsonObject{{QLatin1String("model"), m}};
        }));
    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 1; }));
    clock.advance(9'999ms);
    EXPECT_FALSE(testing::waitFor([&] { return task.done(); }, 50));
    clock.advance(1ms);
    // The client's last upload report comes from the network thread and may
    // reach the main thread only after the server holds the request; it
    // restarts the idle limit at the virtual time it arrives, so a loaded
    // machine may need one more limit's worth (still within the 20 s whole).
    if (!testing::waitFor([&] { return task.done(); }, 1000))
        clock.advance(10s);
    ASSERT_TRUE(testing::waitFor([&] { return task.done(); }));
    ASSERT_FALSE(task.result().hasValue());
    EXPECT_EQ(task.result().error().kind, Kind::TimedOut);
}

TEST_F(ClaudeClientTest, KeyGoesOnlyToHttpsOrLoopback)
{
    struct Row {
        const char* url;
        bool permitted;
    };
    const Row rows[] = {
        {"https://api.anthropic.com/v1/messages", true},
        {"http://127.0.0.1:8080/v1/messages", true},
        {"http://127.9.8.7/v1/messages", true},
        {"http://[::1]:8080/v1/messages", true},
        {"http://localhost:8080/v1/messages", true},
        {"http://api.anthropic.com/v1/messages", false},
        {"http://10.0.0.1/v1/messages", false},
        {"http://127.0.0.1.example.com/v1/messages", false},
        {"ftp://127.0.0.1/v1/messages", false},
        {"wss://api.anthropic.com/v1/messages", false},
        {"/v1/messages", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ClaudeModels::isPermittedEndpoint(QUrl(QString::fromUtf8(row.url))), row.permitted) << row.url;

    FakeUserDefaults defaults;
    EXPECT_EQ(ClaudeModels::baseAddress(defaults), QStringLiteral("https://api.anthropic.com"));
    defaults.setValue(ClaudeModels::kBaseAddressKey, UserDefaults::Value(qint64(1)));
    EXPECT_EQ(ClaudeModels::baseAddress(defaults), QStringLiteral("https://api.anthropic.com"));
    defaults.setValue(ClaudeModels::kBaseAddressKey, UserDefaults::Value(QStringLiteral(" http://127.0.0.1:9 ")));
    EXPECT_EQ(ClaudeModels::endpointFor(ClaudeModels::baseAddress(defaults)),
              QUrl(QStringLiteral("http://127.0.0.1:9/v1/messages")));

    ClaudeSession session{&network, &clock, 10s, 20s, &unavailable};
    bool built = false;
    testing::Pending<Expected<ClaudeReply, ClaudeError>> task(
        ClaudeModels::send(kPrimary, QStringLiteral("sk-ant-secret"), session,
                           QUrl(QStringLiteral("http://api.anthropic.invalid/v1/messages")), [&](const QString&) {
                               built = true;
                               return QJsonObject{};
                           }));
    ASSERT_TRUE(task.done());
    ASSERT_FALSE(task.result().hasValue());
    EXPECT_EQ(task.result().error().kind, Kind::InsecureEndpoint);
    EXPECT_TRUE(ClaudeFormatter::isPreSendError(task.result().error()));
    EXPECT_FALSE(built);
    EXPECT_FALSE(logText().contains(QStringLiteral("sk-ant-secret")));
}

TEST_F(ClaudeClientTest, KeyWithALineBreakIsNeverSent)
{
    ClaudeSession session{&network, &clock, 10s, 20s, &unavailable};
    bool built = false;
    testing::Pending<Expected<ClaudeReply, ClaudeError>> task(
        ClaudeModels::send(kPrimary, QStringLiteral("sk-ant-1\r\nX-Injected: 1"), session,
                           QUrl(QStringLiteral("http://127.0.0.1:9/v1/messages")), [&](const QString&) {
                               built = true;
                               return QJsonObject{};
                           }));
    ASSERT_TRUE(task.done());
    ASSERT_FALSE(task.result().hasValue());
    EXPECT_EQ(task.result().error().kind, Kind::MissingApiKey);
    EXPECT_TRUE(ClaudeFormatter::isPreSendError(task.result().error()));
    EXPECT_FALSE(built);
    EXPECT_FALSE(logText().contains(QStringLiteral("sk-ant-1")));
}

class ClaudeFormatterTest : public ClaudeClientTest {
protected:
    Expected<QString, ClaudeError> format(ClaudeFormatter& formatter, const QString& text,
                                          const ResolvedFormatMode& mode = ResolvedFormatMode::standard())
    {
        testing::Pending<Expected<QString, ClaudeError>> task(
            formatter.format(text, {QStringLiteral("海音寺")}, std::nullopt, mode, true, {}));
        EXPECT_TRUE(testing::waitFor([&] { return task.done(); }));
        return task.done() ? task.result() : Expected<QString, ClaudeError>(unexpected(ClaudeError{}));
    }
    const QString said = QStringLiteral("えーと明日の会議は十時からです");
};

TEST_F(ClaudeFormatterTest, FormatsADictation)
{
    server.script("POST", kPath, {HttpTestServer::answer(200, fixture("reply_structured_text.json"))});
    ClaudeFormatter formatter(ClaudeFormatter::kDefaultModel, ClaudeFormatter::kDefaultTimeout, clock, keyRing, endpoint(),
                              &network);
    const auto result = format(formatter, said);
    ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
    EXPECT_EQ(*result, QStringLiteral("明日の会議は10時からです。"));

    const auto requests = requestsTo(kPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("x-api-key"), QByteArray("sk-ant-test")); // trimmed
    EXPECT_EQ(bodyOf(requests[0]),
              ClaudeFormattingRequest::requestBody(said, kPrimary, ResolvedFormatMode::standard(), {QStringLiteral("海音寺")},
                                           std::nullopt, true, {}));
}

TEST_F(ClaudeFormatterTest, RetriesAnUnavailableModelWithARebuiltBody)
{
    server.script("POST", kPath,
                  {HttpTestServer::answer(404, fixture("error_404_model.json")),
                   HttpTestServer::answer(200, fixture("reply_structured_text.json"))});
    ClaudeFormatter formatter(kHaiku4, ClaudeFormatter::kDefaultTimeout, clock, keyRing, endpoint(), &network);
    const auto result = format(formatter, said);
    ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
    // The primary model's structured answer is read as such.
    EXPECT_EQ(*result, QStringLiteral("明日の会議は10時からです。"));
    const auto requests = requestsTo(kPath);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(bodyOf(requests[0]).contains(QLatin1String("temperature")));
    const QJsonObject retry = bodyOf(requests[1]);
    EXPECT_EQ(retry.value(QLatin1String("model")).toString(), kPrimary);
    EXPECT_FALSE(retry.contains(QLatin1String("temperature")));
    EXPECT_TRUE(retry.value(QLatin1String("system")).toString().startsWith(ClaudeFormattingRules::newerModelRules()));
}

TEST_F(ClaudeFormatterTest, RefusedAnswerGivesTheDictationAndLogsOnlyTheReason)
{
    server.script("POST", kPath, {HttpTestServer::answer(200, fixture("reply_summarised.json"))});
    ClaudeFormatter formatter(ClaudeFormatter::kDefaultModel, ClaudeFormatter::kDefaultTimeout, clock, keyRing, endpoint(),
                              &network);
    const auto result = format(formatter, said);
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(*result, said);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Claude整形: 入力から離れすぎ（忠実性チェック）ため、話した文章のまま使います")));
    EXPECT_FALSE(log.contains(said));
    EXPECT_FALSE(log.contains(QStringLiteral("会議室")));
}

TEST_F(ClaudeFormatterTest, ARefusalGivesTheDictationBackAndLogsThatItWasARefusal)
{
    // The model stopped after two of three sentences: its fragment must not
    // replace what the user said.
    const QString dictated = QStringLiteral("明日の会議は10時からです。資料は各自で印刷してください。遅れる人は連絡してください。");
    server.script("POST", kPath, {HttpTestServer::answer(200, fixture("reply_refusal.json"))});
    ClaudeFormatter formatter(ClaudeFormatter::kDefaultModel, ClaudeFormatter::kDefaultTimeout, clock, keyRing, endpoint(),
                              &network);
    const auto result = format(formatter, dictated);
    ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
    EXPECT_EQ(*result, dictated);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Claude整形: モデルが応答を拒否した（refusal）ため、話した文章のまま使います")));
    EXPECT_FALSE(log.contains(QStringLiteral("資料")));
}

TEST_F(ClaudeFormatterTest, NoKeyMeansNothingIsSent)
{
    FakeSecretStore empty;
    const KeyRing emptyKeyRing(&empty);
    ClaudeFormatter formatter(ClaudeFormatter::kDefaultModel, ClaudeFormatter::kDefaultTimeout, clock, emptyKeyRing,
                              endpoint(), &network);
    EXPECT_FALSE(formatter.isAvailable());
    const auto result = format(formatter, said);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind, Kind::MissingApiKey);
    EXPECT_TRUE(ClaudeFormatter::isPreSendError(result.error()));
    EXPECT_EQ(result.error().description(),
              QStringLiteral("Anthropic の APIキーが見つかりません（キーリング: veskaro.anthropic）"));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(ClaudeFormatter::isPreSendError(ClaudeError::http(500, {})));
}

TEST_F(ClaudeFormatterTest, SessionTimeLimitIsTheFormattersTimeout)
{
    server.script("POST", kPath, {HttpTestServer::hold(HttpTestServer::answer(200, fixture("reply_structured_text.json")))});
    ClaudeFormatter formatter(ClaudeFormatter::kDefaultModel, 3s, clock, keyRing, endpoint(), &network);
    testing::Pending<Expected<QString, ClaudeError>> task(
        formatter.format(said, {}, std::nullopt, ResolvedFormatMode::standard(), false, {}));
    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 1; }));
    clock.advance(3s);
    ASSERT_TRUE(testing::waitFor([&] { return task.done(); }));
    ASSERT_FALSE(task.result().hasValue());
    EXPECT_EQ(task.result().error().kind, Kind::TimedOut);
    EXPECT_EQ(task.result().error().description(),
              QStringLiteral("Anthropic の応答がないまま時間切れになりました。ネットワークのつながりを確かめて、もう一度お試しください"));
}

} // namespace
} // namespace veskaro
