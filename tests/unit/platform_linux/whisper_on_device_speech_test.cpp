// SPDX-License-Identifier: MIT
// The real recogniser with generated models: whisper.cpp loads and decodes
// them for real, and the generated decoder says one known word, so the texts
// can be checked exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/kit/clock.h"
#include "core/recognition/common/recognition_limits.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "platform/linux/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "platform/linux/ffmpeg/swr_audio_converter.h"
#include "platform/linux/whisper/cpu_competition.h"
#include "platform/linux/whisper/whisper_model.h"
#include "platform/linux/whisper/whisper_on_device_speech.h"
#include "support/busy_machine.h"
#include "support/pending_task.h"
#include "support/wait.h"
#include "support/wav_bytes.h"
#include "support/whisper_test_model.h"

namespace veskaro {
namespace {

using testing::settle;
using testing::waitFor;

// Decoding stops after this many tokens; the text is the word that often, plus one.
constexpr int kTokens = 3;

QString expectedText()
{
    return testing::whisperTestWord().repeated(kTokens + 1);
}

// A tone that rises and falls as syllables do: the recording's level says
// someone spoke (a steady one would say nobody did).
PcmBuffer speechLike(double seconds, int seed = 0)
{
    const auto frames = qint64(16000 * seconds);
    auto buffer = *PcmBuffer::make(WhisperOnDeviceSpeech::recognitionFormat(), frames);
    float* out = buffer.floatChannel(0);
    for (qint64 i = 0; i < frames; ++i) {
        const float syllable = ((i + seed) / 4000) % 2 == 0 ? 1.0f : 0.03f;
        out[i] = syllable * 0.2f * float(std::sin(0.05 * double(i + seed) + std::sin(0.0007 * double(i))));
    }
    buffer.setFrameLength(frames);
    return buffer;
}

struct PartialLog {
    std::mutex mutex;
    QStringList texts;
    PartialTextHandler handler()
    {
        return [this](const QString& t) {
            std::lock_guard lock(mutex);
            texts << t;
        };
    }
    qsizetype size()
    {
        std::lock_guard lock(mutex);
        return texts.size();
    }
};

class WhisperOnDeviceSpeechTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The diagnostic log lives there: the tests read what the final pass said.
        ASSERT_TRUE(AppDataDirectory::ensure(AppDataDirectory::path()));
        s_dir = new QTemporaryDir;
        ASSERT_EQ(testing::writeWhisperTestModel(s_dir->filePath(QStringLiteral("ggml-tiny-a.bin")),
                                                 testing::WhisperShape::tiny(), 1),
                  QString());
        ASSERT_EQ(testing::writeWhisperTestModel(s_dir->filePath(QStringLiteral("ggml-tiny-b.bin")),
                                                 testing::WhisperShape::tiny(), 2),
                  QString());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString modelFile(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }

    // The first generated model with a decoding state of its own, for a
    // test's passes over 2 s of speech.
    struct TinyPasses {
        std::shared_ptr<WhisperModel> model;
        std::unique_ptr<WhisperModel::State> state;
        PcmBuffer audio = speechLike(2.0);

        Expected<QString, SpeechError> decode(const WhisperModel::Decoding& decoding, WhisperModel::PassTimes& times)
        {
            const std::span<const float> samples(audio.floatChannel(0), size_t(audio.frameLength()));
            return model->decode(*state, samples, decoding, {}, &times);
        }
    };
    static std::optional<TinyPasses> tinyPasses()
    {
        auto model = WhisperModel::load(modelFile("ggml-tiny-a.bin"));
        if (!model)
            return std::nullopt;
        auto state = (*model)->makeState();
        if (!state)
            return std::nullopt;
        return TinyPasses{*model, std::move(state)};
    }

    WhisperOnDeviceSpeech::Settings settings()
    {
        // No GPU unless a test asks for one: the texts are the CPU's on any machine.
        return {.modelPath = [this] { return chosen; },
                .threads = [] { return 2; },
                .device = {},
                .gpus = [] { return std::vector<SpeechGpu>{}; },
                .notice = {},
                .maxTokens = kTokens,
                .liveIntervalSeconds = 1.0};
    }

