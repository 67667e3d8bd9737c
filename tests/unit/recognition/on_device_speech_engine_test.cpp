// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/kit/clock.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_on_device_speech.h"
#include "support/pending_task.h"

namespace veskaro {
namespace {

using testing::settle;
using testing::settleVoid;

// Drives the on-device engine against a scripted recogniser through preparation, warm-up, release
// and the transcription of whole files. prepare looks the language up, has the recogniser get its
// model ready and leaves the engine ready or returns an error; transcribeFile does this itself
// when needed. The fake writes each request into speech.calls, so the tests check which requests
// were made and in what order. Its fields are the script: a test sets them before the call they
// are meant to affect.
const SpeechError kDownloadFailed{QStringLiteral("ダウンロードできませんでした"), QStringLiteral("download failed")};

class OnDeviceSpeechEngineTest : public ::testing::Test {
protected:
    OnDeviceSpeechEngineTest()
    {
        // Both words are listed because preparing replaces the engine's locale with "ja", and a
        // later lookup may then ask for that one.
        speech.languages = {{QStringLiteral("ja-JP"), QStringLiteral("ja")}, {QStringLiteral("ja"), QStringLiteral("ja")}};
    }
    void install() { speech.installed = {QStringLiteral("ja")}; }
    Expected<void, OnDeviceSpeechEngineError> prepare(bool withProgress = true)
    {
        OnDeviceSpeechEngine::ProgressHandler handler;
        if (withProgress)
            handler = [this](const QString& text) {
                progress << text;
                // Written into the recogniser's own call list as well, so that a progress text can
                // be placed before or after an install.
                speech.calls << QStringLiteral("progress");
            };
        return *settle(engine.prepare(handler));
    }

    // The engine is given references to the two fakes, so they are declared before it and
    // destroyed after it.
    FakeOnDeviceSpeech speech;
    FakeAudioConverterFactory converters;
    OnDeviceSpeechEngine engine{QStringLiteral("ja-JP"), speech, converters};
    QStringList progress;
};

TEST_F(OnDeviceSpeechEngineTest, InstalledModelMakesItReadyWithoutProgress)
{
    install();
    ASSERT_TRUE(prepare());
    EXPECT_TRUE(engine.isReady());
    EXPECT_EQ(engine.locale(), QStringLiteral("ja")) << "the recogniser's language replaces the given locale";
    EXPECT_TRUE(progress.isEmpty());
    // The whole list is compared, so an install of a model that is already there would show up as
    // an extra call.
    EXPECT_EQ(speech.calls, (QStringList{QStringLiteral("supportedLanguage ja-JP"), QStringLiteral("prepare ja")}));
}

TEST_F(OnDeviceSpeechEngineTest, ProgressOfTheRecogniserReachesTheCallerBeforeTheInstall)
{
    // install() is not called first, so the model is missing and has to be fetched.
    ASSERT_TRUE(prepare());
    EXPECT_TRUE(engine.isReady());
    EXPECT_EQ(progress, QStringList{OnDeviceSpeechEngine::downloadingText()});
    // One progress text was seen above, so a sum of two leaves exactly one install.
    EXPECT_EQ(speech.calls.filter(QStringLiteral("progress")).size() + speech.calls.filter(QStringLiteral("install")).size(), 2);
    // indexOf gives -1 for a missing entry, so the comparison also fails if no install was
    // recorded.
    EXPECT_LT(speech.calls.indexOf(QStringLiteral("progress")), speech.calls.indexOf(QStringLiteral("install ja")));
}

TEST_F(OnDeviceSpeechEngineTest, PreparationFailures)
{
    // An unknown language: the recogniser is not asked to prepare.
    speech.languages.clear();
    auto result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), OnDeviceSpeechEngineError::Kind::LocaleNotSupported);
    EXPECT_EQ(result.error().description(), QStringLiteral("この言語はサポートされていません: ja-JP"));
    EXPECT_FALSE(engine.isReady());
    EXPECT_EQ(speech.calls, QStringList{QStringLiteral("supportedLanguage ja-JP")});

    // The recogniser's own failure, unchanged; a missing model says so.
    speech.languages = {{QStringLiteral("ja-JP"), QStringLiteral("ja")}, {QStringLiteral("ja"), QStringLiteral("ja")}};
    const SpeechError noModel{QStringLiteral("音声モデルがありません"), QStringLiteral("no model"),
                              SpeechError::Cause::ModelMissing};
    // kDownloadFailed names no cause and noModel does, so isModelMissing is checked for both
    // answers.
    for (const SpeechError& error : {kDownloadFailed, noModel}) {
        SCOPED_TRACE(error.logSafe.toStdString());
        // The same engine is prepared again after each failure: a failed attempt must not leave it
        // ready, nor stop the next from reaching the recogniser.
        speech.installError = error;
        result = prepare();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), OnDeviceSpeechEngineError::platform(error));
        EXPECT_EQ(result.error().description(), error.message);
        EXPECT_EQ(result.error().isModelMissing(), error.cause == SpeechError::Cause::ModelMissing);
        EXPECT_FALSE(engine.isReady());
    }
}

TEST_F(OnDeviceSpeechEngineTest, LiveTextIsAskedOfTheRecogniserEveryTime)
{
    install();
    ASSERT_TRUE(prepare());
    // The setting changes after prepare, and the answer has to follow it. A value remembered from
    // the preparation would fail one of the two checks.
    speech.volatileResults = false;
    EXPECT_FALSE(*settle(engine.hasLiveText()));
    speech.volatileResults = true;
    EXPECT_TRUE(*settle(engine.hasLiveText()));
}

