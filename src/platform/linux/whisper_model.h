// SPDX-License-Identifier: MIT
// One whisper.cpp model loaded into memory, and the decoding of 16 kHz mono
// audio with it. Loading and decoding block: call them off the main thread.
// Decoding state (the caches and work buffers, about as large again as a
// small model's cache) is kept for the next call, so that a dictation after
// the warm-up allocates nothing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <QString>

#include "core/kit/expected.h"
#include "platform/on_device_speech.h"

struct whisper_context;
struct whisper_state;

namespace veskaro {

class WhisperModel {
public:
    struct Decoding {
        QString language = QStringLiteral("ja");
        // The words to prefer, as the decoder's initial prompt.
        QString prompt;
        int threads = 1;
        // Tokens per segment; 0: no cap (tests and benchmarks cap decoding
        // so that random-weight models end).
        int maxTokens = 0;
    };

    // Nothing when the CPU lacks the instructions the library was built for.
    [[nodiscard]] static bool cpuIsSupported();
    [[nodiscard]] static SpeechError unsupportedCpuError();
    // The error of a model that does not load, naming its file.
    [[nodiscard]] static SpeechError loadError(const QString& path);
    // Reads the file's header only: a file that is not a whisper model fails here.
    [[nodiscard]] static Expected<void, SpeechError> checkHeader(const QString& path);
    // Fails without touching the library on a CPU it was not built for.
    [[nodiscard]] static Expected<std::shared_ptr<WhisperModel>, SpeechError> load(const QString& path);

    ~WhisperModel();
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;

    [[nodiscard]] const QString& path() const { return m_path; }
    // Makes the decoding state now (the warm-up).
    void prepareState();
    // The text of the audio; an empty one when nothing was recognised. Stops
    // early, failing, as soon as `stop` answers true.
    [[nodiscard]] Expected<QString, SpeechError> decode(std::span<const float> audio, const Decoding& decoding,
                                                        const std::function<bool()>& stop);

private:
    WhisperModel(whisper_context* context, QString path) : m_context(context), m_path(std::move(path)) {}
    whisper_state* takeState();
    void giveBack(whisper_state* state);

    whisper_context* m_context;
    QString m_path;
    std::mutex m_mutex;
    std::vector<whisper_state*> m_idle;
};

// The number of physical cores (hyper-threads share their core's units, so
// decoding gains nothing from them), at least 1.
[[nodiscard]] int physicalCoreCount();

} // namespace veskaro