    static inline QTemporaryDir* s_dir = nullptr;
    std::optional<QString> chosen = modelFile("ggml-tiny-a.bin");
    FfmpegAudioFileDecoder files;
    SwrAudioConverterFactory converters;
    WhisperOnDeviceSpeech speech{settings(), files, converters};
    OnDeviceSpeechEngine engine{QStringLiteral("ja-JP"), speech, converters};
};

QString diagnosticLog()
{
    QFile file(DiagnosticLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

template <class T>
std::optional<T> awaitReal(QCoro::Task<T> task, int milliseconds = 60000)
{
    testing::Pending<T> pending(std::move(task));
    waitFor([&] { return pending.done(); }, milliseconds);
    return pending.done() ? std::optional<T>(pending.result()) : std::nullopt;
}

TEST_F(WhisperOnDeviceSpeechTest, PreparationChecksTheModelWithoutLoadingIt)
{
    const auto ready = settle(engine.prepare());
    ASSERT_TRUE(ready && *ready);
    EXPECT_EQ(engine.locale(), QStringLiteral("ja"));
    EXPECT_FALSE(speech.isModelLoaded()) << "the warm-up loads, not the preparation";

    auto warming = [](OnDeviceSpeechEngine& e) -> QCoro::Task<bool> {
        co_await e.warmUp();
        co_return true;
    };
    ASSERT_TRUE(awaitReal(warming(engine)));
    EXPECT_TRUE(speech.isModelLoaded());
    ASSERT_TRUE(awaitReal(warming(engine)));
    EXPECT_TRUE(speech.isModelLoaded()) << "the loaded model is kept, not handed away";
    engine.release();
    EXPECT_FALSE(speech.isModelLoaded());
}

TEST_F(WhisperOnDeviceSpeechTest, MissingAndBrokenModelsSayWhatIsWrong)
{
    // No model at all: a step for the user, not a fault.
    chosen.reset();
    auto prepared = settle(engine.prepare());
    ASSERT_TRUE(prepared);
    ASSERT_FALSE(*prepared);
    EXPECT_TRUE(prepared->error().isModelMissing());
    EXPECT_EQ(prepared->error().description(),
              QStringLiteral("音声モデルがありません。設定でダウンロードするか、ElevenLabs を選んでください"));
    EXPECT_FALSE(engine.isReady());

    // A file that is no model fails the preparation and names itself.
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("ggml-junk.bin"));
    QFile out(junk);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(4096, 'x'));
    out.close();
    chosen = junk;
    prepared = settle(engine.prepare());
    ASSERT_TRUE(prepared && !*prepared);
    EXPECT_FALSE(prepared->error().isModelMissing());
    EXPECT_TRUE(prepared->error().description().contains(QStringLiteral("ggml-junk.bin")))
        << prepared->error().description().toStdString();

    // A model cut short fails the preparation already, named too, and never loads.
    QFile model(modelFile("ggml-tiny-a.bin"));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    const QString truncated = dir.filePath(QStringLiteral("ggml-cut.bin"));
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(model.read(model.size() / 2));
    cut.close();
    chosen = truncated;
    prepared = settle(engine.prepare());
    ASSERT_TRUE(prepared && !*prepared);
    EXPECT_TRUE(prepared->error().description().contains(QStringLiteral("「ggml-cut.bin」")))
        << prepared->error().description().toStdString();
    const auto warm = awaitReal(speech.warmUp(QStringLiteral("ja")));
    ASSERT_TRUE(warm);
    ASSERT_FALSE(*warm);
    EXPECT_TRUE(warm->error().description().contains(QStringLiteral("ファイルが途中で切れています")));
    EXPECT_FALSE(speech.isModelLoaded());
}

TEST_F(WhisperOnDeviceSpeechTest, LiveSessionShowsLiveTextAndEndsWithTheFinalText)
{
    ASSERT_TRUE(*settle(engine.prepare()));
    {
        PartialLog partials;
        const auto made = awaitReal(engine.makeSession({QStringLiteral("議事録")}, partials.handler()));
        ASSERT_TRUE(made && *made);
        auto session = **made;
        // Three seconds in tenths, as a microphone gives them.
        for (int i = 0; i < 30; ++i)
            session->feed(speechLike(0.1, i * 1600));
        EXPECT_TRUE(waitFor([&] { return partials.size() > 0; }, 60000)) << "a live text after a second of audio";
        const auto text = awaitReal(session->finish());
        ASSERT_TRUE(text);
        ASSERT_TRUE(*text) << text->error().logSafeDescription().toStdString();
        EXPECT_EQ(**text, expectedText());
        std::lock_guard lock(partials.mutex);
        for (const QString& live : partials.texts)
            EXPECT_EQ(live, expectedText());
    }
}

TEST_F(WhisperOnDeviceSpeechTest, DecodingStateIsHeldOnlyWhileADictationRuns)
{
    // The caches of decoding are larger than a small model's own weights'
    // tenth: an idle program must not keep them.
    ASSERT_TRUE(*settle(engine.prepare()));
    ASSERT_TRUE(awaitReal(speech.warmUp(QStringLiteral("ja"))).value());
    // An earlier test's worker may still be freeing its state.
    EXPECT_TRUE(waitFor([] { return WhisperModel::statesInMemory() == 0; }, 10000))
        << "the warm-up loads the model only";
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "finished");
        PartialLog partials;
        const auto made = awaitReal(engine.makeSession({}, partials.handler()));
        ASSERT_TRUE(made && *made);
        auto session = **made;
        for (int i = 0; i < 15; ++i)
            session->feed(speechLike(0.1, i * 1600));
        ASSERT_TRUE(waitFor([&] { return partials.size() > 0; }, 60000));
        EXPECT_EQ(WhisperModel::statesInMemory(), 1) << "live looks and the final pass share one state";
        if (cancelled) {
            EXPECT_TRUE(testing::settleVoid(session->cancel()));
        } else {
            const auto text = awaitReal(session->finish());
            ASSERT_TRUE(text && *text);
        }
        EXPECT_TRUE(waitFor([] { return WhisperModel::statesInMemory() == 0; }, 10000));
    }
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("rec.wav"));
    QFile out(wav);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(testing::syllablesWav(1.5));
    out.close();
    const auto text = awaitReal(engine.transcribeFile(wav, {}));
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(WhisperModel::statesInMemory(), 0) << "a file pass frees its state as it ends";
}

