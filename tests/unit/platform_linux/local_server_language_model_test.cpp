// SPDX-License-Identifier: MIT
// The on-device formatter over a model server on loopback, played by the
// local test server: both dialects, whole and streamed answers, a missing
// model, a server that is down or slow, answers that cannot be read, are
// empty or are refused by the guards, and addresses off this computer.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/dictation/time_limits.h"
#include "core/formatting/claude_formatting_request.h"
#include "core/formatting/claude_formatting_rules.h"
#include "core/formatting/on_device_formatter.h"
#include "core/kit/clock.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "platform/linux/local_server/local_server_language_model.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/http_test_server.h"
#include "support/pending_task.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using Unavailability = OnDeviceLanguageModel::Unavailability;
using ServerKind = OnDeviceLanguageModel::ServerKind;

const QByteArray kOllamaTags =
    R"({"models":[{"name":"nomic-embed-text:latest","model":"nomic-embed-text:latest","size":274302450},)"
    R"({"name":"qwen2.5:7b","model":"qwen2.5:7b","size":4683087332}]})";
const QByteArray kOpenAiModels = R"({"object":"list","data":[{"id":"qwen2.5-7b-instruct-q4_k_m.gguf","object":"model"}]})";

QByteArray ollamaWhole(const QString& content)
{
    return QJsonDocument(QJsonObject{
                             {QLatin1String("model"), QLatin1String("qwen2.5:7b")},
                             {QLatin1String("message"), QJsonObject{{QLatin1String("role"), QLatin1String("assistant")},
                                                                    {QLatin1String("content"), content}}},
                             {QLatin1String("done"), true},
                         })
        .toJson(QJsonDocument::Compact);
}

// One JSON line per piece, and the closing line with an empty message.
QByteArray ollamaStream(const QStringList& pieces)
{
    QByteArray body;
    for (const QString& piece : pieces)
        body += QJsonDocument(QJsonObject{{QLatin1String("message"), QJsonObject{{QLatin1String("role"), QLatin1String("assistant")},
                                                                                 {QLatin1String("content"), piece}}},
                                          {QLatin1String("done"), false}})
                    .toJson(QJsonDocument::Compact) +
                '\n';
    body += R"({"message":{"role":"assistant","content":""},"done":true,"done_reason":"stop"})"
            "\n";
    return body;
}

QByteArray openAiWhole(const QString& content)
{
    return QJsonDocument(QJsonObject{{QLatin1String("choices"),
                                      QJsonArray{QJsonObject{{QLatin1String("index"), 0},
                                                             {QLatin1String("message"),
                                                              QJsonObject{{QLatin1String("role"), QLatin1String("assistant")},
                                                                          {QLatin1String("content"), content}}},
                                                             {QLatin1String("finish_reason"), QLatin1String("stop")}}}}})
        .toJson(QJsonDocument::Compact);
}

// Server-sent events: a role-only first delta, the pieces, an empty closing
// delta, a usage event without choices, and the end marker.
QByteArray openAiStream(const QStringList& pieces)
{
    QByteArray body = "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\"}}]}\n\n";
    for (const QString& piece : pieces)
        body += "data: " +
                QJsonDocument(QJsonObject{{QLatin1String("choices"),
                                           QJsonArray{QJsonObject{{QLatin1String("index"), 0},
                                                                  {QLatin1String("delta"),
                                                                   QJsonObject{{QLatin1String("content"), piece}}}}}}})
                    .toJson(QJsonDocument::Compact) +
                "\n\n";
    body += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
            "data: {\"choices\":[],\"usage\":{\"completion_tokens\":12}}\n\n"
            "data: [DONE]\n\n";
    return body;
}

class LocalServerLanguageModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        QFile::remove(ClaudeFormattingRules::promptFilePath());
        ASSERT_TRUE(AppDataDirectory::ensure(AppDataDirectory::path())); // the log lives there
        defaults.setString(LocalServerLanguageModel::kAddressKey, server.url(QString()));
    }

    // Asks the server afresh and waits for the answer.
    void learn(LocalServerLanguageModel& m)
    {
        bool changed = false;
        auto subscription = m.onStateChanged([&changed] { changed = true; });
        m.refreshAvailability();
        ASSERT_TRUE(testing::waitFor([&] { return changed; }));
    }

    void serveOllama()
    {
        server.script("GET", QStringLiteral("/api/tags"), {HttpTestServer::answer(200, kOllamaTags)});
    }
    void serveOpenAi()
    {
        server.script("GET", QStringLiteral("/v1/models"), {HttpTestServer::answer(200, kOpenAiModels)});
    }

    Expected<QString, OnDeviceFormatterError> format(OnDeviceFormatter& formatter, const QString& text)
    {
        testing::Pending<Expected<QString, OnDeviceFormatterError>> task(formatter.format(text, context));
        EXPECT_TRUE(testing::waitFor([&] { return task.done(); }));
        return task.result();
    }

    std::vector<testing::RecordedRequest> requestsTo(const QString& path) const
    {
        std::vector<testing::RecordedRequest> out;
        for (const auto& request : server.requests())
            if (request.path == path)
                out.push_back(request);
        return out;
    }

    HttpTestServer server;
    VirtualClock clock;
    FakeUserDefaults defaults;
    FormattingContext context{.contextWords = {QStringLiteral("海音寺")}};
    const QString said = QStringLiteral("えーと明日は海音寺に行きます");
    const QString good = QStringLiteral("明日は海音寺に行きます。");
};

