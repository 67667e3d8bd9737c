// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/kit/clock.h"
#include "core/recognition/on_device_speech_engine.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_on_device_speech.h"
#include "support/pending_task.h"

namespace veskaro {
namespace {

using testing::settle;
using testing::settleVoid;

const SpeechError kDownloadFailed{QStringLiteral("ダウンロードできませんでした"), QStringLiteral("download failed")};

class OnDeviceSpeechEngineTest : public ::testing::Test {
protected:
    OnDeviceSpeechEngineTest()
    {
        speech.speechLocales = {{QStringLiteral("ja-JP"), QStringLiteral("ja_JP")},
                                {QStringLiteral("ja_JP"), QStringLiteral("ja_JP")}};
        speech.dictationLocales = {{QStringLiteral("ja_JP"), QStringLiteral("ja_JP")}};
    }
    void installBoth()
    {
        speech.installed = {{SpeechModuleKind::Speech, QStringLiteral("ja_JP")},
                            {SpeechModuleKind::Dictation, QStringLiteral("ja_JP")}};
    }
    Expected<void, OnDeviceSpeechEngineError> prepare(bool withProgress = true)
    {
        OnDeviceSpeechEngine::ProgressHandler handler;
        if (withProgress)
            handler = [this](const QString& text) {
                progress << text;
                speech.calls << QStringLiteral("progress");
            };
        return *settle(engine.prepare(handler));
    }
    QStringList callsStartingWith(const QString& prefix) const
    {
        QStringList out;
        for (const QString& c : speech.calls)
            if (c.startsWith(prefix))
                out << c;
        return out;
    }