TEST_F(WhisperOnDeviceSpeechTest, LongDictationsKeepOlderLiveTextAndStillEndWithTheWholeRecording)
{
    auto shortWindow = settings();
    shortWindow.liveWindowSeconds = 2.0;
    WhisperOnDeviceSpeech windowed(shortWindow, files, converters);
    OnDeviceSpeechEngine windowedEngine(QStringLiteral("ja-JP"), windowed, converters);
    ASSERT_TRUE(*settle(windowedEngine.prepare()));
    PartialLog partials;
    const auto made = awaitReal(windowedEngine.makeSession({}, partials.handler()));
    ASSERT_TRUE(made && *made);
    auto session = **made;
    // Past the window the kept text of the older audio comes first, then the
    // tail's: each decode says the word four times.
    for (int i = 0; i < 60; ++i)
        session->feed(speechLike(0.1, i * 1600));
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(partials.mutex);
            return !partials.texts.isEmpty() && partials.texts.last().startsWith(expectedText().repeated(2));
        },
        60000));
    const auto text = awaitReal(session->finish());
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, expectedText()) << "the final text is one decode of the whole recording";
    std::lock_guard lock(partials.mutex);
    for (const QString& live : partials.texts)
        EXPECT_EQ(live, expectedText().repeated(live.size() / expectedText().size())) << live.toStdString();
}

