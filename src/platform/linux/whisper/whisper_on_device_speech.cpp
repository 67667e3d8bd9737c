// SPDX-License-Identifier: MIT
#include "platform/linux/whisper/whisper_on_device_speech.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <pthread.h>

#include <QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent>

#include "core/platform/audio_converter.h"
#include "core/platform/audio_file_decoder.h"
#include "core/recognition/common/recognition_limits.h"
#include "core/recognition/models/speech_model_catalogue.h"
#include "core/recognition/on_device/analyzer_input_stream.h"
#include "core/shell/diagnostic_log.h"
#include "platform/linux/whisper/whisper_backends.h"
#include "platform/linux/whisper/whisper_live_window.h"
#include "platform/linux/whisper/whisper_model.h"

namespace veskaro {

namespace {

constexpr int kSampleRate = 16000;

SpeechError cancelledError()
{
    return SpeechError{QStringLiteral("音声認識を取り消しました"), QStringLiteral("取り消した")};
}

QString quoteHints(const QStringList& hints)
{
    return hints.join(QStringLiteral("、"));
}

void appendSamples(std::vector<float>& audio, const PcmBuffer& buffer)
{
    const qint64 frames = buffer.frameLength();
    if (buffer.format().sampleFormat == SampleFormat::Float32) {
        const float* samples = buffer.floatChannel(0);
        audio.insert(audio.end(), samples, samples + frames);
    } else {
        const std::int16_t* samples = buffer.int16Samples(0);
        for (qint64 i = 0; i < frames; ++i)
            audio.push_back(float(samples[i]) / 32768.0f);
    }
}

// What the recognition's worker and its owner share.
struct LiveShared {
    std::shared_ptr<WhisperModel> model;
    // Where a pass goes when its GPU fails.
    std::function<Expected<std::shared_ptr<WhisperModel>, SpeechError>(const QString&)> fallBack;
    bool failGpuPasses = false;
    WhisperModel::Decoding decoding;
    bool volatileResults = false;
    size_t intervalSamples = kSampleRate;
    size_t windowSamples = size_t(8 * kSampleRate);
    std::shared_ptr<AnalyzerInputStream> input;
    std::shared_ptr<SpeechResultReceiver> receiver;

    // Taught by every pass of this dictation, the live looks first: the
    // final text's redo is planned from it. The worker's alone.
    WhisperSpeed speed;

    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;         // the stream has news
    bool finishRequested = false; // guarded by mutex
    // When the finish was asked: the caller's wait for the text began.
    std::chrono::steady_clock::time_point finishAskedAt; // guarded by mutex
    std::atomic<bool> finishing{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> ended{false};
    QPromise<Expected<void, SpeechError>> finished;
    std::atomic<bool> promiseDone{false};

    void endResults(std::optional<SpeechError> error)
    {
        if (!ended.exchange(true))
            receiver->end(std::move(error));
    }
    void annotate(const QString& note)
    {
        if (!ended)
            receiver->note(note);
    }
    void deliver(const QString& text, bool isFinal)
    {
        if (!ended)
            receiver->result(text, isFinal);
    }
    void settle(Expected<void, SpeechError> outcome)
    {
        if (promiseDone.exchange(true))
            return;
        finished.addResult(std::move(outcome));
        finished.finish();
    }
};

} // namespace

// Counts the workers and keeps a way to stop each, so that the recogniser's
// end can stop them all and wait for the last; the threads it started are
// joined, so that none is left even in its last instructions.
class WhisperOnDeviceSpeech::Running {
public:
    ~Running() { joinThreads(/*onlyEnded=*/false); }

