// SPDX-License-Identifier: MIT
#include "platform/linux/whisper/whisper_model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include <malloc.h>

#include <QFile>
#include <QFileInfo>

#include "core/recognition/models/whisper_model_file.h"
#include "core/recognition/on_device/recording_level.h"
#include "core/recognition/on_device/whisper_library_log.h"
#include "core/recognition/on_device/whisper_pass_check.h"
#include "core/shell/diagnostic_log.h"
#include "platform/linux/whisper/cpu_competition.h"
#include "platform/linux/whisper/whisper_backends.h"

#include <whisper.h>

namespace veskaro {

namespace {

constexpr int kSampleRate = WHISPER_SAMPLE_RATE;
// Audio context positions per second of audio (1500 for 30 s).
constexpr int kAudioContextPerSecond = 50;
constexpr int kFullContext = 1500;

using SteadyClock = std::chrono::steady_clock;

struct StopCheck {
    const std::function<bool()>* stop;
    // A redo's attempt ends at its share's end.
    std::optional<SteadyClock::time_point> deadline = std::nullopt;
    std::atomic<bool> pastDeadline{false};
};

// The pass this thread runs: whisper's complaint about a pass stopped at its
// deadline ("failed to encode") is no error.
thread_local const StopCheck* t_running = nullptr;

bool abortRequested(void* data)
{
    auto* check = static_cast<StopCheck*>(data);
    if (check->deadline && SteadyClock::now() >= *check->deadline) {
        check->pastDeadline = true;
        return true;
    }
    return check->stop && *check->stop && (*check->stop)();
}

// whisper.cpp writes its progress to stderr unless told otherwise; only its
// errors that are not routine here are worth a line in our log.
void logToDiagnostics(ggml_log_level level, const char* text, void*)
{
    if (!text)
        return;
    if (t_running && t_running->pastDeadline)
        return;
    if (const auto line = WhisperLibraryLog::lineFor(level == GGML_LOG_LEVEL_ERROR, QString::fromUtf8(text)))
        DiagnosticLog::write(*line);
}

void routeLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(logToDiagnostics, nullptr); });
}

std::atomic<int> g_states{0};

// The moments whisper passes on its way through one pass: the encoder's
// start ends the spectrogram, the first choice of a token ends the encoder
// and the prompt.
struct PassClock {
    SteadyClock::time_point started = SteadyClock::now();
    std::optional<SteadyClock::time_point> encoderBegan;
    std::optional<SteadyClock::time_point> firstToken;
    int tokens = 0;
    // The encoder's threads, and whether the decoder's are chosen for each
    // window from the machine's load; the last window's choice.
    int threads = 1;
    bool chooseDecoderThreads = false;
    int decoderThreads = 0;
};

bool encoderBegins(whisper_context*, whisper_state*, void* data)
{
    auto* clock = static_cast<PassClock*>(data);
    if (!clock->encoderBegan)
        clock->encoderBegan = SteadyClock::now();
    if (clock->chooseDecoderThreads)
        CpuCompetition::shared().passBegins();
    return true;
}

// Each window's decoder gets the CPUs its encoder found free.
int decoderThreadsChosen(whisper_context*, whisper_state*, void* data)
{
    auto* clock = static_cast<PassClock*>(data);
    clock->decoderThreads = WhisperModel::decoderThreadsFor(
        clock->threads, CpuCompetition::cpus(), CpuCompetition::shared().competingTasks(clock->threads));
    return clock->decoderThreads;
}

void tokenChosen(whisper_context*, whisper_state*, const whisper_token_data*, int, float*, void* data)
{
    auto* clock = static_cast<PassClock*>(data);
    if (!clock->firstToken)
        clock->firstToken = SteadyClock::now();
    ++clock->tokens;
}

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The most tokens a checked cut pass writes before it counts as not ending:
// fast Japanese speech gives under ten a second, a loop runs on to whisper's
// own limit of 220.
int tokenCapFor(double seconds)
{
    return std::min(220, 16 + int(std::ceil(16 * seconds)));
}

// What the check reads of the pass just made: one window, one segment.
WhisperPassOutcome outcomeOf(whisper_context* context, whisper_state* state)
{
    WhisperPassOutcome outcome;
    const whisper_token end = whisper_token_eot(context);
    double logProbabilities = 0;
    int counted = 0;
    const int segments = whisper_full_n_segments_from_state(state);
    for (int i = 0; i < segments; ++i) {
        outcome.text += QString::fromUtf8(whisper_full_get_segment_text_from_state(state, i));
        outcome.noSpeechProbability =
            std::max(outcome.noSpeechProbability, double(whisper_full_get_segment_no_speech_prob_from_state(state, i)));
        const int tokens = whisper_full_n_tokens_from_state(state, i);
        for (int j = 0; j < tokens; ++j) {
            const whisper_token_data token = whisper_full_get_token_data_from_state(state, i, j);
            if (token.id > end)
                continue; // timestamps and other special tokens
            logProbabilities += token.plog;
            ++counted;
            if (token.id == end)
                outcome.reachedEnd = true;
            else
                outcome.tokens.push_back(token.id);
        }
    }
    outcome.averageLogProbability = counted ? logProbabilities / counted : 0;
    return outcome;
}

} // namespace

