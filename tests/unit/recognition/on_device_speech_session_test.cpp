// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/kit/clock.h"
#include "core/recognition/on_device/analyzer_input_stream.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_on_device_speech.h"
#include "support/pending_task.h"

namespace veskaro {
namespace {

using testing::settle;
using testing::settleVoid;
using Session = OnDeviceSpeechEngine::Session;

// Runs live dictation sessions from the first microphone buffer to the final text, against a
// scripted recogniser. A prepared engine makes a session; feed converts each buffer to the
// recogniser's format, results come back through deliver or at the finish, and finish returns the
// finalized text. Interim results go only to the preview handler. The tests also cover what ends a
// session early: cancel, a time limit and errors at each stage. The last test takes the bounded
// queue of audio buffers by itself.
const SpeechError kFailed{QStringLiteral("失敗しました"), QStringLiteral("failed")};

// What the live-preview handler saw, in order.
struct PartialLog {
    // Guards texts while a handler appends to it, whichever thread the call comes from.
    std::mutex mutex;
    QStringList texts;
    // The handler holds a pointer to this log, so the log must outlive every call of it.
    PartialTextHandler handler()
    {
        return [this](const QString& t) {
            std::lock_guard lock(mutex);
            texts << t;
        };
    }
};

PcmBuffer micBuffer(const AudioFormat& format, qint64 frames)
{
    // make sets the capacity, and the filled length is set separately. The result is used
    // unchecked, so callers must pass a format and a size that make accepts.
    auto b = PcmBuffer::make(format, frames);
    b->setFrameLength(frames);
    return *b;
}

// A failure is folded into the returned text, so a single comparison in a test also shows the
// reason.
QString finishText(const std::shared_ptr<Session>& session)
{
    const auto result = *settle(session->finish());
    return result ? *result : QStringLiteral("<failed: ") + result.error().logSafeDescription() + QStringLiteral(">");
}

class OnDeviceSpeechSessionTest : public ::testing::Test {
protected:
    OnDeviceSpeechSessionTest()
    {
        speech.languages = {{QStringLiteral("ja-JP"), QStringLiteral("ja")}};
        speech.installed = {QStringLiteral("ja")};
        // Sessions need a prepared engine. A fatal assertion cannot be used in a constructor,
        // hence EXPECT.
        EXPECT_TRUE(*settle(engine.prepare()));
    }

    std::shared_ptr<Session> makeSession(QStringList hints = {}, bool withHandler = true)
    {
        // Without a handler an empty one is passed, which is how a caller says that it wants no
        // preview.
        auto made = *settle(engine.makeSession(hints, withHandler ? partials.handler() : PartialTextHandler()));
        EXPECT_TRUE(made);
        // Null after a failure that has already been reported; a test that goes on to use the
        // session should check it first.
        return made ? *made : nullptr;
    }
    // The recognition started last, so it needs at least one session made before it. After a
    // second makeSession it refers to the newer one.
    FakeLiveRecognition& recognition() { return *speech.recognitions.back(); }