    // Runs `work` on a thread of its own, named for the diagnostics (the
    // decoder's threads it starts inherit the name).
    void start(std::function<void()> work)
    {
        joinThreads(/*onlyEnded=*/true);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), ended]() mutable {
            pthread_setname_np(pthread_self(), kWorkerName);
            work();
            work = nullptr;
            ended->store(true);
        });
        std::lock_guard lock(m_mutex);
        m_threads.push_back({std::move(thread), std::move(ended)});
    }

    // Held by a worker for as long as it runs.
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<Running> running) : m_running(std::move(running)) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket()
        {
            {
                std::lock_guard lock(m_running->m_mutex);
                --m_running->m_count;
            }
            m_running->m_idle.notify_all();
        }

    private:
        std::shared_ptr<Running> m_running;
    };

    static std::shared_ptr<Ticket> enter(const std::shared_ptr<Running>& running, std::function<void()> stop)
    {
        std::lock_guard lock(running->m_mutex);
        ++running->m_count;
        std::erase_if(running->m_stops, [](const std::weak_ptr<std::function<void()>>& s) { return s.expired(); });
        auto held = std::make_shared<std::function<void()>>(std::move(stop));
        running->m_stops.push_back(held);
        // The stop lives as long as the ticket: nothing to stop once the worker ended.
        struct Held {
            std::shared_ptr<std::function<void()>> stop;
            Ticket ticket;
        };
        auto both = std::shared_ptr<Held>(new Held{held, Ticket(running)});
        return std::shared_ptr<Ticket>(both, &both->ticket);
    }

    // Stops every worker and waits until none runs. Each one checks its stop
    // between decoding steps, so this takes no longer than one step.
    void stopAndWait()
    {
        std::unique_lock lock(m_mutex);
        const auto stops = m_stops;
        lock.unlock();
        for (const auto& weak : stops)
            if (const auto stop = weak.lock())
                (*stop)();
        lock.lock();
        m_idle.wait(lock, [this] { return m_count == 0; });
        lock.unlock();
        joinThreads(/*onlyEnded=*/false);
    }

private:
    struct Thread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    // Joined outside the lock: a thread's last steps may release a ticket.
    void joinThreads(bool onlyEnded)
    {
        std::vector<Thread> joining;
        {
            std::lock_guard lock(m_mutex);
            auto keep = std::stable_partition(m_threads.begin(), m_threads.end(),
                                              [onlyEnded](const Thread& t) { return onlyEnded && !t.ended->load(); });
            std::move(keep, m_threads.end(), std::back_inserter(joining));
            m_threads.erase(keep, m_threads.end());
        }
        for (Thread& t : joining) {
            // The last owner may let go on a worker of its own.
            if (t.thread.get_id() == std::this_thread::get_id())
                t.thread.detach();
            else
                t.thread.join();
        }
    }

    std::vector<Thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_count = 0;
    std::vector<std::weak_ptr<std::function<void()>>> m_stops;
};

// Which device a model goes to. Shared with the workers: a pass whose GPU
// fails turns to the CPU here, and the loads after it stay on the CPU until
// the program starts again, so that a failing device costs one fall-back and
// not one per dictation.
class WhisperOnDeviceSpeech::Devices {
public:
    using Loaded = WhisperOnDeviceSpeech::Loaded;

    Devices(std::function<std::vector<SpeechGpu>()> gpus, std::function<void(const QString&)> notice)
        : m_probe(std::move(gpus)), m_notice(std::move(notice))
    {
    }

    // Probes once; later calls wait for the first.
    std::vector<SpeechGpu> gpus()
    {
        std::lock_guard lock(m_probeMutex);
        if (!m_gpus)
            m_gpus = m_probe ? m_probe() : WhisperBackends::probeGpus();
        return *m_gpus;
    }

    // On a worker thread: the model on the device the setting chooses, or on
    // the CPU (with the notice) when that GPU is missing or fails to load it.
    Loaded load(const QString& path, const QString& stored)
    {
        if (stored == SpeechDevices::kCpu)
            return WhisperModel::load(path);
        const auto choice = SpeechDevices::choose(stored, gpus());
        if (!choice.gpu) {
            Loaded cpu = WhisperModel::load(path);
            if (cpu && choice.chosenGpuMissing && markFailed(stored))
                tell(SpeechDevices::fallbackNotice(stored), QStringLiteral("chosen GPU not found"));
            return cpu;
        }
        const QString name = choice.gpu->name;
        if (hasFailed(name))
            return WhisperModel::load(path);
        std::optional<int> index;
        if (WhisperBackends::loadGpu())
            index = WhisperBackends::gpuIndex(name);
        if (index) {
            Loaded onGpu = WhisperModel::load(path, index);
            if (onGpu) {
                std::lock_guard lock(m_mutex);
                m_gpuInUse = name;
                DiagnosticLog::write(QStringLiteral("端末内認識: GPU「%1」で計算します").arg(name));
                return onGpu;
            }
        }
        Loaded cpu = WhisperModel::load(path);
        // A file that loads nowhere is the model's fault, not the GPU's.
        if (cpu && markFailed(name))
            tell(SpeechDevices::fallbackNotice(name), QStringLiteral("GPU failed to load the model"));
        return cpu;
    }