TEST_F(LocalServerLanguageModelTest, LearnsTheDialectAndTheModelFromTheServer)
{
    struct Row {
        const char* name = "";
        bool tags = false;        // the server answers Ollama's model list
        int modelsStatus = 0;     // its answer to the OpenAI model list (0: none)
        QString chosen = {};
        std::optional<QString> kindSetting = {};
        std::optional<Unavailability> expected = {};
        std::optional<ServerKind> kind = {};
        QString model = {};
    };
    const Row rows[] = {
        // An embedding model cannot format: the first chat model is taken.
        {.name = "ollama, nothing chosen", .tags = true, .modelsStatus = 0, .expected = std::nullopt,
         .kind = ServerKind::Ollama, .model = QStringLiteral("qwen2.5:7b")},
        {.name = "ollama, a name without its tag", .tags = true, .modelsStatus = 0, .chosen = QStringLiteral("nomic-embed-text"),
         .expected = std::nullopt, .kind = ServerKind::Ollama, .model = QStringLiteral("nomic-embed-text:latest")},
        {.name = "ollama, the chosen model is not pulled", .tags = true, .modelsStatus = 0, .chosen = QStringLiteral("gemma3:4b"),
         .expected = Unavailability::ModelMissing, .kind = ServerKind::Ollama},
        {.name = "openai-compatible", .tags = false, .modelsStatus = 200, .expected = std::nullopt,
         .kind = ServerKind::OpenAiCompatible, .model = QStringLiteral("qwen2.5-7b-instruct-q4_k_m.gguf")},
        // llama.cpp's server answers 503 to everything while it loads.
        {.name = "llama-server still loading", .tags = false, .modelsStatus = 503, .expected = Unavailability::ModelLoading,
         .kind = ServerKind::OpenAiCompatible},
        {.name = "the setting picks the dialect", .tags = true, .modelsStatus = 200,
         .kindSetting = QStringLiteral("openai"), .expected = std::nullopt, .kind = ServerKind::OpenAiCompatible,
         .model = QStringLiteral("qwen2.5-7b-instruct-q4_k_m.gguf")},
        {.name = "an answer in neither dialect", .tags = false, .modelsStatus = 0, .expected = Unavailability::Other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A server of the row's own: the first look, which the model starts
        // when first asked, is superseded by the fresh one and may still
        // reach a shared server while the next row runs.
        HttpTestServer rowServer;
        ASSERT_TRUE(rowServer.isListening());
        defaults.setString(LocalServerLanguageModel::kAddressKey, rowServer.url(QString()));
        rowServer.script("GET", QStringLiteral("/api/tags"),
                         {row.tags ? HttpTestServer::answer(200, kOllamaTags) : HttpTestServer::answer(404, "404 page not found")});
        rowServer.script("GET", QStringLiteral("/v1/models"),
                         {row.modelsStatus == 0     ? HttpTestServer::answer(404)
                          : row.modelsStatus == 200 ? HttpTestServer::answer(200, kOpenAiModels)
                                                    : HttpTestServer::answer(row.modelsStatus, R"({"error":{"code":503,"message":"Loading model"}})")});
        if (row.kindSetting)
            defaults.setString(LocalServerLanguageModel::kKindKey, *row.kindSetting);
        else
            defaults.remove(LocalServerLanguageModel::kKindKey);
        defaults.setString(LocalServerLanguageModel::kModelKey, row.chosen);

        LocalServerLanguageModel model(defaults, clock);
        EXPECT_EQ(model.unavailability(), Unavailability::ModelLoading); // nothing learnt yet
        learn(model);
        EXPECT_EQ(model.unavailability(), row.expected);
        EXPECT_EQ(model.serverState().kind, row.kind);
        EXPECT_EQ(model.serverState().model, row.model);
        EXPECT_FALSE(model.serverState().addressRefused);
        if (row.kindSetting) {
            for (const auto& request : rowServer.requests())
                EXPECT_NE(request.path, QStringLiteral("/api/tags"));
        }
    }
}

TEST_F(LocalServerLanguageModelTest, OnlyAnAddressOnThisComputerIsAsked)
{
    serveOllama();
    const QString port = QString::number(server.port());
    struct Row {
        QString address;
        bool allowed;
    };
    const Row rows[] = {
        {QStringLiteral("http://127.0.0.1:") + port, true},
        {QStringLiteral("http://localhost:") + port + QStringLiteral("/"), true},
        {QStringLiteral("http://[::1]:") + port, true}, // nobody listens there: asked, but no answer
        {QStringLiteral("http://192.0.2.10:") + port, false},
        {QStringLiteral("http://10.0.0.1:11434"), false},
        {QStringLiteral("https://127.0.0.1:") + port, false},
        {QStringLiteral("http://user:secret@127.0.0.1:") + port, false},
        {QStringLiteral("ftp://127.0.0.1:") + port, false},
        {QStringLiteral("127.0.0.1:") + port, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        server.clearRequests();
        defaults.setString(LocalServerLanguageModel::kAddressKey, row.address);
        LocalServerLanguageModel model(defaults, clock);
        learn(model);
        if (row.allowed) {
            EXPECT_FALSE(model.serverState().addressRefused);
            const bool reachable = !row.address.contains(QLatin1Char('['));
            EXPECT_EQ(model.unavailability(), reachable ? std::nullopt : std::optional(Unavailability::NoServer));
            EXPECT_EQ(server.requestCount(), reachable ? 1 : 0);
        } else {
            EXPECT_EQ(model.unavailability(), Unavailability::Other);
            EXPECT_TRUE(model.serverState().addressRefused);
            EXPECT_EQ(server.requestCount(), 0);
        }
    }
}

TEST_F(LocalServerLanguageModelTest, FormatsThroughBothDialectsWholeOrStreamed)
{
    struct Row {
        const char* name;
        ServerKind kind;
        QByteArray answer;
    };
    const QStringList pieces{QStringLiteral("明日は"), QStringLiteral("海音寺に"), QStringLiteral("行きます。")};
    const Row rows[] = {
        {"ollama whole", ServerKind::Ollama, ollamaWhole(good)},
        {"ollama streamed", ServerKind::Ollama, ollamaStream(pieces)},
        {"openai whole", ServerKind::OpenAiCompatible, openAiWhole(good)},
        {"openai streamed", ServerKind::OpenAiCompatible, openAiStream(pieces)},
        // A reasoning model thinks aloud first.
        {"thoughts dropped", ServerKind::Ollama, ollamaWhole(QStringLiteral("<think>\n入力を整える。\n</think>\n\n") + good)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool ollama = row.kind == ServerKind::Ollama;
        server.script("GET", QStringLiteral("/api/tags"), {ollama ? HttpTestServer::answer(200, kOllamaTags) : HttpTestServer::answer(404)});
        serveOpenAi();
        const QString chat = ollama ? QStringLiteral("/api/chat") : QStringLiteral("/v1/chat/completions");
        server.script("POST", chat, {HttpTestServer::answer(200, row.answer)});
        server.clearRequests();
        LocalServerLanguageModel model(defaults, clock);
        OnDeviceFormatter formatter(model);
        learn(model);
        ASSERT_TRUE(formatter.isAvailable());

        const auto result = format(formatter, said);
        ASSERT_TRUE(result.hasValue()) << result.error().description().toStdString();
        EXPECT_EQ(*result, good);

        const auto sent = requestsTo(chat);
        ASSERT_EQ(sent.size(), 1u);
        const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
        EXPECT_EQ(body.value(QLatin1String("model")).toString(), model.serverState().model);
        EXPECT_EQ(body.value(QLatin1String("stream")), QJsonValue(false));
        const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].toObject().value(QLatin1String("role")).toString(), QLatin1String("system"));
        EXPECT_EQ(messages[0].toObject().value(QLatin1String("content")).toString(),
                  OnDeviceFormatter::instructions(context).text);
        EXPECT_EQ(messages[1].toObject().value(QLatin1String("content")).toString(), ClaudeFormattingRequest::userMessage(said));
        // Greedy, and the answer capped in proportion to the input.
        const QJsonObject sampling = ollama ? body.value(QLatin1String("options")).toObject() : body;
        EXPECT_EQ(sampling.value(QLatin1String("temperature")).toDouble(-1), 0.0);
        EXPECT_EQ(sampling.value(ollama ? QLatin1String("num_predict") : QLatin1String("max_tokens")).toInt(), 256);
        if (ollama) {
            EXPECT_EQ(sampling.value(QLatin1String("num_ctx")).toInt(), 8192);
        }
    }
}

TEST_F(LocalServerLanguageModelTest, FailuresLeaveTheTextToTheCaller)
{
    struct Row {
        const char* name = "";
        HttpTestServer::Reply reply = {};
        std::optional<OnDeviceFormatterError::Kind> error = {}; // nothing: the input comes back unchanged
        std::optional<Unavailability> afterwards = {};
    };
    const Row rows[] = {
        {"malformed JSON", HttpTestServer::answer(200, R"({"message":{"content":"明日は)"), OnDeviceFormatterError::Kind::Model},
        {"not the dialect", HttpTestServer::answer(200, R"({"response":"明日は"})"), OnDeviceFormatterError::Kind::Model},
        {"an empty answer", HttpTestServer::answer(200, ollamaWhole(QString())), OnDeviceFormatterError::Kind::EmptyOutput},
        {"a stream that fails on the way",
         HttpTestServer::answer(200, R"({"message":{"content":"明日"},"done":false})"
                                     "\n"
                                     R"({"error":"an error was encountered while running the model"})"),
         OnDeviceFormatterError::Kind::Model},
        {"a server error", HttpTestServer::answer(500, R"({"error":"out of memory"})"), OnDeviceFormatterError::Kind::Model},
        {"the model was removed", HttpTestServer::answer(404, R"({"error":"model 'qwen2.5:7b' not found"})"),
         OnDeviceFormatterError::Kind::Model, Unavailability::ModelMissing},
        {"a redirect is not followed", HttpTestServer::redirect(307, QStringLiteral("http://192.0.2.10/api/chat")),
         OnDeviceFormatterError::Kind::Model},
        // Most of the words dropped: the guards keep what was said.
        {"an answer the guards refuse", HttpTestServer::answer(200, ollamaWhole(QStringLiteral("明日。"))), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        serveOllama();
        server.script("POST", QStringLiteral("/api/chat"), {row.reply});
        server.clearRequests();
        LocalServerLanguageModel model(defaults, clock);
        OnDeviceFormatter formatter(model);
        learn(model);
        const auto result = format(formatter, said);
        if (row.error) {
            ASSERT_FALSE(result.hasValue());
            EXPECT_EQ(result.error().kind, *row.error);
            EXPECT_FALSE(result.error().logSafeDescription().contains(QStringLiteral("海音寺")));
        } else {
            ASSERT_TRUE(result.hasValue());
            EXPECT_EQ(*result, said);
        }
        EXPECT_EQ(model.unavailability(), row.afterwards);
        EXPECT_EQ(requestsTo(QStringLiteral("/api/chat")).size(), 1u);
    }
}

TEST_F(LocalServerLanguageModelTest, AServerThatIsDownIsSaidToBeDown)
{
    QFile::remove(DiagnosticLog::path());
    serveOllama();
    LocalServerLanguageModel model(defaults, clock);
    OnDeviceFormatter formatter(model);
    learn(model);
    ASSERT_TRUE(formatter.isAvailable());
    server.stop();

    // A chat that finds nobody tells the availability at once.
    const auto result = format(formatter, said);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind, OnDeviceFormatterError::Kind::Model);
    EXPECT_EQ(model.unavailability(), Unavailability::NoServer);
    EXPECT_EQ(formatter.availabilityMessage(),
              QStringLiteral("ローカルの言語モデルサーバー（Ollama など）が動いていません。サーバーを起動してください"));

    // And a fresh look finds nobody either.
    LocalServerLanguageModel fresh(defaults, clock);
    learn(fresh);
    EXPECT_EQ(fresh.unavailability(), Unavailability::NoServer);

    // The log tells the changes, one line each; a first look that finds no
    // server (every start of a user who runs none) is no news.
    QFile log(DiagnosticLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts))
        lines << line.section(u' ', 1); // after the time
    EXPECT_EQ(lines, (QStringList{QStringLiteral("ローカル言語モデルが使えるようになった（Ollama・qwen2.5:7b）"),
                                  QStringLiteral("ローカル言語モデルが使えなくなった（サーバーが応答しない）")}));
}

TEST_F(LocalServerLanguageModelTest, ASlowServerIsLeftAtTheDictationsLimit)
{
    serveOllama();
    server.script("POST", QStringLiteral("/api/chat"), {HttpTestServer::hold(HttpTestServer::answer(200, ollamaWhole(good)))});
    LocalServerLanguageModel model(defaults, clock);
    OnDeviceFormatter formatter(model);
    learn(model);
    formatter.prewarm(context); // the load-ahead request is held as well

    auto formatting = withTimeout(clock, 20, [&formatter, this](CancellationToken stop) {
        return formatter.format(said, context, stop);
    });
    testing::Pending<Expected<Expected<QString, OnDeviceFormatterError>, RecognitionTimeout>> task(std::move(formatting));
    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 2; }));
    clock.advance(19999ms);
    EXPECT_FALSE(task.done());
    clock.advance(1ms);
    ASSERT_TRUE(task.done());
    EXPECT_FALSE(task.result().hasValue());

    // The request was ended, and the prepared session that failed by the
    // caller's hand is not tried again.
    QCoreApplication::processEvents();
    server.releaseHeld();
    QCoreApplication::processEvents();
    int chats = 0;
    for (const auto& request : requestsTo(QStringLiteral("/api/chat")))
        chats += QJsonDocument::fromJson(request.body).object().value(QLatin1String("messages")).toArray().isEmpty() ? 0 : 1;
    EXPECT_EQ(chats, 1);
}

