// SPDX-License-Identifier: MIT
// Our own share of a formatting round trip: building the request (system
// prompt with the prompt-file read, body, JSON) and reading the reply through
// the guards. Goal: no more than 2 ms together.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "core/formatting/claude_formatter.h"
#include "core/formatting/format_mode.h"
#include "core/formatting/homonym_anchors.h"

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
        const QJsonObject body = ClaudeFormatter::requestBody(text, kModel, mode, words, kScreen, true, anchors);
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