    // On a worker thread: a pass on the GPU failed; the same model on the CPU.
    Loaded fallBack(const QString& path)
    {
        QString name;
        {
            std::lock_guard lock(m_mutex);
            name = m_gpuInUse;
        }
        markFailed(name);
        Loaded cpu = WhisperModel::load(path);
        if (cpu)
            tell(SpeechDevices::fallbackNotice(name), QStringLiteral("a pass failed on the GPU"));
        return cpu;
    }

    // Whether a model on the GPU must give way to one on the CPU.
    bool gpuFailed()
    {
        std::lock_guard lock(m_mutex);
        return !m_gpuInUse.isEmpty() && m_failed.contains(m_gpuInUse);
    }

private:
    bool hasFailed(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        return m_failed.contains(name);
    }
    // True the first time.
    bool markFailed(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        if (m_failed.contains(name))
            return false;
        m_failed << name;
        return true;
    }
    void tell(const QString& notice, const QString& why)
    {
        DiagnosticLog::write(QStringLiteral("端末内認識: CPU に切り替えました（") + why + QStringLiteral("）"));
        if (m_notice)
            m_notice(notice);
    }

    std::function<std::vector<SpeechGpu>()> m_probe;
    std::function<void(const QString&)> m_notice;
    std::mutex m_probeMutex;
    std::optional<std::vector<SpeechGpu>> m_gpus; // guarded by m_probeMutex
    std::mutex m_mutex;
    QStringList m_failed; // guarded by m_mutex
    QString m_gpuInUse;   // guarded by m_mutex
};