TEST_F(LocalServerLanguageModelTest, OllamaLoadsTheModelWhileTheUserSpeaks)
{
    serveOllama();
    server.script("POST", QStringLiteral("/api/chat"),
                  {HttpTestServer::answer(200, R"({"model":"qwen2.5:7b","message":{"role":"assistant","content":""},"done_reason":"load","done":true})"),
                   HttpTestServer::answer(200, ollamaWhole(good))});
    LocalServerLanguageModel model(defaults, clock);
    OnDeviceFormatter formatter(model);
    learn(model);
    formatter.prewarm(context);
    ASSERT_TRUE(testing::waitFor([&] { return requestsTo(QStringLiteral("/api/chat")).size() == 1; }));
    const QJsonObject load = QJsonDocument::fromJson(requestsTo(QStringLiteral("/api/chat"))[0].body).object();
    EXPECT_EQ(load.value(QLatin1String("model")).toString(), QStringLiteral("qwen2.5:7b"));
    EXPECT_TRUE(load.value(QLatin1String("messages")).toArray().isEmpty());
    EXPECT_EQ(load.value(QLatin1String("options")).toObject().value(QLatin1String("num_ctx")).toInt(), 8192);

    EXPECT_EQ(*format(formatter, said), good);
    EXPECT_EQ(formatter.didReusePrewarmedSession(), true);
}