    FakeOnDeviceSpeech speech;
    FakeAudioConverterFactory converters;
    OnDeviceSpeechEngine engine{QStringLiteral("ja-JP"), speech, converters};
    PartialLog partials;
};

TEST_F(OnDeviceSpeechSessionTest, ShowsTheWholeTextSoFarAndYieldsOnlyFinalResults)
{
    auto session = makeSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(recognition().request,
              (LiveSpeechRequest{.language = QStringLiteral("ja"), .hints = {}, .volatileResults = true}));
    // An interim result replaces the one before it, and the final one replaces both. The next
    // interim text is shown behind the finalized sentence, so the handler gets the whole text each
    // time and not just the new piece.
    recognition().deliver(QStringLiteral("今日は"), false);
    recognition().deliver(QStringLiteral("今日は天気"), false);
    recognition().deliver(QStringLiteral("今日は天気が良い。"), true);
    recognition().deliver(QStringLiteral("明日"), false);
    EXPECT_EQ(partials.texts, (QStringList{QStringLiteral("今日は"), QStringLiteral("今日は天気"),
                                           QStringLiteral("今日は天気が良い。"),
                                           QStringLiteral("今日は天気が良い。明日")}));
    const auto text = *settle(session->finish());
    ASSERT_TRUE(text);
    // "明日" was shown but not finalized, so it is missing from the returned text.
    EXPECT_EQ(*text, QStringLiteral("今日は天気が良い。"));
}

TEST_F(OnDeviceSpeechSessionTest, FinalResultsAreJoinedWithNothingBetween)
{
    speech.liveScript.resultsAtFinish = {{QStringLiteral("こんにちは"), true}, {QStringLiteral("世界"), true}};
    auto session = makeSession();
    EXPECT_EQ(finishText(session), QStringLiteral("こんにちは世界"));
}

TEST_F(OnDeviceSpeechSessionTest, WithoutLiveTextOrAHandlerTheHandlerIsNeverCalled)
{
    // Used for both sessions below. The interim "本" must not reach the handler in either, and the
    // final text must be complete all the same.
    speech.liveScript.resultsAtFinish = {{QStringLiteral("本"), false}, {QStringLiteral("本文"), true}};

    // A handler is given here, but the recogniser offers no live text, so interim results are not
    // even requested.
    speech.volatileResults = false;
    auto noPreview = makeSession();
    EXPECT_FALSE(recognition().request.volatileResults);
    EXPECT_EQ(finishText(noPreview), QStringLiteral("本文"));

    speech.volatileResults = true;
    // Marks the end of the calls so far; mid from this point gives just those made for the second
    // session.
    const int lookupsBefore = int(speech.calls.size());
    auto noHandler = makeSession({}, /*withHandler=*/false);
    EXPECT_FALSE(recognition().request.volatileResults);
    EXPECT_EQ(speech.calls.mid(lookupsBefore), (QStringList{QStringLiteral("audioFormat ja"), QStringLiteral("startLive ja")}))
        << "no live-text check without a handler";
    // An interim result may arrive although none was requested. The empty handler must not be
    // called for it.
    recognition().deliver(QStringLiteral("本"), false);
    EXPECT_EQ(finishText(noHandler), QStringLiteral("本文"));
    EXPECT_TRUE(partials.texts.isEmpty());
}

TEST_F(OnDeviceSpeechSessionTest, HintsGoToTheRecogniserWithOrWithoutLiveText)
{
    const QStringList hints{QStringLiteral("議事録"), QStringLiteral("ぎじろく")};
    // The session is dropped at once. Its recognition stays in the fake's list, so the request can
    // still be read.
    makeSession(hints);
    EXPECT_EQ(recognition().request.hints, hints);
    makeSession(hints, /*withHandler=*/false);
    EXPECT_EQ(recognition().request.hints, hints);
    speech.volatileResults = false;
    makeSession(hints);
    EXPECT_EQ(recognition().request.hints, hints);
}

TEST_F(OnDeviceSpeechSessionTest, MicrophoneBuffersAreConvertedToTheRecognitionFormat)
{
    auto session = makeSession();
    const AudioFormat mic48k{SampleFormat::Float32, 48000, 1, false};
    // 4800 frames at 48000 Hz are a tenth of a second, which is 1600 frames at 16000 Hz.
    session->feed(micBuffer(mic48k, 4800));
    session->feed(micBuffer(mic48k, 4800));
    auto taken = recognition().takenInputs();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].format(), AudioFormat::int16Mono(16000));
    // The output buffer has room for 64 frames more than the 1600 that this input comes to; the
    // length tells how many are filled.
    EXPECT_EQ(taken[0].frameCapacity(), 1664);
    EXPECT_EQ(taken[0].frameLength(), 1600);
    EXPECT_EQ(converters.made, 1) << "one converter serves every buffer of one format";

    session->feed(micBuffer(AudioFormat::int16Mono(16000), 800)); // already right: passed unchanged
    EXPECT_EQ(converters.made, 1);
    // Again a tenth of a second, now in stereo at another rate. The converter made for the old
    // format cannot serve it, so a second one is made and the result is 1600 mono frames as
    // before.
    session->feed(micBuffer({SampleFormat::Float32, 44100, 2, false}, 4410)); // the microphone changed
    EXPECT_EQ(converters.made, 2);
    // The list holds all inputs since the start, so the two new buffers are at indexes 2 and 3.
    taken = recognition().takenInputs();
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[2].frameLength(), 800);
    EXPECT_EQ(taken[3].frameLength(), 1600);

    // The next buffer has a third format and needs a new converter, which is refused. feed returns
    // nothing, so the loss of the buffer is the only effect and the session goes on.
    converters.script.refuseMake = true;
    session->feed(micBuffer({SampleFormat::Float32, 22050, 1, false}, 2205));
    EXPECT_EQ(recognition().takenInputs().size(), 4u) << "a buffer that cannot be converted is dropped";
}