namespace {

void runLive(std::shared_ptr<LiveShared> shared)
{
    // Made while the user speaks and kept for the recording's length, so that
    // the live looks and the final pass share one; freed as this worker
    // ends, after the final text.
    std::unique_ptr<WhisperModel::State> state = shared->model->makeState();
    // A GPU that fails (no memory for the state, a pass that fails) leaves
    // the dictation to the CPU: the same model loaded there, the audio kept.
    auto turnToCpu = [&shared, &state]() -> bool {
        if (!shared->model->isOnGpu() || !shared->fallBack)
            return false;
        state.reset();
        auto cpu = shared->fallBack(shared->model->path());
        if (!cpu)
            return false;
        shared->model = *cpu;
        state = shared->model->makeState();
        return bool(state);
    };
    auto decode = [&shared](WhisperModel::State& on, std::span<const float> samples, WhisperModel::Context context,
                            const std::function<bool()>& stop) -> Expected<QString, SpeechError> {
        if (shared->failGpuPasses && shared->model->isOnGpu())
            return unexpected(WhisperModel::decodingError());
        WhisperModel::Decoding decoding = shared->decoding;
        decoding.context = context;
        decoding.speed = &shared->speed;
        return shared->model->decode(on, samples, decoding, stop);
    };
    if (!state)
        turnToCpu();
    std::vector<float> audio;
    audio.reserve(size_t(kSampleRate) * 60);
    size_t decodedUpTo = 0; // the audio the last live text covers
    WhisperLiveWindow window(shared->windowSamples);
    const std::function<bool()> stopLive = [&shared] { return shared->stopped.load() || shared->finishing.load(); };
    // Live looks keep the cut context: the final pass replaces their text.
    const auto live = WhisperModel::Context::Cut;
    const std::function<bool()> stopAll = [&shared] { return shared->stopped.load(); };

    auto drain = [&] {
        while (auto buffer = shared->input->next())
            appendSamples(audio, *buffer);
    };
    auto fail = [&shared](const SpeechError& error) {
        shared->endResults(error);
        shared->settle(unexpected(error));
    };

    std::chrono::steady_clock::time_point finishAskedAt;
    while (true) {
        bool finishNow = false;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] {
                return shared->pending || shared->finishRequested || shared->stopped.load();
            });
            shared->pending = false;
            finishNow = shared->finishRequested;
            finishAskedAt = shared->finishAskedAt;
        }
        if (shared->stopped)
            break;
        drain();
        if (finishNow) {
            // A state that could not be made at the start may fit now that
            // the live looks are over.
            if (!state)
                state = shared->model->makeState();
            if (!state && !turnToCpu())
                return fail(WhisperModel::outOfMemoryError());
            // The whole recording, once: the text of the dictation, checked
            // for a decoder that lost its way at the cut context, and any
            // redo ended before the finish stops waiting.
            WhisperModel::PassTimes times;
            auto finalPass = [&]() -> Expected<QString, SpeechError> {
                if (shared->failGpuPasses && shared->model->isOnGpu())
                    return unexpected(WhisperModel::decodingError());
                WhisperModel::Decoding decoding = shared->decoding;
                decoding.context = WhisperModel::Context::CheckedCut;
                decoding.speed = &shared->speed;
                decoding.waitingSince = finishAskedAt;
                decoding.waitSeconds = RecognitionLimits::kLiveFinishSeconds;
                return shared->model->decode(*state, audio, decoding, stopAll, &times);
            };
            auto text = finalPass();
            if (!text && !shared->stopped && turnToCpu())
                text = finalPass();
            if (shared->stopped)
                break;
            if (!text)
                return fail(text.error());
            if (times.historyNote && !text->isEmpty())
                shared->annotate(*times.historyNote);
            if (!text->isEmpty())
                shared->deliver(*text, /*isFinal=*/true);
            shared->endResults(std::nullopt);
            shared->settle({});
            return;
        }
        if (!state || !shared->volatileResults || audio.size() < decodedUpTo + shared->intervalSamples)
            continue;
        const size_t upTo = audio.size();
        const WhisperLiveWindow::Look look = window.plan(audio);
        const std::span<const float> all(audio);
        if (look.keep) {
            auto kept = decode(*state, all.subspan(look.keep->from, look.keep->to - look.keep->from), live, stopLive);
            if (!kept)
                continue; // stopped for the final pass, or one failed look: the next one may do
            window.keep(*look.keep, *kept);
        }
        auto text = decode(*state, all.subspan(look.tail.from, look.tail.to - look.tail.from), live, stopLive);
        if (!text)
            continue;
        decodedUpTo = upTo;
        const QString live = window.text(*text);
        if (!live.isEmpty())
            shared->deliver(live, /*isFinal=*/false);
    }
    shared->endResults(std::nullopt);
    shared->settle(unexpected(cancelledError()));
}

class WhisperLiveRecognition final : public LiveSpeechRecognition {
public:
    explicit WhisperLiveRecognition(std::shared_ptr<LiveShared> shared) : m_shared(std::move(shared))
    {
        std::weak_ptr<LiveShared> weak = m_shared;
        // On the audio thread: a flag under a lock the worker holds only
        // for a moment, never while decoding.
        m_shared->input->setOnAvailable([weak] {
            if (auto shared = weak.lock()) {
                {
                    std::lock_guard lock(shared->mutex);
                    shared->pending = true;
                }
                shared->wake.notify_one();
            }
        });
    }
    ~WhisperLiveRecognition() override { cancel(); }

    QCoro::Task<Expected<void, SpeechError>> finish() override
    {
        auto shared = m_shared;
        shared->finishing = true;
        {
            std::lock_guard lock(shared->mutex);
            shared->finishRequested = true;
            shared->finishAskedAt = std::chrono::steady_clock::now();
        }
        shared->wake.notify_one();
        co_return co_await shared->finished.future();
    }

    void cancel() override
    {
        if (m_shared->stopped.exchange(true))
            return;
        m_shared->input->finish();
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->pending = true;
        }
        m_shared->wake.notify_one();
        m_shared->endResults(std::nullopt);
    }

private:
    std::shared_ptr<LiveShared> m_shared;
};

