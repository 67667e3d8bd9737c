// SPDX-License-Identifier: MIT
// The on-device recogniser on Linux: whisper.cpp with the model file the user
// chose (the model manager installs them). Japanese only, no translation.
//
// Nothing of whisper runs before the first preparation or warm-up; the model
// then stays loaded until release() (the user chose the cloud engine) or
// until the chosen file changes, which loads the new one on its next use.
// Loading and decoding run on worker threads; the caller's thread and the
// thread that feeds audio never wait for them. Between dictations only the
// model is in memory: a live recognition makes its decoding state as it
// starts and frees it after the final text, a file pass likewise.
//
// Live recognition decodes again after each further second of audio and gives
// the text as a volatile result; each look decodes only the audio after the
// text it keeps (WhisperLiveWindow), so a long dictation costs no more per
// look than a short one. Live looks read whisper's audio context cut to their
// audio. finish() decodes the whole recording for the final text, cut too
// but checked: a text that did not end, or repeats itself, is decoded again
// at the full context (WhisperModel::Context::CheckedCut). Files likewise.
//
// Destroying the recogniser stops every recognition still decoding and waits
// for its thread: whisper's and the program's own state must not go while a
// worker still uses them, as at the program's end during a final pass.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFuture>
#include <QString>

#include "core/platform/on_device_speech.h"
#include "core/recognition/on_device/speech_device.h"

namespace veskaro {

class AudioConverterFactory;
class AudioFileDecoder;
class WhisperModel;

class WhisperOnDeviceSpeech final : public OnDeviceSpeech {
public:
    struct Settings {
        // The model file to load, or nothing when none is installed. Asked at
        // every preparation and recognition.
        std::function<std::optional<QString>()> modelPath;
        // Why the models folder cannot be read, when it cannot: then no model
        // is not the user's to download but a folder to mend.
        std::function<std::optional<QString>()> folderProblem{};
        // Decoding threads; 0 or less: the physical cores.
        std::function<int()> threads;
        // The device choice as stored (SpeechDevices): empty for automatic,
        // "cpu", or a GPU's name. Asked at every load; none: automatic.
        std::function<QString()> device{};
        // The usable GPUs. Asked on a worker thread, once per recogniser, and
        // only when a GPU may be used; none: the probe program's answer.
        std::function<std::vector<SpeechGpu>()> gpus{};
        // Told, on a worker thread, the notice of a recognition that went to
        // the CPU because its GPU failed or is not there.
        std::function<void(const QString&)> notice{};
        // For tests: every pass on a GPU fails, as on a device that ran out
        // of memory or was lost.
        bool failGpuPasses = false;
        // Threads of the decoder's token-by-token steps; 0: chosen for each
        // pass from the machine's load (WhisperModel::decoderThreadsFor).
        // Benchmarks set it.
        int decoderThreads = 0;
        // Tokens per decoded segment; 0: no cap. Tests and benchmarks cap it.
        int maxTokens = 0;
        // Seconds of new audio between two live decodes.
        double liveIntervalSeconds = 1.0;
        // The most audio one live look decodes before older text is kept:
        // with 6 s, the look that also reads the kept part once takes the
        // small model about 1.2 s on 8 threads, so the panel's text moves
        // at least every 1.5 s.
        double liveWindowSeconds = 6.0;
    };

    static QString noModelText()
    {
        return QStringLiteral("音声モデルがありません。設定でダウンロードするか、ElevenLabs を選んでください");
    }

    // `files` and `converters` read and resample the files to recognise; they
    // must outlive the recogniser.
    WhisperOnDeviceSpeech(Settings settings, AudioFileDecoder& files, AudioConverterFactory& converters);
    ~WhisperOnDeviceSpeech() override;

    QCoro::Task<std::optional<QString>> supportedLanguage(QString locale) override;
    QCoro::Task<Expected<void, SpeechError>> prepare(QString language, ProgressHandler onProgress) override;
    QCoro::Task<Expected<void, SpeechError>> warmUp(QString language) override;
    QCoro::Task<bool> hasVolatileResults(QString language) override;
    QCoro::Task<std::optional<AudioFormat>> audioFormat(QString language) override;
    QCoro::Task<Expected<std::shared_ptr<LiveSpeechRecognition>, SpeechError>> startLive(
        LiveSpeechRequest request, std::shared_ptr<AnalyzerInputStream> input,
        std::shared_ptr<SpeechResultReceiver> receiver) override;
    QCoro::Task<Expected<QString, SpeechError>> recognizeFile(QString language, QString path,
                                                              CancellationToken cancel) override;
    void release() override;
    [[nodiscard]] bool isLoaded() const override { return m_model || m_loading; }

    // Whether a model is in memory (for the tests and the memory figures).
    [[nodiscard]] bool isModelLoaded() const { return bool(m_model); }
    // Whether the model in memory computes on a GPU (for the tests).
    [[nodiscard]] bool isModelOnGpu() const;
    // The usable GPUs, found once per recogniser off this thread (for the
    // settings' device list).
    [[nodiscard]] QFuture<std::vector<SpeechGpu>> gpus();
    // The format every recognition reads.
    [[nodiscard]] static AudioFormat recognitionFormat();
    // The name of a dictation's worker thread, and of the decoder's threads
    // it starts.
    static constexpr const char* kWorkerName = "whisper-live";

private:
    using Loaded = Expected<std::shared_ptr<WhisperModel>, SpeechError>;
    // The chosen model, loaded off this thread when it is not yet in memory.
    QCoro::Task<Loaded> model();
    [[nodiscard]] Expected<QString, SpeechError> chosenPath() const;
    [[nodiscard]] int threads() const;

    // The recognitions still running on other threads.
    class Running;
    // Which device the model goes to, and the way back to the CPU.
    class Devices;

    Settings m_settings;
    AudioFileDecoder& m_files;
    AudioConverterFactory& m_converters;
    // Touched on the owner's thread only.
    std::shared_ptr<WhisperModel> m_model;
    std::optional<QFuture<Loaded>> m_loading;
    QString m_loadingPath;
    quint64 m_loadGeneration = 0;
    std::shared_ptr<Running> m_running;
    std::shared_ptr<Devices> m_devices;
};

} // namespace veskaro