TEST_F(OnDeviceSpeechEngineTest, WarmUpLoadsTheModelOnlyOnceReadyAndIgnoresItsFailure)
{
    // The call still finishes normally; being unready is not an error here.
    EXPECT_TRUE(settleVoid(engine.warmUp()));
    EXPECT_FALSE(speech.calls.contains(QStringLiteral("warmUp ja"))) << "an engine that is not ready loads nothing";

    install();
    ASSERT_TRUE(prepare());
    // The load is made to fail, yet the call finishes as before. It was attempted, as the call
    // list shows, and the caller is told nothing.
    speech.warmUpError = kDownloadFailed;
    EXPECT_TRUE(settleVoid(engine.warmUp()));
    EXPECT_TRUE(speech.calls.contains(QStringLiteral("warmUp ja")));

    engine.release();
    EXPECT_EQ(speech.releases, 1);
    EXPECT_TRUE(engine.isReady()) << "a released model is loaded again on its next use";
}

// --- whole files ---

TEST_F(OnDeviceSpeechEngineTest, FileTextComesFromThePreparedRecogniserAndHintsChangeNothing)
{
    install();
    speech.files[QStringLiteral("/rec/a.wav")] = {.text = QStringLiteral("始めます。議題は"), .error = std::nullopt};
    // An entry with neither text nor error stands for a recording in which nothing was heard. That
    // is a success with an empty text, not a failure.
    speech.files[QStringLiteral("/rec/silent.wav")] = {};

    const auto plain = *settle(engine.transcribeFile(QStringLiteral("/rec/a.wav"), {}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, QStringLiteral("始めます。議題は"));
    EXPECT_TRUE(progress.isEmpty()) << "file transcription prepares without a progress text";
    EXPECT_EQ(speech.calls.mid(0, 3), (QStringList{QStringLiteral("supportedLanguage ja-JP"),
                                                   QStringLiteral("prepare ja"), QStringLiteral("recognizeFile ja")}))
        << "a file transcription prepares an engine that is not ready";

    const auto hinted = *settle(engine.transcribeFile(QStringLiteral("/rec/a.wav"), {QStringLiteral("議題")}));
    ASSERT_TRUE(hinted) << hinted.error().logSafeDescription().toStdString();
    EXPECT_EQ(*hinted, *plain);
    EXPECT_EQ(speech.calls.filter(QStringLiteral("prepare")).size(), 1) << "a ready engine is not prepared again";

    const auto silent = *settle(engine.transcribeFile(QStringLiteral("/rec/silent.wav"), {}));
    ASSERT_TRUE(silent);
    EXPECT_TRUE(silent->isEmpty());
}

TEST_F(OnDeviceSpeechEngineTest, FileFailuresArePassedOn)
{
    install();
    // No entry exists for this path, so the fake itself reports the failure, and it arrives as a
    // platform error.
    const auto missing = *settle(engine.transcribeFile(QStringLiteral("/rec/missing.wav"), {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), OnDeviceSpeechEngineError::Kind::Platform);

    speech.files[QStringLiteral("/rec/a.wav")] = {.text = {}, .error = kDownloadFailed};
    EXPECT_EQ(settle(engine.transcribeFile(QStringLiteral("/rec/a.wav"), {}))->error(),
              OnDeviceSpeechEngineError::platform(kDownloadFailed));

    // This fake knows no languages, so the preparation inside transcribeFile fails and the file
    // must not reach the recogniser.
    FakeOnDeviceSpeech unsupported;
    OnDeviceSpeechEngine other(QStringLiteral("xx-XX"), unsupported, converters);
    EXPECT_EQ(settle(other.transcribeFile(QStringLiteral("/rec/a.wav"), {}))->error().description(),
              QStringLiteral("この言語はサポートされていません: xx-XX"));
    EXPECT_FALSE(unsupported.calls.contains(QStringLiteral("recognizeFile xx-XX")));
}

TEST_F(OnDeviceSpeechEngineTest, CancellingALongFileEndsTheCallAtOnce)
{
    install();
    speech.fileHangsUntilCancelled = true;
    // Virtual time moves only through advance, so the two-minute limit takes no real waiting.
    VirtualClock clock;
    CancellationSource limit;
    auto timer = clock.schedule(std::chrono::seconds(120), [&] { limit.cancel(); });

    testing::Pending pending(engine.transcribeFile(QStringLiteral("/rec/long.wav"), {}, limit.token()));
    // Lets the task run up to the point where it hangs; it must still be waiting there.
    pending.settle(20);
    EXPECT_FALSE(pending.done());
    // One second before the limit nothing may have happened yet; the second advance reaches
    // exactly 120.
    clock.advance(std::chrono::seconds(119));
    pending.settle(20);
    EXPECT_FALSE(pending.done());
    clock.advance(std::chrono::seconds(1));
    const auto result = pending.settle();
    ASSERT_TRUE(result);
    // The end by the limit has a kind of its own, so a caller can tell it from a failure of the
    // recogniser.
    EXPECT_EQ(result->error().kind(), OnDeviceSpeechEngineError::Kind::Cancelled);
}

} // namespace
} // namespace veskaro