TEST_F(OnDeviceSpeechSessionTest, FinishEndsTheInputWithNothingAddedAndLaterAudioIsDiscarded)
{
    auto session = makeSession();
    session->feed(micBuffer(AudioFormat::int16Mono(16000), 1600));
    ASSERT_TRUE(*settle(session->finish()));
    auto taken = recognition().takenInputs();
    ASSERT_EQ(taken.size(), 1u) << "the recogniser reads the recording as it was, without added silence";
    EXPECT_EQ(taken[0].frameLength(), 1600);

    // Feeding after the finish is allowed and has no effect, so the microphone need not be stopped
    // first.
    session->feed(micBuffer(AudioFormat::int16Mono(16000), 1600));
    EXPECT_EQ(recognition().takenInputs().size(), 1u);
}

TEST_F(OnDeviceSpeechSessionTest, NothingSaidGivesAnEmptyText)
{
    auto session = makeSession();
    const auto text = *settle(session->finish());
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isEmpty());
}

TEST_F(OnDeviceSpeechSessionTest, TimeLimitOnFinishCancelsTheRecognitionAtOnce)
{
    // The recognition does not end by itself, so only the limit can end the finish.
    speech.liveScript.hangUntilCancelled = true;
    auto session = makeSession();
    VirtualClock clock;
    CancellationSource limit;
    auto timer = clock.schedule(std::chrono::seconds(10), [&] { limit.cancel(); });

    testing::Pending pending(session->finish(limit.token()));
    pending.settle(20);
    EXPECT_FALSE(pending.done());
    clock.advance(std::chrono::milliseconds(9999));
    // Checked directly after moving the clock, without running the task in between. The cancel
    // must reach the recogniser inside the timer's own call, here at 10000 ms and not at 9999.
    EXPECT_FALSE(recognition().cancelled);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(recognition().cancelled);
    const auto result = pending.settle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error().kind(), OnDeviceSpeechEngineError::Kind::Cancelled);

    // The controller's cancel after the time limit is harmless.
    EXPECT_TRUE(settleVoid(session->cancel()));
}

TEST_F(OnDeviceSpeechSessionTest, CancelEndsInputRecognitionAndCollection)
{
    auto session = makeSession();
    // The session is cancelled without a finish before it. Afterwards neither direction works:
    // audio fed in is not passed on, and a late result does not reach the handler.
    EXPECT_TRUE(settleVoid(session->cancel()));
    EXPECT_TRUE(recognition().cancelled);
    session->feed(micBuffer(AudioFormat::int16Mono(16000), 1600));
    EXPECT_TRUE(recognition().takenInputs().empty());
    recognition().deliver(QStringLiteral("遅れた結果"), false);
    EXPECT_TRUE(partials.texts.isEmpty());
}

