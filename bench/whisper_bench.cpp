// SPDX-License-Identifier: MIT
// The on-device recogniser's figures with models of the published shapes
// (small, medium, large-v3-turbo) and random weights: decoding speed does not
// depend on the weights' values, and the token count is capped so that every
// run decodes the same amount. Measured: loading a model (the launch warm-up
// pays it, not a dictation), making a dictation's decoding state (paid on a
// worker as the dictation starts), the final pass from the stop of a 10 s
// dictation to its text with its parts, at the cut and at the full audio
// context, and again under one busy process per CPU, the live looks through
// a 30 s recording as the live worker makes them, and the first uncapped
// pass after loading (what whisper.cpp's own command-line tool does in one
// run: bench/whisper_figures.sh holds our pass to it).
//
//   whisper_bench --benchmark_filter=/0/    (small; the others take minutes)
//   whisper_bench --fixtures=DIR ...        models and audio kept in DIR
//   whisper_bench --fixtures=DIR --resident=small
//       prints the resident memory with that model loaded, during a
//       dictation and after it
//   GGML_VK_VISIBLE_DEVICES=0 whisper_bench --fixtures=DIR --gpu-pass=small
//       prints the final pass of a 10 s dictation on the first Vulkan
//       device (Mesa's software one, lavapipe, where there is no GPU): its
//       load, its first pass (with the device's pipelines made) and the next
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/recognition/common/recognition_limits.h"
#include "platform/linux/whisper/cpu_competition.h"
#include "platform/linux/whisper/whisper_backends.h"
#include "platform/linux/whisper/whisper_live_window.h"
#include "platform/linux/whisper/whisper_model.h"
#include "platform/linux/whisper/whisper_on_device_speech.h"
// Its decoding threads wait as the program's do.
#include "platform/linux/whisper/passive_wait_at_start.h"
#include "support/wav_bytes.h"
#include "support/whisper_test_model.h"