// Random weights never write an end of text: under the program's cap from
// the audio's length a checked final pass fails its check and is decoded
// again; under a cap that speech of that length could fill it stands. A live
// look's pass is never checked. (A pass that ends is WhisperPassCheckTest's.)
TEST_F(WhisperOnDeviceSpeechTest, AFinalPassThatFailsItsCheckIsDecodedAgainAndOneThatStandsIsNot)
{
    auto tiny = tinyPasses();
    ASSERT_TRUE(tiny);
    // The program's cap for 2 s: 16 + 16 a second; the word once more.
    const QString capped = testing::whisperTestWord().repeated(16 + 32 + 1);
    struct Row {
        const char* name;
        WhisperModel::Context context;
        int maxTokens;
        bool trainedForCutContext;
        bool redone;
        QString text;
    };
    const Row rows[] = {
        {.name = "live look", .context = WhisperModel::Context::Cut, .maxTokens = 0, .trainedForCutContext = false,
         .redone = false, .text = capped},
        {.name = "final text", .context = WhisperModel::Context::CheckedCut, .maxTokens = 0,
         .trainedForCutContext = false, .redone = true, .text = capped},
        {.name = "final text of a model trained for the cut context", .context = WhisperModel::Context::CheckedCut,
         .maxTokens = 0, .trainedForCutContext = true, .redone = true, .text = capped},
        {.name = "final text stopped by a cap speech could fill", .context = WhisperModel::Context::CheckedCut,
         .maxTokens = kTokens, .trainedForCutContext = false, .redone = false, .text = expectedText()},
        {.name = "full context from the start", .context = WhisperModel::Context::Full, .maxTokens = kTokens,
         .trainedForCutContext = false, .redone = false, .text = expectedText()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WhisperModel::Decoding decoding{.language = QStringLiteral("ja"),
                                              .prompt = {},
                                              .threads = 2,
                                              .maxTokens = row.maxTokens,
                                              .context = row.context,
                                              .trainedForCutContext = row.trainedForCutContext};
        WhisperModel::PassTimes times;
        const auto text = tiny->decode(decoding, times);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, row.text);
        EXPECT_EQ(times.redone, row.redone);
        // With no wait to end it, the redo runs through every temperature.
        EXPECT_EQ(times.attempts, row.redone ? WhisperFinalPass::kAttempts : 0);
        EXPECT_EQ(times.historyNote.has_value(), row.redone);
    }
}

// The redo is planned inside its caller's wait: with the wait all but over
// when the first pass ends, no attempt starts and the first pass's text is
// delivered, noted for the history and said once in the log.
TEST_F(WhisperOnDeviceSpeechTest, NoRedoStartsThatCannotEndInsideTheWait)
{
    auto tiny = tinyPasses();
    ASSERT_TRUE(tiny);
    const WhisperModel::Decoding decoding{
        .language = QStringLiteral("ja"),
        .prompt = {},
        .threads = 2,
        .maxTokens = 0,
        .context = WhisperModel::Context::CheckedCut,
        .waitingSince = std::chrono::steady_clock::now() - std::chrono::seconds(9),
        .waitSeconds = RecognitionLimits::kLiveFinishSeconds};
    const qsizetype logBefore = diagnosticLog().size();
    WhisperModel::PassTimes times;
    const auto text = tiny->decode(decoding, times);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, testing::whisperTestWord().repeated(16 + 32 + 1));
    EXPECT_TRUE(times.redone);
    EXPECT_EQ(times.attempts, 0);
    EXPECT_EQ(times.historyNote, QStringLiteral("最初の認識が確認に通らず、認識し直す時間が足りず、最初の認識を採用"));
    const QString log = diagnosticLog().mid(logBefore);
    EXPECT_EQ(log.count(QStringLiteral("failed its check")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("no time left to decode it again; kept the first pass"))) << log.toStdString();
}

// On a machine whose every CPU is busy, the decoder's steps run on one
// thread, whatever the encoder's: a step of several would wait for each of
// them in turn to get its CPU back. The text is the same.
TEST_F(WhisperOnDeviceSpeechTest, OnABusyMachineTheDecoderRunsOnOneThreadAndSaysTheSame)
{
    auto tiny = tinyPasses();
    ASSERT_TRUE(tiny);
    const WhisperModel::Decoding decoding{.language = QStringLiteral("ja"),
                                          .prompt = {},
                                          .threads = 4,
                                          .maxTokens = kTokens,
                                          .context = WhisperModel::Context::Cut};
    testing::BusyMachine busy;
    ASSERT_GT(busy.count(), 0u);
    if (busy.count() < size_t(CpuCompetition::cpus()))
        GTEST_SKIP() << "more CPUs than the test keeps busy";
    // The kernel's counts say something over a quarter of a second or more,
    // as a dictation's live looks give them: the passes go on until they do.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    WhisperModel::PassTimes times;
    do {
        const auto text = tiny->decode(decoding, times);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, expectedText());
    } while (times.decoderThreads != 1 && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(times.decoderThreads, 1);
}