// The file as 16 kHz mono samples.
Expected<std::vector<float>, SpeechError> readFile(AudioFileDecoder& files, AudioConverterFactory& converters,
                                                   const QString& path, const std::atomic<bool>& stop)
{
    auto reader = files.open(path);
    if (!reader)
        return unexpected(SpeechError{QStringLiteral("音声ファイルを読み込めませんでした"),
                                      QStringLiteral("音声ファイルを読めない: ") + reader.error()});
    const AudioFormat target = WhisperOnDeviceSpeech::recognitionFormat();
    const AudioFormat source = (*reader)->processingFormat();
    std::unique_ptr<AudioConverter> converter;
    const bool direct = source.sampleRate == target.sampleRate && source.channels == 1;
    if (!direct) {
        converter = converters.make(source, target);
        if (!converter)
            return unexpected(SpeechError{QStringLiteral("音声ファイルを変換できませんでした"),
                                          QStringLiteral("この音声の形式を変換できない")});
    }
    constexpr qint64 kChunk = 32768;
    auto input = PcmBuffer::make(source, kChunk);
    const auto outputCapacity = qint64(double(kChunk) * target.sampleRate / source.sampleRate) + 64;
    auto output = PcmBuffer::make(target, outputCapacity);
    if (!input || !output)
        return unexpected(SpeechError{QStringLiteral("音声ファイルを読み込めませんでした"),
                                      QStringLiteral("使えない音声の形式")});
    std::vector<float> audio;
    if (const qint64 frames = (*reader)->lengthInFrames(); frames > 0)
        audio.reserve(size_t(double(frames) * target.sampleRate / source.sampleRate) + 1024);
    while (!stop) {
        if (!(*reader)->read(*input))
            return unexpected(SpeechError{QStringLiteral("音声ファイルを読み込めませんでした"),
                                          QStringLiteral("音声ファイルの途中で読めなくなった")});
        if (input->frameLength() == 0)
            break;
        if (direct) {
            appendSamples(audio, *input);
            continue;
        }
        output->setFrameLength(0);
        if (converter->convert(*input, *output))
            appendSamples(audio, *output);
    }
    return audio;
}

bool trainedForCutContext(const QString& modelPath)
{
    const auto entry = SpeechModelCatalogue::find(QFileInfo(modelPath).fileName());
    return entry && entry->trainedForCutContext;
}