TEST_F(OnDeviceSpeechSessionTest, SessionFailures)
{
    struct Row {
        const char* name;
        void (*setUp)(FakeOnDeviceSpeech&);
        OnDeviceSpeechEngineError expected;
    };
    // Both rows fail while the session is being made: one before the recognition starts, since no
    // format is offered, and the other at the start itself.
    const Row rows[] = {
        {.name = "no audio format", .setUp = [](auto& s) { s.format.reset(); },
         .expected = OnDeviceSpeechEngineError::noAudioFormat()},
        {.name = "start refused", .setUp = [](auto& s) { s.startError = kFailed; },
         .expected = OnDeviceSpeechEngineError::platform(kFailed)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own fake and engine, so a broken script does not touch those of the
        // fixture.
        FakeOnDeviceSpeech fresh;
        fresh.languages = speech.languages;
        fresh.installed = speech.installed;
        row.setUp(fresh);
        OnDeviceSpeechEngine engine(QStringLiteral("ja-JP"), fresh, converters);
        // Preparation succeeds in both rows, so the error below comes from makeSession.
        ASSERT_TRUE(*settle(engine.prepare()));
        const auto made =
            *settle(engine.makeSession({QStringLiteral("語")}, partials.handler()));
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), row.expected);
        EXPECT_EQ(made.error().description(), row.expected.description());
    }
    EXPECT_EQ(OnDeviceSpeechEngineError::noAudioFormat().description(), QStringLiteral("音声フォーマットを取得できませんでした"));

    // Resetting the script before each case keeps the previous error from carrying over.
    speech.liveScript = {};
    speech.liveScript.finishError = kFailed;
    // The session is a temporary that lives until the end of this statement, which is long enough
    // for finish to be settled. An error at the finish and one among the results reach the caller
    // in the same form.
    EXPECT_EQ(settle(makeSession()->finish())->error(), OnDeviceSpeechEngineError::platform(kFailed));
    speech.liveScript = {};
    speech.liveScript.resultsError = kFailed;
    EXPECT_EQ(settle(makeSession()->finish())->error(), OnDeviceSpeechEngineError::platform(kFailed));

    // prepare is not called for this engine, so makeSession must refuse before it starts any
    // recognition.
    FakeOnDeviceSpeech unprepared;
    OnDeviceSpeechEngine notReady(QStringLiteral("ja-JP"), unprepared, converters);
    const auto refused = *settle(notReady.makeSession({}, {}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), QStringLiteral("音声モデルの準備ができていません"));
    EXPECT_TRUE(unprepared.recognitions.empty());
}

TEST_F(OnDeviceSpeechSessionTest, MicrophoneThreadMayFeedWhileTheSessionFinishes)
{
    auto session = makeSession();
    const AudioFormat mic{SampleFormat::Float32, 48000, 1, false};
    std::atomic<bool> stop = false;
    // Feeds without a pause until told to stop, so that some calls overlap the finish on the
    // test's thread.
    std::thread microphone([&] {
        while (!stop)
            session->feed(micBuffer(mic, 480));
    });
    // Waiting for 20 inputs makes sure that the microphone thread is running and feeding before
    // the session finishes.
    while (recognition().takenInputs().size() < 20)
        std::this_thread::yield();
    const auto text = *settle(session->finish());
    // Set after the finish has returned, so the thread keeps feeding throughout it. The join comes
    // before the assertion, because leaving the test with a thread that is still joinable would
    // end the program.
    stop = true;
    microphone.join();
    ASSERT_TRUE(text);
    // Buffers racing the end may land before it, never after it.
    const auto taken = recognition().takenInputs();
    // The thread has been joined, so this count can no longer change by itself, and the single
    // feed below must leave it as it is.
    const size_t atFinish = taken.size();
    for (const auto& b : taken)
        EXPECT_EQ(b.format(), AudioFormat::int16Mono(16000));
    session->feed(micBuffer(mic, 480));
    EXPECT_EQ(recognition().takenInputs().size(), atFinish);
}

TEST(AnalyzerInputStreamTest, KeepsTheNewest256AndRefusesAfterTheEnd)
{
    AnalyzerInputStream stream;
    for (int i = 1; i <= 300; ++i) {
        // The length of each buffer equals its number, so a buffer taken out later tells which one
        // it was.
        auto b = PcmBuffer::make(AudioFormat::int16Mono(16000), i);
        b->setFrameLength(i);
        const auto result = stream.yield(*b);
        // The first 256 fill the queue. Each of the 44 after them is still accepted but pushes the
        // oldest out, so buffers 1 to 44 are lost and 45 is at the front.
        EXPECT_EQ(result, i <= 256 ? AnalyzerInputStream::YieldResult::Enqueued
                                   : AnalyzerInputStream::YieldResult::DroppedOldest);
    }
    EXPECT_EQ(stream.next()->frameLength(), 45) << "the 44 oldest were dropped";
    // Ending the stream refuses new buffers but keeps those already queued, so the reader can
    // still take them.
    stream.finish();
    EXPECT_EQ(stream.yield(*PcmBuffer::make(AudioFormat::int16Mono(16000), 1)),
              AnalyzerInputStream::YieldResult::Terminated);
    int left = 0;
    while (stream.next())
        ++left;
    // 256 were queued and one was taken above. next then returns nothing, which ends the loop.
    EXPECT_EQ(left, 255);
    EXPECT_TRUE(stream.isDrained());
}

} // namespace
} // namespace veskaro