SpeechError WhisperModel::loadError(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return SpeechError{QStringLiteral("音声モデル「%1」を読み込めませんでした。ファイルが壊れているか、音声モデルではありません").arg(name),
                       QStringLiteral("音声モデルを読み込めない: ") + name};
}

Expected<void, SpeechError> WhisperModel::checkHeader(const QString& path)
{
    // whisper.cpp would load a file cut before its first weight as an empty
    // model and abort on a weight type it does not know: it sees only files
    // that hold every weight their shape announces.
    if (const std::optional<QString> problem = WhisperModelFile::problem(path)) {
        const QString name = QFileInfo(path).fileName();
        return unexpected(SpeechError{QStringLiteral("音声モデル「%1」を使えません: %2").arg(name, *problem),
                                      QStringLiteral("音声モデルのファイルを受け付けない: ") + name + QStringLiteral("（") + *problem + QStringLiteral("）")});
    }
    return {};
}

Expected<std::shared_ptr<WhisperModel>, SpeechError> WhisperModel::load(const QString& path, std::optional<int> gpu)
{
    if (auto header = checkHeader(path); !header)
        return unexpected(header.error());
    routeLogs();
    if (const auto cpu = WhisperBackends::loadCpu(); !cpu)
        return unexpected(cpu.error());
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = gpu.has_value();
    params.gpu_device = gpu.value_or(0);
    params.flash_attn = true;
    whisper_context* context = nullptr;
    try {
        context = whisper_init_from_file_with_params_no_state(QFile::encodeName(path).constData(), params);
    } catch (const std::exception&) {
        // A device's driver may throw where ggml's own code returns nothing.
        context = nullptr;
    }
    if (!context)
        return unexpected(loadError(path));
    return std::shared_ptr<WhisperModel>(new WhisperModel(context, path, gpu.has_value()));
}

// A decoder step waits for all its threads many times over, and a thread
// that shares its CPU with another process is descheduled in the middle of
// one: the decoder gets the CPUs the others leave free, and one thread, which
// never waits for another, when none are. Measured on 8 cores (small model,
// 10 s): beside one busy process per core the decoder took 5.23 s at 8
// threads, 4.44 s at 2 and 2.78 s at 1, against 1.14, 1.49 and 2.16 s on
// the quiet machine; with whisper-cli, beside 4 busy processes 38 ms a token
// at 8 threads and 30 at 4. Where the others kept less than three quarters
// of a CPU busy the machine is quiet, and a quiet machine always gets the
// encoder's count.
int WhisperModel::decoderThreadsFor(int threads, int cpus, std::optional<double> competingTasks)
{
    threads = std::max(1, threads);
    if (!competingTasks || *competingTasks < 0.75)
        return threads;
    const double free = double(cpus) - *competingTasks;
    return std::clamp(int(std::lround(free)), 1, threads);
}

SpeechError WhisperModel::decodingError()
{
    return SpeechError{QStringLiteral("端末内の音声認識に失敗しました"), QStringLiteral("whisper.cpp が文字にできなかった")};
}

SpeechError WhisperModel::outOfMemoryError()
{
    return SpeechError{QStringLiteral("メモリが足りないため、端末内の音声認識を始められませんでした。ほかのアプリを閉じてからもう一度お試しください"),
                       QStringLiteral("認識の作業領域に使うメモリがない")};
}

WhisperModel::~WhisperModel()
{
    whisper_free(m_context);
}

WhisperModel::State::~State()
{
    whisper_free_state(m_state);
    --g_states;
    // The caches are freed in pieces the allocator may keep for later; an
    // idle program should hold only its model.
    malloc_trim(0);
}

std::unique_ptr<WhisperModel::State> WhisperModel::makeState()
{
    whisper_state* state = nullptr;
    try {
        state = whisper_init_state(m_context);
    } catch (const std::exception&) {
        // whisper reserves its token buffers with the standard library, and a
        // GPU's driver reports a full device: both throw where ggml's own
        // allocations return nothing.
        return nullptr;
    }
    if (!state)
        return nullptr;
    ++g_states;
    return std::unique_ptr<State>(new State(state));
}

int WhisperModel::statesInMemory()
{
    return g_states.load();
}