QString stampOf(const QString& path)
{
    const QFileInfo info(path);
    return path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

WhisperOnDeviceSpeech::WhisperOnDeviceSpeech(Settings settings, AudioFileDecoder& files,
                                             AudioConverterFactory& converters)
    : m_settings(std::move(settings)), m_files(files), m_converters(converters),
      m_running(std::make_shared<Running>()),
      m_devices(std::make_shared<Devices>(m_settings.gpus, m_settings.notice))
{
}

bool WhisperOnDeviceSpeech::isModelOnGpu() const
{
    return m_model && m_model->isOnGpu();
}

QFuture<std::vector<SpeechGpu>> WhisperOnDeviceSpeech::gpus()
{
    return QtConcurrent::run([devices = m_devices] { return devices->gpus(); });
}

WhisperOnDeviceSpeech::~WhisperOnDeviceSpeech()
{
    m_running->stopAndWait();
}

AudioFormat WhisperOnDeviceSpeech::recognitionFormat()
{
    return AudioFormat::floatDeinterleaved(kSampleRate, 1);
}

Expected<QString, SpeechError> WhisperOnDeviceSpeech::chosenPath() const
{
    std::optional<QString> path = m_settings.modelPath ? m_settings.modelPath() : std::nullopt;
    if (!path || !QFileInfo(*path).isFile()) {
        if (const auto problem = m_settings.folderProblem ? m_settings.folderProblem() : std::nullopt)
            return unexpected(SpeechError{*problem, QStringLiteral("音声モデルのフォルダーを使えない: ") + *problem});
    }
    if (!path || !QFileInfo(*path).isFile())
        return unexpected(SpeechError{noModelText(), QStringLiteral("音声モデルが入っていない"),
                                      SpeechError::Cause::ModelMissing});
    return *path;
}

int WhisperOnDeviceSpeech::threads() const
{
    const int chosen = m_settings.threads ? m_settings.threads() : 0;
    return chosen > 0 ? chosen : physicalCoreCount();
}

QCoro::Task<std::optional<QString>> WhisperOnDeviceSpeech::supportedLanguage(QString locale)
{
    // The program recognises Japanese; whisper's name for it is "ja".
    if (locale == QLatin1String("ja") || locale.startsWith(QLatin1String("ja-")) ||
        locale.startsWith(QLatin1String("ja_")))
        co_return QStringLiteral("ja");
    co_return std::nullopt;
}

QCoro::Task<Expected<void, SpeechError>> WhisperOnDeviceSpeech::prepare(QString, ProgressHandler)
{
    // Models are installed by the model manager, never here: preparation only
    // checks that one is there and is a whisper model, and that the compute
    // modules are there, without loading them.
    if (WhisperBackends::moduleFolder().isEmpty())
        co_return unexpected(WhisperBackends::loadCpu().error());
    const auto path = chosenPath();
    if (!path)
        co_return unexpected(path.error());
    co_return WhisperModel::checkHeader(*path);
}

QCoro::Task<WhisperOnDeviceSpeech::Loaded> WhisperOnDeviceSpeech::model()
{
    const auto path = chosenPath();
    if (!path)
        co_return unexpected(path.error());
    const QString device = m_settings.device ? m_settings.device() : QString();
    // Another device chosen loads the model again, as another file does.
    const QString stamp = stampOf(*path) + QLatin1Char('|') + device;
    // Returned as a copy: QCoro moves from an lvalue of another type.
    if (m_model && m_loadingPath == stamp && !(m_model->isOnGpu() && m_devices->gpuFailed()))
        co_return Loaded(m_model);
    if (m_model && m_loadingPath == stamp)
        m_loading.reset(); // its GPU failed: loaded again, on the CPU
    if (!m_loading || m_loadingPath != stamp) {
        // Another file was chosen (or this one replaced): the old model goes
        // once the recognitions that use it end.
        m_model.reset();
        m_loadingPath = stamp;
        ++m_loadGeneration;
        m_loading = QtConcurrent::run([file = *path, device, devices = m_devices]() -> Loaded {
            return devices->load(file, device);
        });
    }
    QFuture<Loaded> loading = *m_loading;
    const quint64 generation = m_loadGeneration;
    Loaded loaded = co_await loading;
    // A release() or another file chosen meanwhile: this load is not kept.
    if (m_loading && generation == m_loadGeneration) {
        m_loading.reset();
        if (loaded && m_loadingPath == stamp)
            m_model = *loaded;
    }
    co_return loaded;
}

QCoro::Task<Expected<void, SpeechError>> WhisperOnDeviceSpeech::warmUp(QString)
{
    const Loaded loaded = co_await model();
    if (!loaded)
        co_return unexpected(loaded.error());
    co_return {};
}

QCoro::Task<bool> WhisperOnDeviceSpeech::hasVolatileResults(QString)
{
    co_return true;
}

QCoro::Task<std::optional<AudioFormat>> WhisperOnDeviceSpeech::audioFormat(QString)
{
    co_return recognitionFormat();
}

QCoro::Task<Expected<std::shared_ptr<LiveSpeechRecognition>, SpeechError>> WhisperOnDeviceSpeech::startLive(
    LiveSpeechRequest request, std::shared_ptr<AnalyzerInputStream> input,
    std::shared_ptr<SpeechResultReceiver> receiver)
{
    const Loaded loaded = co_await model();
    if (!loaded)
        co_return unexpected(loaded.error());
    auto shared = std::make_shared<LiveShared>();
    shared->model = *loaded;
    shared->fallBack = [devices = m_devices](const QString& file) { return devices->fallBack(file); };
    shared->failGpuPasses = m_settings.failGpuPasses;
    shared->decoding = WhisperModel::Decoding{.language = request.language,
                                              .prompt = quoteHints(request.hints),
                                              .threads = threads(),
                                              .decoderThreads = m_settings.decoderThreads,
                                              .maxTokens = m_settings.maxTokens,
                                              .context = WhisperModel::Context::Cut,
                                              .trainedForCutContext = trainedForCutContext(shared->model->path())};
    shared->volatileResults = request.volatileResults;
    shared->intervalSamples = size_t(std::max(0.1, m_settings.liveIntervalSeconds) * kSampleRate);
    shared->windowSamples = size_t(std::max(1.0, m_settings.liveWindowSeconds) * kSampleRate);
    shared->input = std::move(input);
    shared->receiver = std::move(receiver);
    shared->finished.start();
    // At the recogniser's end nothing more reaches the receiver: its owner
    // may be gone already.
    auto ticket = Running::enter(m_running, [weak = std::weak_ptr<LiveShared>(shared)] {
        const auto s = weak.lock();
        if (!s)
            return;
        s->ended = true;
        s->stopped = true;
        {
            std::lock_guard lock(s->mutex);
            s->pending = true;
        }
        s->wake.notify_one();
    });
    auto recognition = std::make_shared<WhisperLiveRecognition>(shared);
    // The worker keeps what it needs; the recognition may go first. Its
    // ticket goes last, once the model and state it held are freed.
    m_running->start([shared = std::move(shared), ticket = std::move(ticket)]() mutable {
        runLive(std::move(shared));
        ticket.reset();
    });
    co_return std::shared_ptr<LiveSpeechRecognition>(std::move(recognition));
}

QCoro::Task<Expected<QString, SpeechError>> WhisperOnDeviceSpeech::recognizeFile(QString language, QString path,
                                                                                CancellationToken cancel)
{
    const Loaded loaded = co_await model();
    if (!loaded)
        co_return unexpected(loaded.error());
    auto stop = std::make_shared<std::atomic<bool>>(false);
    CancellationRegistration onCancel = cancel.onCancel([stop] { *stop = true; });
    // The pass's caller waits from now: any redo ends inside that wait.
    const WhisperModel::Decoding decoding{.language = language,
                                          .prompt = {},
                                          .threads = threads(),
                                          .decoderThreads = m_settings.decoderThreads,
                                          .maxTokens = m_settings.maxTokens,
                                          .context = WhisperModel::Context::CheckedCut,
                                          .trainedForCutContext = trainedForCutContext((*loaded)->path()),
                                          .waitingSince = std::chrono::steady_clock::now(),
                                          .waitSeconds = RecognitionLimits::kFilePassSeconds};
    std::shared_ptr<void> ticket = Running::enter(m_running, [stop] { *stop = true; });
    QFuture<Expected<QString, SpeechError>> work = QtConcurrent::run(
        [model = *loaded, &files = m_files, &converters = m_converters, path, decoding, stop,
         devices = m_devices, failGpuPasses = m_settings.failGpuPasses,
         ticket = std::move(ticket)]() mutable -> Expected<QString, SpeechError> {
            auto pass = [&]() -> Expected<QString, SpeechError> {
                auto audio = readFile(files, converters, path, *stop);
                if (!audio)
                    return unexpected(audio.error());
                if (*stop)
                    return unexpected(cancelledError());
                auto decode = [&]() -> Expected<QString, SpeechError> {
                    if (failGpuPasses && model->isOnGpu())
                        return unexpected(WhisperModel::decodingError());
                    return model->decode(*audio, decoding, [stop] { return stop->load(); });
                };
                auto text = decode();
                // A GPU that fails leaves the file to the CPU.
                if (!text && !*stop && model->isOnGpu()) {
                    auto cpu = devices->fallBack(model->path());
                    if (!cpu)
                        return text;
                    model = *cpu;
                    text = decode();
                }
                return text;
            };
            auto text = pass();
            // The model may be the last reference: freed before the recogniser
            // that waits for this ticket is told the work ended.
            model.reset();
            ticket.reset();
            return text;
        });
    auto text = co_await work;
    if (*stop)
        co_return unexpected(cancelledError());
    co_return text;
}

void WhisperOnDeviceSpeech::release()
{
    // Recognitions still running keep their model until they end.
    m_model.reset();
    m_loading.reset();
    m_loadingPath.clear();
    ++m_loadGeneration;
}

} // namespace veskaro
