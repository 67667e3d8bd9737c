// SPDX-License-Identifier: MIT
#include "platform/linux/whisper_model.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include <QFile>
#include <QFileInfo>

#include "core/shell/diagnostic_log.h"

#include <whisper.h>

namespace veskaro {

namespace {

constexpr int kSampleRate = WHISPER_SAMPLE_RATE;
constexpr quint32 kModelMagic = 0x67676d6c; // "ggml", the header of whisper's model files
// Audio context positions per second of audio (1500 for 30 s).
constexpr int kAudioContextPerSecond = 50;

// whisper.cpp writes its progress to stderr unless told otherwise; only its
// errors are worth a line in our log.
void logToDiagnostics(ggml_log_level level, const char* text, void*)
{
    if (level != GGML_LOG_LEVEL_ERROR || !text)
        return;
    DiagnosticLog::write(QStringLiteral("whisper: ") + QString::fromUtf8(text).trimmed());
}

void routeLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(logToDiagnostics, nullptr); });
}

struct StopCheck {
    const std::function<bool()>* stop;
};

bool abortRequested(void* data)
{
    const auto* check = static_cast<const StopCheck*>(data);
    return check->stop && *check->stop && (*check->stop)();
}

} // namespace

bool WhisperModel::cpuIsSupported()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c") &&
           __builtin_cpu_supports("bmi2");
#else
    return true;
#endif
}

SpeechError WhisperModel::unsupportedCpuError()
{
    return SpeechError{
        QStringLiteral("この CPU は端末内の音声認識に必要な命令（AVX2）に対応していません。ElevenLabs を選んでください"),
        QStringLiteral("CPU without AVX2/FMA/F16C/BMI2")};
}

SpeechError WhisperModel::loadError(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return SpeechError{QStringLiteral("音声モデル「%1」を読み込めませんでした。ファイルが壊れているか、音声モデルではありません").arg(name),
                       QStringLiteral("model does not load: ") + name};
}

Expected<void, SpeechError> WhisperModel::checkHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(loadError(path));
    // The magic and the eleven numbers of the shape.
    const QByteArray head = file.read(4 * 12);
    if (head.size() < 4 * 12)
        return unexpected(loadError(path));
    auto number = [&head](int i) {
        qint32 v;
        std::memcpy(&v, head.constData() + 4 * i, 4);
        return v;
    };
    const bool plausible = quint32(number(0)) == kModelMagic && number(1) > 0 && number(2) > 0 && number(3) > 0 &&
                           number(4) > 0 && number(5) > 0 && number(10) > 0;
    if (!plausible)
        return unexpected(loadError(path));
    return {};
}

Expected<std::shared_ptr<WhisperModel>, SpeechError> WhisperModel::load(const QString& path)
{
    if (!cpuIsSupported())
        return unexpected(unsupportedCpuError());
    if (auto header = checkHeader(path); !header)
        return unexpected(header.error());
    routeLogs();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = true;
    whisper_context* context = whisper_init_from_file_with_params_no_state(QFile::encodeName(path).constData(), params);
    if (!context)
        return unexpected(loadError(path));
    return std::shared_ptr<WhisperModel>(new WhisperModel(context, path));
}

WhisperModel::~WhisperModel()
{
    for (whisper_state* state : m_idle)
        whisper_free_state(state);
    whisper_free(m_context);
}

whisper_state* WhisperModel::takeState()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            whisper_state* state = m_idle.back();
            m_idle.pop_back();
            return state;
        }
    }
    return whisper_init_state(m_context);
}

void WhisperModel::giveBack(whisper_state* state)
{
    if (!state)
        return;
    std::lock_guard lock(m_mutex);
    // One state is kept; a second one (a file pass beside a dictation) goes.
    if (m_idle.empty())
        m_idle.push_back(state);
    else
        whisper_free_state(state);
}

void WhisperModel::prepareState()
{
    giveBack(takeState());
}

Expected<QString, SpeechError> WhisperModel::decode(std::span<const float> samples, const Decoding& decoding,
                                                    const std::function<bool()>& stop)
{
    const SpeechError failed{QStringLiteral("端末内の音声認識に失敗しました"), QStringLiteral("whisper decoding failed")};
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

    whisper_state* state = takeState();
    if (!state)
        return unexpected(failed);

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    const QByteArray language = decoding.language.toUtf8();
    const QByteArray prompt = decoding.prompt.toUtf8();
    params.n_threads = std::max(1, decoding.threads);
    params.language = language.constData();
    params.translate = false;
    params.detect_language = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false;
    params.initial_prompt = prompt.isEmpty() ? nullptr : prompt.constData();
    params.max_tokens = decoding.maxTokens;
    // Decoding is greedy and never retried at higher temperatures: the same
    // audio gives the same text, and a stop after a dictation never waits for
    // a fallback pass.
    params.temperature = 0.0f;
    params.temperature_inc = 0.0f;
    const double seconds = double(frames) / kSampleRate;
    if (seconds <= 30.0) {
        // One window: no timestamps to decode, and the encoder looks only at
        // the audio there is (whisper pads every window to 30 s otherwise).
        params.no_timestamps = true;
        params.single_segment = true;
        params.audio_ctx = std::min(1500, int(std::ceil(seconds * kAudioContextPerSecond)) + kAudioContextPerSecond);
    }
    StopCheck check{&stop};
    params.abort_callback = abortRequested;
    params.abort_callback_user_data = &check;

    const int status = whisper_full_with_state(m_context, state, params, audio, frames);
    if (status != 0 || (stop && stop())) {
        giveBack(state);
        return unexpected(failed);
    }
    QString text;
    const int segments = whisper_full_n_segments_from_state(state);
    for (int i = 0; i < segments; ++i)
        text += QString::fromUtf8(whisper_full_get_segment_text_from_state(state, i));
    giveBack(state);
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