    FakeOnDeviceSpeech speech;
    FakeAudioConverterFactory converters;
    OnDeviceSpeechEngine engine{QStringLiteral("ja-JP"), speech, converters};
    QStringList progress;
};

TEST_F(OnDeviceSpeechEngineTest, InstalledModelsMakeItReadyWithoutProgressOrDownload)
{
    installBoth();
    ASSERT_TRUE(prepare());
    EXPECT_TRUE(engine.isReady());
    EXPECT_EQ(engine.locale(), QStringLiteral("ja_JP")) << "the supported equivalent replaces the given locale";
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_TRUE(callsStartingWith(QStringLiteral("reserve")).isEmpty());
    EXPECT_TRUE(callsStartingWith(QStringLiteral("download")).isEmpty());

    // Preparing again finds everything installed and reports nothing.
    ASSERT_TRUE(prepare());
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(OnDeviceSpeechEngineTest, MissingModelsAreDownloadedEachAfterItsOwnProgressText)
{
    ASSERT_TRUE(prepare());
    EXPECT_TRUE(engine.isReady());
    EXPECT_EQ(progress, (QStringList{QStringLiteral("音声モデルをダウンロード中…"),
                                     QStringLiteral("音声モデルをダウンロード中…")}));
    const QStringList order = speech.calls.filter(QRegularExpression(QStringLiteral("^(progress|download|reserve)")));
    EXPECT_EQ(order, (QStringList{QStringLiteral("progress"), QStringLiteral("reserve ja_JP"),
                                  QStringLiteral("download speech ja_JP"), QStringLiteral("progress"),
                                  QStringLiteral("download dictation ja_JP")}));
}

TEST_F(OnDeviceSpeechEngineTest, UnsupportedLocaleFailsAndLeavesTheEngineNotReady)
{
    speech.speechLocales.clear();
    const auto result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), OnDeviceSpeechEngineError::Kind::LocaleNotSupported);
    EXPECT_EQ(result.error().description(), QStringLiteral("この言語はサポートされていません: ja-JP"));
    EXPECT_FALSE(engine.isReady());
    EXPECT_EQ(speech.calls, QStringList{QStringLiteral("supportedLocale speech ja-JP")});
}

TEST_F(OnDeviceSpeechEngineTest, SpeechModelFailuresReachTheCallerAndDictationFailuresDoNot)
{
    struct Row {
        const char* name;
        void (*setUp)(FakeOnDeviceSpeech&);
        bool ready;
    };
    const Row rows[] = {
        {.name = "speech request fails",
         .setUp = [](FakeOnDeviceSpeech& s) { s.requestErrors[SpeechModuleKind::Speech] = kDownloadFailed; },
         .ready = false},
        {.name = "speech download fails",
         .setUp = [](FakeOnDeviceSpeech& s) { s.downloadErrors[SpeechModuleKind::Speech] = kDownloadFailed; },
         .ready = false},
        {.name = "reservation refused", .setUp = [](FakeOnDeviceSpeech& s) { s.reserveFails = true; }, .ready = true},
        {.name = "nothing to install for speech",
         .setUp = [](FakeOnDeviceSpeech& s) { s.noRequest.insert(SpeechModuleKind::Speech); }, .ready = true},
        {.name = "dictation request fails",
         .setUp = [](FakeOnDeviceSpeech& s) { s.requestErrors[SpeechModuleKind::Dictation] = kDownloadFailed; },
         .ready = true},
        {.name = "dictation download fails",
         .setUp = [](FakeOnDeviceSpeech& s) { s.downloadErrors[SpeechModuleKind::Dictation] = kDownloadFailed; },
         .ready = true},
        {.name = "dictation unsupported", .setUp = [](FakeOnDeviceSpeech& s) { s.dictationLocales.clear(); },
         .ready = true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeOnDeviceSpeech s;
        s.speechLocales = speech.speechLocales;
        s.dictationLocales = speech.dictationLocales;
        row.setUp(s);
        OnDeviceSpeechEngine e(QStringLiteral("ja-JP"), s, converters);
        const auto result = *settle(e.prepare());
        EXPECT_EQ(bool(result), row.ready);
        EXPECT_EQ(e.isReady(), row.ready);
        if (!row.ready) {
            EXPECT_EQ(result.error(), OnDeviceSpeechEngineError::platform(kDownloadFailed));
        }
    }
}

TEST_F(OnDeviceSpeechEngineTest, PreviewNeedsAnInstalledDictationModelAndIsAskedEveryTime)
{
    speech.installed = {{SpeechModuleKind::Speech, QStringLiteral("ja_JP")}};
    speech.noRequest.insert(SpeechModuleKind::Dictation);
    ASSERT_TRUE(prepare());
    EXPECT_FALSE(*settle(engine.previewTranscriberIfAvailable()));

    speech.installed.insert({SpeechModuleKind::Dictation, QStringLiteral("ja_JP")});
    const auto preview = *settle(engine.previewTranscriberIfAvailable());
    ASSERT_TRUE(preview);
    EXPECT_EQ(*preview, (SpeechModule{SpeechModuleKind::Dictation, QStringLiteral("ja_JP")}));

    speech.dictationLocales.clear();
    EXPECT_FALSE(*settle(engine.previewTranscriberIfAvailable()));
}

TEST_F(OnDeviceSpeechEngineTest, WarmUpLoadsTheModelsThenDropsItsAnalyzer)
{
    EXPECT_TRUE(settleVoid(engine.warmUp()));
    EXPECT_TRUE(speech.analyzers.empty()) << "an engine that is not ready builds nothing";

    installBoth();
    ASSERT_TRUE(prepare());
    speech.analyzerScript.prepareError = kDownloadFailed; // ignored
    EXPECT_TRUE(settleVoid(engine.warmUp()));
    ASSERT_EQ(speech.analyzers.size(), 1u);
    const auto& analyzer = *speech.analyzers[0];
    EXPECT_EQ(analyzer.modules, (QList<SpeechModule>{{SpeechModuleKind::Speech, QStringLiteral("ja_JP")},
                                                    {SpeechModuleKind::Dictation, QStringLiteral("ja_JP")}}));
    EXPECT_EQ(analyzer.options, OnDeviceSpeechEngine::analyzerOptions());
    EXPECT_EQ(analyzer.options.retention, AnalyzerOptions::ModelRetention::ProcessLifetime);
    EXPECT_EQ(analyzer.preparedFormat, AudioFormat::int16Mono(16000));
    EXPECT_EQ(analyzer.calls, (QStringList{QStringLiteral("bestAvailableAudioFormat"),
                                           QStringLiteral("prepareToAnalyze"), QStringLiteral("cancelAndFinishNow")}));
}

// --- whole files ---

TEST_F(OnDeviceSpeechEngineTest, FileTextIsItsFinalResultsJoinedAndHintsChangeNothing)
{
    installBoth();
    speech.files[QStringLiteral("/rec/a.wav")] = {
        .results = {{QStringLiteral("会議を"), false}, {QStringLiteral("始めます。"), true},
                    {QStringLiteral("議題は"), true}, {QStringLiteral("二つ"), false}},
        .lastSampleSeconds = 12.5};
    speech.files[QStringLiteral("/rec/silent.wav")] = {.results = {}, .lastSampleSeconds = std::nullopt};

    const auto plain = *settle(engine.transcribeFile(QStringLiteral("/rec/a.wav"), {}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, QStringLiteral("始めます。議題は"));
    EXPECT_FALSE(progress.size()) << "file transcription prepares without a progress text";
    EXPECT_TRUE(speech.calls.contains(QStringLiteral("supportedLocale speech ja-JP")))
        << "a file transcription prepares an engine that is not ready";
    EXPECT_TRUE(speech.analyzers.back()->calls.contains(QStringLiteral("finalizeAndFinish 12.5")));

    const auto hinted = *settle(engine.transcribeFile(QStringLiteral("/rec/a.wav"), {QStringLiteral("議題")}));
    EXPECT_EQ(*hinted, *plain);
    EXPECT_EQ(speech.analyzers.back()->modules,
              (QList<SpeechModule>{{SpeechModuleKind::Speech, QStringLiteral("ja_JP")}}));
    EXPECT_FALSE(speech.analyzers.back()->contextualStrings);

    const auto silent = *settle(engine.transcribeFile(QStringLiteral("/rec/silent.wav"), {}));
    ASSERT_TRUE(silent);
    EXPECT_TRUE(silent->isEmpty());
    EXPECT_TRUE(speech.analyzers.back()->calls.contains(QStringLiteral("finalizeAndFinishThroughEndOfInput")));
}

TEST_F(OnDeviceSpeechEngineTest, FileFailuresArePassedOn)
{
    installBoth();
    speech.files[QStringLiteral("/rec/a.wav")] = {};

    const auto missing = *settle(engine.transcribeFile(QStringLiteral("/rec/missing.wav"), {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), OnDeviceSpeechEngineError::Kind::Platform);
    EXPECT_TRUE(speech.analyzers.empty()) << "no analyzer is built for a file that does not open";

    speech.analyzerScript.analyzeError = kDownloadFailed;
    EXPECT_EQ(settle(engine.transcribeFile(QStringLiteral("/rec/a.wav"), {}))->error(),
              OnDeviceSpeechEngineError::platform(kDownloadFailed));

    speech.analyzerScript = {};
    speech.analyzerScript.resultsError = kDownloadFailed;
    EXPECT_EQ(settle(engine.transcribeFile(QStringLiteral("/rec/a.wav"), {}))->error(),
              OnDeviceSpeechEngineError::platform(kDownloadFailed));

    FakeOnDeviceSpeech unsupported;
    OnDeviceSpeechEngine other(QStringLiteral("xx-XX"), unsupported, converters);
    EXPECT_EQ(settle(other.transcribeFile(QStringLiteral("/rec/a.wav"), {}))->error().description(),
              QStringLiteral("この言語はサポートされていません: xx-XX"));
}

TEST_F(OnDeviceSpeechEngineTest, CancellingALongFileStopsTheAnalyzerAtOnce)
{
    installBoth();
    speech.files[QStringLiteral("/rec/long.wav")] = {};
    speech.analyzerScript.hangUntilCancelled = true;
    VirtualClock clock;
    CancellationSource limit;
    auto timer = clock.schedule(std::chrono::seconds(120), [&] { limit.cancel(); });

    testing::Pending pending(engine.transcribeFile(QStringLiteral("/rec/long.wav"), {}, limit.token()));
    pending.settle(20);
    EXPECT_FALSE(pending.done());
    ASSERT_EQ(speech.analyzers.size(), 1u);
    EXPECT_FALSE(speech.analyzers[0]->cancelled);

    clock.advance(std::chrono::seconds(120));
    EXPECT_TRUE(speech.analyzers[0]->cancelled);
    const auto result = pending.settle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error().kind(), OnDeviceSpeechEngineError::Kind::Cancelled);
}

} // namespace
} // namespace veskaro