TEST_F(LocalServerLanguageModelTest, ChangedSettingsAreStoredAndAskedAgain)
{
    serveOllama();
    LocalServerLanguageModel model(defaults, clock);
    learn(model);
    ASSERT_EQ(model.serverState().model, QStringLiteral("qwen2.5:7b"));

    bool changed = false;
    auto subscription = model.onStateChanged([&changed] { changed = true; });
    model.setSettings({.address = model.settings().address, .model = QStringLiteral("llama3.2:3b"), .kind = ServerKind::Ollama});
    ASSERT_TRUE(testing::waitFor([&] { return changed; }));
    EXPECT_EQ(model.unavailability(), Unavailability::ModelMissing);
    EXPECT_EQ(defaults.stringValue(LocalServerLanguageModel::kModelKey), QStringLiteral("llama3.2:3b"));
    EXPECT_EQ(defaults.stringValue(LocalServerLanguageModel::kKindKey), QStringLiteral("ollama"));

    // The default address is not written down, so that it can change with the program.
    model.setSettings({.address = QStringLiteral(" http://127.0.0.1:11434 "), .model = {}, .kind = {}});
    EXPECT_FALSE(defaults.value(LocalServerLanguageModel::kAddressKey).has_value());
    EXPECT_FALSE(defaults.value(LocalServerLanguageModel::kModelKey).has_value());
    EXPECT_EQ(LocalServerLanguageModel(defaults, clock).settings().address, LocalServerLanguageModel::kDefaultAddress);
}

TEST_F(LocalServerLanguageModelTest, TheAnswerIsKeptForAShortTime)
{
    serveOllama();
    LocalServerLanguageModel model(defaults, clock);
    learn(model);
    server.clearRequests();
    EXPECT_EQ(model.unavailability(), std::nullopt);
    clock.advance(LocalServerLanguageModel::kAvailableFor - 1ms);
    EXPECT_EQ(model.unavailability(), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0);
    clock.advance(1ms);
    (void)model.unavailability(); // stale: asked again in the background
    ASSERT_TRUE(testing::waitFor([&] { return server.requestCount() == 1; }));
}

} // namespace
} // namespace veskaro