// As in the program: no cap but the one from the audio's length, so every
// final pass of the random-weight model fails its check and is redone as
// long as the finish's wait allows. Quiet or with every core busy, the first
// pass's text is the one delivered, the history learns the check failed and
// the log says so once. How long that takes is the machine's: the bench
// measures it (bench/whisper_figures.sh); whether a redo fits is decided on
// made-up times (WhisperFinalPassTest), and the finish's give-up at its limit
// on virtual time (SessionTest).
TEST_F(WhisperOnDeviceSpeechTest, TheFinishDeliversTheFirstPassQuietAndOnABusyMachine)
{
    auto asInTheProgram = settings();
    asInTheProgram.maxTokens = 0;
    WhisperOnDeviceSpeech program(asInTheProgram, files, converters);
    OnDeviceSpeechEngine programEngine(QStringLiteral("ja-JP"), program, converters);
    ASSERT_TRUE(*settle(programEngine.prepare()));
    ASSERT_TRUE(awaitReal(program.warmUp(QStringLiteral("ja"))).value());
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded" : "quiet");
        std::optional<testing::BusyMachine> busy;
        if (loaded) {
            busy.emplace();
            ASSERT_GT(busy->count(), 0u);
        }
        const auto made = awaitReal(programEngine.makeSession({}, {}));
        ASSERT_TRUE(made && *made);
        auto session = **made;
        for (int i = 0; i < 30; ++i)
            session->feed(speechLike(0.1, i * 1600));
        const qsizetype logBefore = diagnosticLog().size();
        // The limit guards against a hang only: the program's own wait is
        // the caller's (RecognitionPlan), and a redo stops at its share's end.
        const auto text = awaitReal(session->finish(), 120000);
        ASSERT_TRUE(text && *text);
        // 3 s: a cap of 16 + 48 tokens, and the word once more.
        EXPECT_EQ(**text, testing::whisperTestWord().repeated(16 + 48 + 1));
        ASSERT_TRUE(session->finalNote().has_value()) << "the history learns the check failed";
        const QString log = diagnosticLog().mid(logBefore);
        EXPECT_EQ(log.count(QStringLiteral("failed its check")), 1) << log.toStdString();
        // Whatever the redo managed in the time this machine gave it, the
        // line and the note say the same, and the first pass was kept.
        EXPECT_TRUE(log.contains(QStringLiteral("kept the first pass"))) << log.toStdString();
        EXPECT_TRUE(session->finalNote()->endsWith(QStringLiteral("最初の認識を採用"))) << session->finalNote()->toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("at every temperature")),
                  session->finalNote()->contains(QStringLiteral("認識し直しても確認に通らず")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("failed to encode")) || log.contains(QStringLiteral("failed to decode")))
            << log.toStdString();
    }
}

// Silence and steady noise fail the check as the random model loops, and
// their level says nobody spoke: no text, and no redo through the
// temperatures.
TEST_F(WhisperOnDeviceSpeechTest, SilenceAndSteadyNoiseEndWithNothingHeardAndNoRedo)
{
    auto asInTheProgram = settings();
    asInTheProgram.maxTokens = 0;
    WhisperOnDeviceSpeech program(asInTheProgram, files, converters);
    OnDeviceSpeechEngine programEngine(QStringLiteral("ja-JP"), program, converters);
    QTemporaryDir dir;
    struct Row {
        const char* name;
        QByteArray wav;
        bool heard;
    };
    const Row rows[] = {
        {.name = "silence", .wav = testing::pcmWav(3.0, [](int) { return 0.0; }), .heard = false},
        {.name = "steady hiss", .wav = testing::hissWav(3.0), .heard = false},
        {.name = "a steady tone", .wav = testing::toneWav(3.0), .heard = false},
        {.name = "syllables", .wav = testing::syllablesWav(3.0), .heard = true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString wav = dir.filePath(QString::fromLatin1(row.name) + QStringLiteral(".wav"));
        QFile out(wav);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(row.wav);
        out.close();
        const qsizetype logBefore = diagnosticLog().size();
        // A file's pass has no time limit, and the random model's redo
        // through every temperature takes minutes on a busy machine.
        const auto text = awaitReal(programEngine.transcribeFile(wav, {}), 300000);
        ASSERT_TRUE(text && *text);
        EXPECT_EQ((*text)->isEmpty(), !row.heard);
        const QString log = diagnosticLog().mid(logBefore);
        EXPECT_EQ(log.contains(QStringLiteral("nothing heard, not decoded again")), !row.heard) << log.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("decoded again at every temperature")), row.heard) << log.toStdString();
    }
}