Expected<QString, SpeechError> WhisperModel::decode(std::span<const float> samples, const Decoding& decoding,
                                                    const std::function<bool()>& stop)
{
    auto state = makeState();
    if (!state)
        return unexpected(outOfMemoryError());
    return decode(*state, samples, decoding, stop);
}

Expected<QString, SpeechError> WhisperModel::decode(State& state, std::span<const float> samples,
                                                    const Decoding& decoding, const std::function<bool()>& stop,
                                                    PassTimes* times)
{
    const size_t count = samples.size();
    // Under a tenth of a second there is nothing to recognise.
    if (count < size_t(kSampleRate / 10))
        return QString();

    // A word under a second ("はい") is decoded with silence after it: the
    // decoder was trained on windows of speech, not on fragments.
    const float* audio = samples.data();
    int frames = int(count);
    std::vector<float> padded;
    if (count < size_t(kSampleRate)) {
        padded.assign(size_t(kSampleRate), 0.0f);
        std::copy(audio, audio + count, padded.begin());
        audio = padded.data();
        frames = kSampleRate;
    }

    const double seconds = double(frames) / kSampleRate;
    const bool oneWindow = seconds <= 30.0;
    const QByteArray language = decoding.language.toUtf8();
    const QByteArray prompt = decoding.prompt.toUtf8();
    StopCheck check{&stop};
    PassClock clock;
    WhisperSpeed ownSpeed;
    WhisperSpeed& speed = decoding.speed ? *decoding.speed : ownSpeed;
    const int cutPositions = std::min(kFullContext, int(std::ceil(seconds * kAudioContextPerSecond)) + kAudioContextPerSecond);
    // whisper.cpp's reference parameters (whisper_full_default_params: the
    // temperature fallback in steps of 0.2 and its thresholds, compression
    // 2.4 as token entropy, log-probability -1.0, no-speech 0.6, best of 5
    // at a temperature above 0), with the shortcuts of a cut pass on top.
    auto parameters = [&](bool cut, bool fallback) {
        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = std::max(1, decoding.threads);
        params.n_threads_decoder = decoding.decoderThreads > 0 ? decoding.decoderThreads : params.n_threads;
        // A GPU's passes hardly use the CPU's threads: the count stays.
        if (decoding.decoderThreads <= 0 && !m_onGpu) {
            params.decoder_threads_callback = decoderThreadsChosen;
            params.decoder_threads_callback_user_data = &clock;
        }
        params.language = language.constData();
        params.translate = false;
        params.detect_language = false;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;
        params.print_special = false;
        params.initial_prompt = prompt.isEmpty() ? nullptr : prompt.constData();
        params.max_tokens = decoding.maxTokens;
        if (oneWindow) {
            // One window: no timestamps to decode, and a cap from its
            // length, so that a pass that loops ends where speech could not
            // have gone on.
            params.no_timestamps = true;
            params.single_segment = true;
            if (params.max_tokens <= 0)
                params.max_tokens = tokenCapFor(seconds);
        }
        // The encoder looks only at the audio there is (whisper pads every
        // window to 30 s otherwise).
        if (cut)
            params.audio_ctx = cutPositions;
        // Greedy, never retried at higher temperatures: the same audio gives
        // the same text, and a live look never waits for a fallback.
        if (!fallback)
            params.temperature_inc = 0.0f;
        params.abort_callback = abortRequested;
        params.abort_callback_user_data = &check;
        params.encoder_begin_callback = encoderBegins;
        params.encoder_begin_callback_user_data = &clock;
        params.logits_filter_callback = tokenChosen;
        params.logits_filter_callback_user_data = &clock;
        return params;
    };
    auto run = [&](const whisper_full_params& params) {
        clock = PassClock{};
        clock.threads = params.n_threads;
        clock.chooseDecoderThreads = params.decoder_threads_callback != nullptr;
        clock.decoderThreads = params.n_threads_decoder;
        int status = -1;
        t_running = &check;
        try {
            status = whisper_full_with_state(m_context, state.m_state, params, audio, frames);
        } catch (const std::exception&) {
            // A GPU's driver that runs out of memory or loses its device throws.
            status = -1;
        }
        t_running = nullptr;
        return status == 0 && !(stop && stop());
    };
    // What the pass just made teaches the speed of this model here; a step
    // of several sequences says little of one sequence's.
    auto learn = [&](int positions, bool oneSequence) {
        const auto ended = SteadyClock::now();
        const auto encoderBegan = clock.encoderBegan.value_or(ended);
        const auto firstToken = clock.firstToken.value_or(ended);
        speed.learn(positions, secondsBetween(encoderBegan, firstToken), oneSequence ? clock.tokens : 0,
                    secondsBetween(firstToken, ended));
    };
    auto outcome = [&](int cap) {
        WhisperPassOutcome o = outcomeOf(m_context, state.m_state);
        o.tokenCap = cap;
        o.audioSeconds = double(count) / kSampleRate;
        return o;
    };
    auto segmentsText = [&] {
        QString text;
        const int segments = whisper_full_n_segments_from_state(state.m_state);
        for (int i = 0; i < segments; ++i)
            text += QString::fromUtf8(whisper_full_get_segment_text_from_state(state.m_state, i));
        return text;
    };

    PassTimes measured;
    const auto passStarted = SteadyClock::now();
    auto timeFirstPass = [&] {
        const auto ended = SteadyClock::now();
        const auto encoderBegan = clock.encoderBegan.value_or(ended);
        const auto firstToken = clock.firstToken.value_or(ended);
        measured.melSeconds = secondsBetween(passStarted, encoderBegan);
        measured.encodeSeconds = secondsBetween(encoderBegan, firstToken);
        measured.decodeSeconds = secondsBetween(firstToken, ended);
        measured.tokens = clock.tokens;
        measured.decoderThreads = clock.decoderThreads;
    };
    QString text;
    if (!oneWindow || decoding.context == Context::Full) {
        if (!run(parameters(/*cut=*/false, /*fallback=*/true)))
            return unexpected(decodingError());
        timeFirstPass();
        text = segmentsText();
    } else {
        const whisper_full_params params = parameters(/*cut=*/true, /*fallback=*/false);
        if (!run(params))
            return unexpected(decodingError());
        timeFirstPass();
        learn(cutPositions, /*oneSequence=*/true);
        text = segmentsText();
        if (decoding.context == Context::CheckedCut) {
            const auto since = decoding.waitingSince.value_or(passStarted);
            const double wait = decoding.waitingSince ? decoding.waitSeconds : std::numeric_limits<double>::infinity();
            auto elapsed = [since] { return secondsBetween(since, SteadyClock::now()); };
            WhisperFinalPass judged(wait);
            const WhisperFinalPass::Next next = judged.firstPass(
                outcome(params.max_tokens), RecordingLevel::heardNothing(samples, kSampleRate));
            if (next == WhisperFinalPass::Next::NothingHeard)
                text.clear();
            if (next == WhisperFinalPass::Next::Redo) {
                measured.redone = true;
                // Capped as the first pass: a pass that loops again ends
                // there, and whisper's entropy test fails it.
                const bool cut = decoding.trainedForCutContext;
                const int positions = cut ? cutPositions : kFullContext;
                const int bestOf = whisper_full_default_params(WHISPER_SAMPLING_GREEDY).greedy.best_of;
                while (true) {
                    const int decoders = measured.attempts == 0 ? 1 : bestOf;
                    const double estimate = speed.known() ? speed.estimate(positions, params.max_tokens, decoders) : 0;
                    const std::optional<float> temperature = judged.nextAttempt(elapsed(), estimate);
                    if (!temperature)
                        break;
                    whisper_full_params again = parameters(cut, /*fallback=*/false);
                    again.temperature = *temperature;
                    again.max_tokens = params.max_tokens;
                    if (std::isfinite(wait))
                        check.deadline = since + std::chrono::duration_cast<SteadyClock::duration>(
                                                     std::chrono::duration<double>(judged.redoEnd()));
                    const bool ran = run(again);
                    if (stop && stop())
                        return unexpected(decodingError());
                    if (!ran) {
                        // Stopped at the end of its share, or failed: what
                        // the attempts before it gave stands.
                        judged.cutShort();
                        break;
                    }
                    learn(positions, decoders == 1);
                    ++measured.attempts;
                    if (judged.attempted(outcome(params.max_tokens)))
                        break;
                }
                text = judged.keptOutcome().text;
                measured.historyNote = judged.historyNote();
            }
            if (const auto line = judged.logLine())
                DiagnosticLog::write(*line);
        }
    }
    if (times)
        *times = measured;
    // whisper starts segments with the space of its tokens; Japanese has none.
    return text.trimmed();
}

int physicalCoreCount()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    std::set<std::pair<QByteArray, QByteArray>> cores;
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        QByteArray physical;
        QByteArray core;
        for (const QByteArray& raw : cpuinfo.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith("physical id"))
                physical = line.mid(line.indexOf(':') + 1).trimmed();
            else if (line.startsWith("core id"))
                core = line.mid(line.indexOf(':') + 1).trimmed();
            else if (line.isEmpty() && !core.isEmpty()) {
                cores.insert({physical, core});
                core.clear();
            }
        }
        if (!core.isEmpty())
            cores.insert({physical, core});
    }
    if (!cores.empty())
        return std::max(1, std::min(int(cores.size()), int(std::thread::hardware_concurrency())));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

} // namespace veskaro
