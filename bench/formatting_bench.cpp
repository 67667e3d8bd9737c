// SPDX-License-Identifier: MIT
// Our own share of a formatting round trip: building the request (system
// prompt with the prompt-file read, body, JSON) and reading the reply through
// the guards. Goal: no more than 2 ms together.
// The on-device path over a model server on this computer: building the
// request and reading the reply for a 2,000-character dictation (goal: 1 ms
// together), and a whole formatting call against the local stand-in server,
// which answers at once (goal: 5 ms of our own).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "core/formatting/claude_formatter.h"
#include "core/formatting/claude_formatting_guards.h"
#include "core/formatting/claude_formatting_request.h"
#include "core/formatting/format_mode.h"
#include "core/formatting/homonym_anchors.h"
#include "core/formatting/local_model_wire.h"
#include "core/formatting/on_device_formatter.h"
#include "core/kit/clock.h"
#include "platform/linux/local_server/local_server_language_model.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/http_test_server.h"

#include <QElapsedTimer>

namespace {

using namespace veskaro;

const QString kModel = QStringLiteral("claude-haiku-5-5");

// A dictation of about 200 characters, as a long message is.
QString dictation()
{
    return QStringLiteral("えーと来週の打ち合わせなんですけど、あの、水曜日の十時からに変更になりました。"
                          "場所は本社の三階の会議室で、資料は前日までに共有フォルダに入れておいてください。"
                          "それから見積もりの件は佐藤さんが確認してくれるそうなので、返事が来たら連絡します。"
                          "よろしくお願いします。");
}

QString formatted()
{
    return QStringLiteral("来週の打ち合わせですが、水曜日の10時からに変更になりました。"
                          "場所は本社の3階の会議室で、資料は前日までに共有フォルダに入れておいてください。"
                          "それから見積もりの件は佐藤さんが確認してくれるそうなので、返事が来たら連絡します。"
                          "よろしくお願いします。");
}

QStringList contextWords()
{
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("用語") + QString::number(i);
    return words;
}

const QString kScreen = QStringLiteral("アプリ: Thunderbird\nウィンドウ: Re: 打ち合わせの件\n") +
                        QString(700, QChar(0x4F1A));

void BM_BuildRequest(benchmark::State& state)
{
    const QString text = dictation();
    const ResolvedFormatMode mode = FormatModes::resolved(FormatMode::Mail);
    const QStringList words = contextWords();
    const QStringList anchors = HomonymAnchors::extract(QStringLiteral("打ち合わせ会議室資料見積"));
    for (auto _ : state) {
        const QJsonObject body = ClaudeFormattingRequest::requestBody(text, kModel, mode, words, kScreen, true, anchors);
        benchmark::DoNotOptimize(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
}
BENCHMARK(BM_BuildRequest)->Unit(benchmark::kMicrosecond);

void BM_ParseReply(benchmark::State& state)
{
    const QString text = dictation();
    const QByteArray inner = QJsonDocument(QJsonObject{{QLatin1String("text"), formatted()}}).toJson(QJsonDocument::Compact);
    const QByteArray reply =
        QJsonDocument(QJsonObject{
                          {QLatin1String("content"),
                           QJsonArray{QJsonObject{{QLatin1String("type"), QLatin1String("text")},
                                                  {QLatin1String("text"), QString::fromUtf8(inner)}}}},
                          {QLatin1String("stop_reason"), QLatin1String("end_turn")},
                      })
            .toJson(QJsonDocument::Compact);
    const ResolvedFormatMode mode = FormatModes::resolved(FormatMode::Mail);
    for (auto _ : state) {
        auto accepted = ClaudeFormatter::acceptReply(reply, kModel, text, mode, true);
        if (!accepted || accepted->refusal)
            state.SkipWithError("the reply was not accepted");
        benchmark::DoNotOptimize(accepted);
    }
}
BENCHMARK(BM_ParseReply)->Unit(benchmark::kMicrosecond);

// A dictation of 2,000 characters: the long one the on-device path must carry.
QString longDictation()
{
    QString text;
    while (text.size() < 2000)
        text += dictation();
    return text.left(2000);
}

QString longFormatted()
{
    QString text;
    while (text.size() < 2000)
        text += formatted();
    return text.left(2000);
}

FormattingContext longContext()
{
    FormattingContext context;
    context.contextWords = contextWords();
    context.screenContext = kScreen;
    context.mode = FormatModes::resolved(FormatMode::Standard);
    context.normalizeDigits = true;
    return context;
}

QByteArray ollamaAnswer(const QString& content)
{
    return QJsonDocument(QJsonObject{{QLatin1String("model"), QLatin1String("qwen2.5:7b")},
                                     {QLatin1String("message"), QJsonObject{{QLatin1String("role"), QLatin1String("assistant")},
                                                                            {QLatin1String("content"), content}}},
                                     {QLatin1String("done"), true}})
        .toJson(QJsonDocument::Compact);
}

void BM_LocalModelBuildRequest(benchmark::State& state)
{
    const QString text = longDictation();
    const FormattingContext context = longContext();
    const OnDeviceLanguageModel::GenerationOptions options{true, OnDeviceFormatter::maximumResponseTokens(text)};
    for (auto _ : state) {
        const QString instructions = OnDeviceFormatter::instructions(context).text;
        benchmark::DoNotOptimize(LocalModelWire::chatRequest(OnDeviceLanguageModel::ServerKind::Ollama,
                                                             QStringLiteral("qwen2.5:7b"), instructions,
                                                             ClaudeFormattingRequest::userMessage(text), options));
    }
}
BENCHMARK(BM_LocalModelBuildRequest)->Unit(benchmark::kMicrosecond);

void BM_LocalModelParseReply(benchmark::State& state)
{
    const QByteArray reply = ollamaAnswer(longFormatted());
    for (auto _ : state) {
        const auto answer = LocalModelWire::chatAnswer(OnDeviceLanguageModel::ServerKind::Ollama, 200, reply);
        if (!answer)
            state.SkipWithError("the reply was not read");
        benchmark::DoNotOptimize(LocalModelWire::withoutThoughts(*answer));
    }
}
BENCHMARK(BM_LocalModelParseReply)->Unit(benchmark::kMicrosecond);

// The output guards the Claude formatter shares, on the same 2,000 characters.
void BM_LocalModelGuards(benchmark::State& state)
{
    const QString text = longDictation();
    const QString answer = longFormatted();
    const FormattingContext context = longContext();
    for (auto _ : state) {
        const auto finalized = ClaudeFormattingGuards::finalize(answer, text, context.mode, context.normalizeDigits);
        benchmark::DoNotOptimize(finalized);
        benchmark::DoNotOptimize(
            OnDeviceFormatter::retainsEnough(text, finalized ? finalized->text : QString(), true, 0));
    }
}
BENCHMARK(BM_LocalModelGuards)->Unit(benchmark::kMicrosecond);

// A whole call through the formatter and the server layer on loopback. The
// stand-in server answers at once from its script (its own time is a few
// microseconds), so the time of a call is ours: the instructions and the
// request built, sent over loopback, the reply received, read and guarded.
void BM_LocalModelCallOverhead(benchmark::State& state)
{
    testing::HttpTestServer server;
    server.script("GET", QStringLiteral("/api/tags"),
                  {testing::HttpTestServer::answer(200, R"({"models":[{"name":"qwen2.5:7b"}]})")});
    server.script("POST", QStringLiteral("/api/chat"), {testing::HttpTestServer::answer(200, ollamaAnswer(formatted()))});
    VirtualClock clock;
    FakeUserDefaults defaults;
    defaults.setString(LocalServerLanguageModel::kAddressKey, server.url(QString()));
    LocalServerLanguageModel model(defaults, clock);
    OnDeviceFormatter formatter(model);
    model.refreshAvailability();
    QElapsedTimer wait;
    wait.start();
    while (!formatter.isAvailable() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!formatter.isAvailable()) {
        state.SkipWithError("the stand-in server was not found");
        return;
    }
    const QString text = dictation();
    const FormattingContext context = longContext();
    for (auto _ : state) {
        auto outcome = std::make_shared<std::optional<bool>>();
        auto run = [](OnDeviceFormatter& f, QString t, FormattingContext c,
                      std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            auto formatting = f.format(t, c);
            const auto result = co_await std::move(formatting);
            *out = result.hasValue();
        }(formatter, text, context, outcome);
        while (!outcome->has_value())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (!**outcome) {
            state.SkipWithError("the call failed");
            break;
        }
    }
}
BENCHMARK(BM_LocalModelCallOverhead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A private data folder: the request reads the prompt file from it.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