namespace {

using veskaro::WhisperBackends;
using veskaro::WhisperLiveWindow;
using veskaro::WhisperModel;
using veskaro::WhisperOnDeviceSpeech;
using veskaro::testing::WhisperShape;

// Tokens the decoder writes for 10 s of Japanese speech, about.
constexpr int kTokens = 32;
constexpr int kRate = 16000;

QString g_fixtures;

QString fixtureFolder()
{
    static QTemporaryDir temporary;
    if (!g_fixtures.isEmpty()) {
        QDir().mkpath(g_fixtures);
        return g_fixtures;
    }
    return temporary.path();
}

WhisperShape shapeNamed(const QString& name)
{
    if (name == QLatin1String("medium"))
        return WhisperShape::medium();
    if (name == QLatin1String("turbo"))
        return WhisperShape::largeV3Turbo();
    return WhisperShape::small();
}

const char* shapeName(int index)
{
    static const char* names[] = {"small", "medium", "turbo"};
    return names[std::clamp(index, 0, 2)];
}

// The file of a shape, written once and kept while its folder is.
QString modelFile(const QString& name)
{
    const QString path = QDir(fixtureFolder()).filePath(QStringLiteral("ggml-%1-random.bin").arg(name));
    if (QFileInfo(path).size() > 0)
        return path;
    const QString error = veskaro::testing::writeWhisperTestModel(path, shapeNamed(name));
    if (!error.isEmpty())
        return {};
    return path;
}

std::shared_ptr<WhisperModel> loaded(const QString& name)
{
    static std::map<QString, std::shared_ptr<WhisperModel>> models;
    if (auto it = models.find(name); it != models.end())
        return it->second;
    // One model in memory at a time: the larger shapes need gigabytes.
    models.clear();
    auto model = WhisperModel::load(modelFile(name));
    if (!model)
        return nullptr;
    models[name] = *model;
    return *model;
}

// A voice-like signal, as 16-bit samples would carry it: the command-line
// tool reads the same audio from a WAV file.
std::vector<float> speechLike(double seconds)
{
    std::vector<float> out(size_t(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double v = (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t)) * 0.3 * std::sin(2 * M_PI * 180 * t);
        out[i] = float(std::lround(v * 32767)) / 32768.0f;
    }
    return out;
}

QString speechFile()
{
    const QString path = QDir(fixtureFolder()).filePath(QStringLiteral("speech-10s.wav"));
    if (QFileInfo::exists(path))
        return path;
    const std::vector<float> audio = speechLike(10.0);
    QByteArray pcm(qsizetype(audio.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < audio.size(); ++i) {
        const auto s = qint16(std::lround(audio[i] * 32768.0f));
        std::memcpy(pcm.data() + 2 * i, &s, 2);
    }
    QFile out(path);
    if (out.open(QIODevice::WriteOnly))
        out.write(veskaro::testing::riffWave(
            veskaro::testing::wavChunk("fmt ", veskaro::testing::pcmFormatFields(1, kRate, 2, 16), 16) +
            veskaro::testing::wavChunk("data", pcm, quint32(pcm.size()))));
    return path;
}

WhisperModel::Decoding decodingWith(int threads, int maxTokens)
{
    return {.language = QStringLiteral("ja"), .prompt = {}, .threads = threads, .maxTokens = maxTokens};
}

// From the stop of a 10 s dictation to its final text. The decoding state
// was made as the dictation started; the counters split the time into the
// spectrogram, the encoder (with the prompt) and the decoder. range(2) is
// the audio context: 0 cut to the recording (the final pass whose check
// passes), 1 the full 30 s (the pass redone after a failed check), 2 the
// final pass whose check fails: the cut pass, then the redo at the full
// context with the temperature fallback. Random weights never end a text,
// so the check always fails: contexts 0 and 1 measure each pass alone, as
// a pass that ends, and 2 what a failed check costs in all.
WhisperModel::Decoding finalPass(int threads, int context)
{
    auto decoding = decodingWith(threads, kTokens);
    if (context == 1) {
        decoding.context = WhisperModel::Context::Full;
        // whisper's entropy test reads texts of more than 32 tokens, and a
        // random model's one word would fail it and start the fallback.
        decoding.maxTokens = kTokens - 1;
    } else if (context == 2) {
        decoding.context = WhisperModel::Context::CheckedCut;
    }
    return decoding;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_StopToFinalText10s(benchmark::State& state)
{
    const QString name = QString::fromLatin1(shapeName(int(state.range(0))));
    auto model = loaded(name);
    auto decodingState = model ? model->makeState() : nullptr;
    if (!decodingState) {
        state.SkipWithError("the model did not load");
        return;
    }
    const std::vector<float> audio = speechLike(10.0);
    const auto decoding = finalPass(int(state.range(1)), int(state.range(2)));
    // A dictation's final pass follows the live looks on the same state:
    // the first pass's one-time costs (OpenMP's threads, the work buffers)
    // are paid before the stop.
    benchmark::DoNotOptimize(model->decode(*decodingState, audio, decoding, {}));
    std::vector<double> seconds;
    WhisperModel::PassTimes sum;
    int redone = 0;
    for (auto _ : state) {
        WhisperModel::PassTimes times;
        const auto started = std::chrono::steady_clock::now();
        auto text = model->decode(*decodingState, audio, decoding, {}, &times);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        benchmark::DoNotOptimize(text);
        sum.melSeconds += times.melSeconds;
        sum.encodeSeconds += times.encodeSeconds;
        sum.decodeSeconds += times.decodeSeconds;
        sum.tokens += times.tokens;
        redone += times.redone ? 1 : 0;
    }
    const double runs = double(state.iterations());
    // Other work on the machine lengthens some passes: the median and the
    // quickest read steadier than the mean.
    state.counters["median_ms"] = 1000 * median(seconds);
    state.counters["best_ms"] = 1000 * *std::min_element(seconds.begin(), seconds.end());
    state.counters["mel_ms"] = 1000 * sum.melSeconds / runs;
    state.counters["encode_ms"] = 1000 * sum.encodeSeconds / runs;
    state.counters["decode_ms"] = 1000 * sum.decodeSeconds / runs;
    state.counters["tokens"] = sum.tokens / runs;
    state.counters["redone"] = redone / runs;
    static const char* contexts[] = {" cut context", " full context", " cut context then redone at the full"};
    state.SetLabel(name.toStdString() + contexts[std::clamp(int(state.range(2)), 0, 2)]);
}

// Processes that keep every CPU busy for as long as the value lives, as a
// build or a video call would: started by the bench, killed at its end.
class BusyProcesses {
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                while (true)
                    spin = spin + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (const pid_t pid : m_pids)
            kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            waitpid(pid, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> m_pids;
};

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

// The final pass of a 10 s dictation at the program's default threads
// (range(1) 0) or a given number, and the decoder's threads (range(2): 0 the
// program's choice for those threads, else that number), first on the
// machine as it is, then with one busy process per CPU started by the bench:
// 20 dictations in a row, each held to the 10 s the dictation's finish waits
// for its text. range(3): 0 a final text whose check passes (the cut pass
// alone), 2 one whose check fails, as a random model's always does: the cut
// pass, then the redo through the temperatures inside the finish's wait,
// the best attempt delivered (the finish's time with a failed check).
void BM_StopToFinalTextUnderLoad(benchmark::State& state)
{
    const QString name = QString::fromLatin1(shapeName(int(state.range(0))));
    auto model = loaded(name);
    auto decodingState = model ? model->makeState() : nullptr;
    if (!decodingState) {
        state.SkipWithError("the model did not load");
        return;
    }
    const std::vector<float> audio = speechLike(10.0);
    const int threads = state.range(1) > 0 ? int(state.range(1)) : veskaro::physicalCoreCount();
    const int decoderThreads = int(state.range(2));
    const bool failedCheck = state.range(3) == 2;
    auto decoding = finalPass(threads, failedCheck ? 2 : 0);
    decoding.decoderThreads = decoderThreads;
    int attempts = 0;
    int keptFirst = 0;
    // Where the time goes, quiet and loaded: the encoder (a few large
    // steps) or the decoder (hundreds of small ones per token, each ending
    // with the threads waiting for each other).
    std::vector<double> encoder, decoder, decoderThreadsUsed;
    auto pass = [&] {
        const auto started = std::chrono::steady_clock::now();
        WhisperModel::PassTimes times;
        // The finish began to wait at the stop.
        decoding.waitingSince = started;
        decoding.waitSeconds = veskaro::RecognitionLimits::kLiveFinishSeconds;
        auto text = model->decode(*decodingState, audio, decoding, {}, &times);
        benchmark::DoNotOptimize(text);
        encoder.push_back(times.encodeSeconds);
        decoder.push_back(times.decodeSeconds);
        decoderThreadsUsed.push_back(times.decoderThreads);
        attempts += times.attempts;
        keptFirst += times.historyNote && times.historyNote->endsWith(QStringLiteral("最初の認識を採用")) ? 1 : 0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    constexpr double kFinishLimitSeconds = 10.0;
    constexpr int kDictations = 20;
    for (auto _ : state) {
        // The first pass on a state pays one-time costs: the live looks
        // before a stop have paid them.
        pass();
        std::vector<double> quiet;
        for (int i = 0; i < 3; ++i)
            quiet.push_back(pass());
        state.counters["quiet_encode_s"] = median(std::vector<double>(encoder.end() - 3, encoder.end()));
        state.counters["quiet_decode_s"] = median(std::vector<double>(decoder.end() - 3, decoder.end()));
        state.counters["quiet_attempts"] = attempts / 4.0;
        state.counters["quiet_decoder_threads"] =
            median(std::vector<double>(decoderThreadsUsed.end() - 3, decoderThreadsUsed.end()));
        encoder.clear();
        decoder.clear();
        decoderThreadsUsed.clear();
        attempts = 0;
        keptFirst = 0;
        const double loadBefore = loadAverage();
        std::vector<double> busy;
        {
            // One for each CPU this bench may run on (taskset narrows them).
            BusyProcesses load(veskaro::CpuCompetition::cpus());
            state.counters["busy_processes"] = veskaro::CpuCompetition::cpus();
            for (int i = 0; i < kDictations; ++i)
                busy.push_back(pass());
            state.counters["load_during"] = loadAverage();
        }
        const double q = median(quiet);
        state.counters["threads"] = threads;
        state.counters["loaded_decoder_threads"] = median(decoderThreadsUsed);
        state.counters["loaded_attempts"] = double(attempts) / kDictations;
        state.counters["loaded_kept_first"] = keptFirst;
        state.counters["load_before"] = loadBefore;
        state.counters["quiet_s"] = q;
        state.counters["loaded_median_s"] = median(busy);
        state.counters["loaded_max_s"] = *std::max_element(busy.begin(), busy.end());
        state.counters["loaded_encode_s"] = median(encoder);
        state.counters["loaded_decode_s"] = median(decoder);
        state.counters["ratio"] = q > 0 ? median(busy) / q : 0;
        state.counters["worst_ratio"] = q > 0 ? *std::max_element(busy.begin(), busy.end()) / q : 0;
        state.counters["timeouts"] =
            double(std::count_if(busy.begin(), busy.end(), [](double s) { return s > kFinishLimitSeconds; }));
    }
    state.SetLabel(name.toStdString() + (failedCheck ? " failed check" : " check passed"));
}

// Making the decoding state: each dictation pays it as it starts, on a
// worker while the user speaks.
void BM_MakeState(benchmark::State& state)
{
    const QString name = QString::fromLatin1(shapeName(int(state.range(0))));
    auto model = loaded(name);
    if (!model) {
        state.SkipWithError("the model did not load");
        return;
    }
    for (auto _ : state) {
        auto made = model->makeState();
        benchmark::DoNotOptimize(made);
        state.PauseTiming();
        made.reset();
        state.ResumeTiming();
    }
    state.SetLabel(name.toStdString());
}

// The live looks through a 30 s recording, one after each second of audio,
// as the live worker makes them, with the program's window (or
// VESKARO_LIVE_WINDOW seconds): "slowest_look" is the longest the panel's
// live text waits, which must stay under 1.5 s.
double liveWindowSeconds()
{
    if (const char* set = std::getenv("VESKARO_LIVE_WINDOW"))
        return std::atof(set);
    return WhisperOnDeviceSpeech::Settings{}.liveWindowSeconds;
}

void BM_LiveLooksThrough30s(benchmark::State& state)
{
    const QString name = QString::fromLatin1(shapeName(int(state.range(0))));
    auto model = loaded(name);
    if (!model) {
        state.SkipWithError("the model did not load");
        return;
    }
    const std::vector<float> all = speechLike(30.0);
    // Random weights never end a text, so each decode is capped at the
    // tokens real speech of its length would give.
    const auto tokensFor = [threads = int(state.range(1))](size_t samples) {
        return decodingWith(threads, std::max(1, int(std::lround(double(kTokens) * double(samples) / (10.0 * kRate)))));
    };
    // The recording's state, made as it starts.
    auto decodingState = model->makeState();
    if (!decodingState) {
        state.SkipWithError("no memory for the decoding state");
        return;
    }
    double slowest = 0;
    double total = 0;
    int looks = 0;
    for (auto _ : state) {
        WhisperLiveWindow window(size_t(liveWindowSeconds() * kRate));
        for (int second = 1; second <= 30; ++second) {
            const std::span<const float> audio(all.data(), size_t(second) * kRate);
            const auto started = std::chrono::steady_clock::now();
            const auto look = window.plan(audio);
            if (look.keep) {
                const auto span = audio.subspan(look.keep->from, look.keep->to - look.keep->from);
                auto kept = model->decode(*decodingState, span, tokensFor(span.size()), {});
                window.keep(*look.keep, kept.valueOr(QString()));
            }
            const auto tail = audio.subspan(look.tail.from, look.tail.to - look.tail.from);
            auto text = model->decode(*decodingState, tail, tokensFor(tail.size()), {});
            benchmark::DoNotOptimize(text);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            slowest = std::max(slowest, took);
            total += took;
            ++looks;
        }
    }
    state.counters["slowest_look_s"] = slowest;
    state.counters["mean_look_s"] = looks ? total / looks : 0;
    state.SetLabel(name.toStdString());
}

// The first whole pass after loading, uncapped, on the 10 s file: what the
// command-line tool measures in one run of it, with the same settings.
void BM_FirstPassAfterLoad(benchmark::State& state)
{
    const QString name = QString::fromLatin1(shapeName(int(state.range(0))));
    const QString path = modelFile(name);
    const std::vector<float> audio = speechLike(10.0);
    speechFile();
    const auto decoding = decodingWith(int(state.range(1)), 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto model = WhisperModel::load(path);
        auto decodingState = model ? (*model)->makeState() : nullptr;
        if (!decodingState) {
            state.SkipWithError("the model did not load");
            return;
        }
        state.ResumeTiming();
        auto text = (*model)->decode(*decodingState, audio, decoding, {});
        benchmark::DoNotOptimize(text);
        state.PauseTiming();
        decodingState.reset();
        model->reset();
        state.ResumeTiming();
    }
    state.SetLabel(name.toStdString());
}

void BM_ModelLoad(benchmark::State& state)
{
    const QString name = QString::fromLatin1(shapeName(int(state.range(0))));
    const QString path = modelFile(name);
    for (auto _ : state) {
        auto model = WhisperModel::load(path);
        benchmark::DoNotOptimize(model);
    }
    state.SetLabel(name.toStdString());
}

void shapesAndThreads(benchmark::internal::Benchmark* b)
{
    for (int shape : {0, 1, 2})
        for (int threads : {8, 2})
            b->Args({shape, threads});
}

// `contexts`: 0 and 1 (each pass alone), or 2 (a failed check).
template <int... contexts>
void shapesThreadsAndContexts(benchmark::internal::Benchmark* b)
{
    for (int shape : {0, 1, 2})
        for (int threads : {8, 2})
            for (int context : {contexts...})
                b->Args({shape, threads, context});
}

BENCHMARK(BM_StopToFinalText10s)->Apply(shapesThreadsAndContexts<0, 1>)->Unit(benchmark::kMillisecond)->Iterations(5);
// A random model's redo runs through every temperature of the fallback, five
// decoders each: the longest a failed check can take.
BENCHMARK(BM_StopToFinalText10s)->Apply(shapesThreadsAndContexts<2>)->Unit(benchmark::kMillisecond)->Iterations(3);
// Also the small model at 4 and 2 threads: the candidates for the default;
// and the decoder at fixed counts, against which the program's choice from
// the machine's load (WhisperModel::decoderThreadsFor) is weighed.
BENCHMARK(BM_StopToFinalTextUnderLoad)
    ->Args({0, 0, 0, 0})->Args({0, 0, 0, 2})
    ->Args({0, 0, 8, 0})->Args({0, 0, 6, 0})->Args({0, 0, 4, 0})->Args({0, 0, 3, 0})->Args({0, 0, 2, 0})->Args({0, 0, 1, 0})
    ->Args({0, 4, 0, 0})->Args({0, 2, 0, 0})->Args({1, 0, 0, 0})->Args({2, 0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)->UseRealTime();
BENCHMARK(BM_LiveLooksThrough30s)->Apply(shapesAndThreads)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstPassAfterLoad)->Apply(shapesAndThreads)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MakeState)->Args({0})->Args({1})->Args({2})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModelLoad)->Args({0})->Args({1})->Args({2})->Unit(benchmark::kMillisecond)->Iterations(2);

long residentKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The memory a loaded model costs: before loading, with the model loaded
// (the warm-up: an idle program), in the middle of a dictation (its decoding
// state made and used), and after it (the state freed).
int reportResident(const QString& name)
{
    const QString path = modelFile(name);
    const std::vector<float> audio = speechLike(10.0);
    const long before = residentKiB("VmRSS:");
    auto model = WhisperModel::load(path);
    if (!model) {
        std::fprintf(stderr, "the model did not load\n");
        return 1;
    }
    const long warm = residentKiB("VmRSS:");
    auto decodingState = (*model)->makeState();
    if (!decodingState) {
        std::fprintf(stderr, "no memory for the decoding state\n");
        return 1;
    }
    // Two threads: the memory is the same with more, and the figure comes sooner on a busy machine.
    auto text = (*model)->decode(*decodingState, audio, decodingWith(2, kTokens), {});
    const long during = residentKiB("VmRSS:");
    decodingState.reset();
    const long used = residentKiB("VmRSS:");
    const long peak = residentKiB("VmHWM:");
    std::printf("%s file_mib=%lld before_mib=%ld warm_mib=%ld during_dictation_mib=%ld after_dictation_mib=%ld "
                "peak_mib=%ld\n",
                qPrintable(name), QFileInfo(path).size() / (1024 * 1024), before / 1024, warm / 1024, during / 1024,
                used / 1024, peak / 1024);
    return text ? 0 : 1;
}

double secondsSince(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The final pass on the first GPU whisper counts, as a dictation on a chosen
// device makes it (the cut context, 32 tokens, the program's threads for
// what stays on the CPU).
int reportGpuPass(const QString& name)
{
    const QString path = modelFile(name);
    // As the program finds it: the probe's list, then whisper's number for it.
    const auto gpus = WhisperBackends::probeGpus();
    const QString device = gpus.empty() ? QString() : gpus.front().name;
    const auto index = device.isEmpty() || !WhisperBackends::loadGpu() ? std::nullopt : WhisperBackends::gpuIndex(device);
    if (!index) {
        std::fprintf(stderr, "no Vulkan device (lavapipe is listed with GGML_VK_VISIBLE_DEVICES=0)\n");
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    auto model = WhisperModel::load(path, index);
    if (!model || !(*model)->isOnGpu()) {
        std::fprintf(stderr, "the model did not load on %s\n", qPrintable(device));
        return 1;
    }
    auto decodingState = (*model)->makeState();
    if (!decodingState) {
        std::fprintf(stderr, "no memory for the decoding state on %s\n", qPrintable(device));
        return 1;
    }
    const double loadSeconds = secondsSince(started);
    const std::vector<float> audio = speechLike(10.0);
    const auto decoding = finalPass(veskaro::physicalCoreCount(), 0);
    double passes[2] = {0, 0};
    bool texts = true;
    for (double& pass : passes) {
        const auto began = std::chrono::steady_clock::now();
        auto text = (*model)->decode(*decodingState, audio, decoding, {});
        pass = secondsSince(began);
        texts = texts && text && !text->isEmpty();
    }
    std::printf("%s device=\"%s\" load_s=%.2f first_pass_s=%.2f next_pass_s=%.2f text=%s\n", qPrintable(name),
                qPrintable(device), loadSeconds, passes[0], passes[1], texts ? "yes" : "no");
    return texts ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString resident;
    QString gpuPass;
    bool writeOnly = false;
    // Our own options first; the rest are Google Benchmark's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--fixtures=")))
            g_fixtures = arg.mid(11);
        else if (arg.startsWith(QLatin1String("--resident=")))
            resident = arg.mid(11);
        else if (arg.startsWith(QLatin1String("--gpu-pass=")))
            gpuPass = arg.mid(11);
        else if (arg == QLatin1String("--cpu-variant")) {
            // The CPU module ggml's scores chose for this CPU.
            const auto variant = WhisperBackends::loadCpu();
            std::printf("%s\n", variant ? qPrintable(*variant) : qPrintable(variant.error().logSafeDescription()));
            return variant ? 0 : 1;
        }
        else if (arg.startsWith(QLatin1String("--write-fixtures="))) {
            resident = arg.mid(17);
            writeOnly = true;
        }
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (writeOnly) {
        // The files the command-line tool reads, before any timing starts.
        speechFile();
        const bool ok = !modelFile(resident).isEmpty();
        std::printf("%s\n", qPrintable(QDir(fixtureFolder()).filePath(QStringLiteral("ggml-%1-random.bin").arg(resident))));
        return ok ? 0 : 1;
    }
    if (!resident.isEmpty())
        return reportResident(resident);
    if (!gpuPass.isEmpty())
        return reportGpuPass(gpuPass);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