TEST_F(WhisperOnDeviceSpeechTest, SilenceGivesAnEmptyTextAndCancelEndsAtOnce)
{
    ASSERT_TRUE(*settle(engine.prepare()));
    auto made = awaitReal(engine.makeSession({}, {}));
    ASSERT_TRUE(made && *made);
    const auto empty = awaitReal((**made)->finish());
    ASSERT_TRUE(empty && *empty);
    EXPECT_TRUE((*empty)->isEmpty()) << "no audio, no text";

    made = awaitReal(engine.makeSession({}, {}));
    ASSERT_TRUE(made && *made);
    auto session = **made;
    session->feed(speechLike(20));
    CancellationSource limit;
    VirtualClock clock;
    auto timer = clock.schedule(std::chrono::seconds(10), [&] { limit.cancel(); });
    testing::Pending pending(session->finish(limit.token()));
    clock.advance(std::chrono::seconds(10));
    ASSERT_TRUE(waitFor([&] { return pending.done(); }, 10000));
    ASSERT_FALSE(pending.result());
    EXPECT_EQ(pending.result().error().kind(), OnDeviceSpeechEngineError::Kind::Cancelled);
}

TEST_F(WhisperOnDeviceSpeechTest, FilesAreRecognisedWhole)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("rec.wav"));
    QFile out(wav);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(testing::syllablesWav(2.5));
    out.close();

    // The engine prepares itself for a file.
    auto text = awaitReal(engine.transcribeFile(wav, {}));
    ASSERT_TRUE(text);
    ASSERT_TRUE(*text) << text->error().logSafeDescription().toStdString();
    EXPECT_EQ(**text, expectedText());

    text = awaitReal(engine.transcribeFile(dir.filePath(QStringLiteral("missing.wav")), {}));
    ASSERT_TRUE(text && !*text);
    EXPECT_EQ((*text).error().kind(), OnDeviceSpeechEngineError::Kind::Platform);

    CancellationSource cancelled;
    cancelled.cancel();
    text = awaitReal(engine.transcribeFile(wav, {}, cancelled.token()));
    ASSERT_TRUE(text && !*text);
    EXPECT_EQ((*text).error().kind(), OnDeviceSpeechEngineError::Kind::Cancelled);
}

TEST_F(WhisperOnDeviceSpeechTest, AnotherChosenFileIsLoadedOnItsNextUse)
{
    ASSERT_TRUE(*settle(engine.prepare()));
    ASSERT_TRUE(awaitReal(speech.warmUp(QStringLiteral("ja"))).value());
    chosen = modelFile("ggml-tiny-b.bin");
    const auto made = awaitReal(engine.makeSession({}, {}));
    ASSERT_TRUE(made && *made);
    (**made)->feed(speechLike(1.5));
    const auto text = awaitReal((**made)->finish());
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, expectedText());
    EXPECT_TRUE(speech.isModelLoaded());
}

// The threads of this process, less Qt's pooled ones (they outlive their
// jobs by design and come and go with other work).
// The dictations' workers and the decoder threads they started; other
// threads of the process (the sound server's, a pool's) come and go on their own.
int ownThreads()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == WhisperOnDeviceSpeech::kWorkerName)
            ++count;
    }
    return count;
}

// The program's end destroys the recogniser while a dictation may still be
// decoding (a SIGTERM during the final pass): nothing of it may run on after,
// or it uses whisper's state as the process takes it down.
TEST_F(WhisperOnDeviceSpeechTest, TheRecognisersEndStopsEveryDictationAndWaitsForItsThread)
{
    for (const bool finishing : {false, true}) {
        SCOPED_TRACE(finishing ? "in the final pass" : "waiting for more audio");
        auto own = std::make_unique<WhisperOnDeviceSpeech>(settings(), files, converters);
        ASSERT_TRUE(awaitReal(own->warmUp(QStringLiteral("ja"))).value());
        OnDeviceSpeechEngine ownEngine{QStringLiteral("ja-JP"), *own, converters};
        ASSERT_TRUE(*settle(ownEngine.prepare()));
        const int before = ownThreads();
        const auto made = awaitReal(ownEngine.makeSession({}, {}));
        ASSERT_TRUE(made && *made);
        auto session = **made;
        session->feed(speechLike(20));
        ASSERT_GT(ownThreads(), before) << "the dictation's worker runs";
        std::optional<testing::Pending<Expected<QString, OnDeviceSpeechEngineError>>> finish;
        if (finishing)
            finish.emplace(session->finish());
        own.reset();
        // The worker is done once the recogniser is gone; OpenMP's threads,
        // which the worker's passes used, end with it on their own (asleep,
        // they touch nothing of whisper's).
        EXPECT_TRUE(waitFor([&] { return ownThreads() <= before; }, 10000))
            << "no worker left once the recogniser is gone: " << ownThreads() << " threads, " << before << " before";
        session.reset();
    }
}

// Mesa's software Vulkan device (lavapipe, from mesa-vulkan-drivers) stands
// in for a GPU. ggml lists a CPU-backed Vulkan device only when asked for it
// by number: it never picks one by itself.
TEST_F(WhisperOnDeviceSpeechTest, DictationsRunOnTheGpuAndAFailingGpuLeavesThemToTheCpu)
{
    qputenv("GGML_VK_VISIBLE_DEVICES", "0");
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the GPU fails every pass" : "the GPU works");
        PartialLog notices;
        auto s = settings();
        s.gpus = nullptr; // the probe program's answer
        s.notice = notices.handler();
        s.failGpuPasses = failing;
        WhisperOnDeviceSpeech onGpu(s, files, converters);
        OnDeviceSpeechEngine gpuEngine{QStringLiteral("ja-JP"), onGpu, converters};
        const std::vector<SpeechGpu> found = onGpu.gpus().result();
        ASSERT_EQ(found.size(), 1u) << "lavapipe, from mesa-vulkan-drivers";
        ASSERT_TRUE(*settle(gpuEngine.prepare()));
        ASSERT_TRUE(awaitReal(onGpu.warmUp(QStringLiteral("ja")), 300000).value());
        EXPECT_TRUE(onGpu.isModelOnGpu()) << "自動 takes the GPU";

        const auto made = awaitReal(gpuEngine.makeSession({}, {}));
        ASSERT_TRUE(made && *made);
        (**made)->feed(speechLike(2.5));
        const auto text = awaitReal((**made)->finish(), 300000);
        ASSERT_TRUE(text);
        ASSERT_TRUE(*text) << text->error().logSafeDescription().toStdString();
        EXPECT_EQ(**text, expectedText()) << "the dictation's audio is recognised, on one device or the other";
        std::lock_guard lock(notices.mutex);
        if (!failing) {
            EXPECT_TRUE(onGpu.isModelOnGpu());
            EXPECT_TRUE(notices.texts.isEmpty());
            continue;
        }
        EXPECT_EQ(notices.texts, QStringList{SpeechDevices::fallbackNotice(found.front().name)});
        ASSERT_TRUE(awaitReal(onGpu.warmUp(QStringLiteral("ja"))).value());
        EXPECT_FALSE(onGpu.isModelOnGpu()) << "later dictations stay on the CPU, with no second notice";
        EXPECT_EQ(notices.texts.size(), 1);
    }
    qunsetenv("GGML_VK_VISIBLE_DEVICES");
}

TEST_F(WhisperOnDeviceSpeechTest, TheCpuChoiceNeverProbesAndAGoneGpuLoadsOnTheCpuWithANotice)
{
    const SpeechGpu other{QStringLiteral("Some Other GPU"), SpeechGpu::Kind::Discrete};
    struct Row {
        const char* name;
        QString device;
        bool probed;
        QStringList notices;
    };
    const Row rows[] = {
        {.name = "CPU chosen", .device = SpeechDevices::kCpu, .probed = false, .notices = {}},
        {.name = "GPU chosen, gone", .device = QStringLiteral("Gone GPU"), .probed = true,
         .notices = {SpeechDevices::fallbackNotice(QStringLiteral("Gone GPU"))}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PartialLog notices;
        std::atomic<int> probes{0};
        auto s = settings();
        s.device = [&row] { return row.device; };
        s.gpus = [&probes, other] {
            ++probes;
            return std::vector<SpeechGpu>{other};
        };
        s.notice = notices.handler();
        WhisperOnDeviceSpeech own(s, files, converters);
        ASSERT_TRUE(awaitReal(own.warmUp(QStringLiteral("ja"))).value());
        EXPECT_FALSE(own.isModelOnGpu());
        EXPECT_EQ(probes.load() > 0, row.probed);
        std::lock_guard lock(notices.mutex);
        EXPECT_EQ(notices.texts, row.notices);
    }
}

} // namespace
} // namespace veskaro
