// SPDX-License-Identifier: MIT
// One whisper.cpp model loaded into memory, and the decoding of 16 kHz mono
// audio with it. Loading and decoding block: call them off the main thread.
//
// Decoding needs a State: the attention caches and work buffers, 150 MiB and
// more beside a small model's 465. An idle program holds only the model; a
// dictation makes its state while the user speaks and frees it after the
// final text, so that the memory a loaded model costs stays near its file's
// size.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include <QString>

#include "core/kit/expected.h"
#include "core/platform/on_device_speech.h"
#include "core/recognition/on_device/whisper_final_pass.h"

struct whisper_context;
struct whisper_state;

namespace veskaro {

class WhisperModel {
public:
    // How much of whisper's 30 s audio context a pass of one window (up to
    // 30 s of audio) reads. Longer audio is always decoded at the full
    // context, window by window.
    enum class Context {
        // Cut to the audio's length (+1 s), greedy, no fallback: quick, but a
        // stock model may then fail to find the end and repeat itself. For
        // live looks, whose text the final pass replaces.
        Cut,
        // A cut pass whose text is checked (WhisperPassCheck) and decoded
        // again at the full context when the check fails, through whisper's
        // temperatures as long as the caller's wait allows, keeping the best
        // attempt (WhisperFinalPass): the final text.
        CheckedCut,
        // whisper.cpp's reference decoding: the full context, with the
        // temperature fallback.
        Full,
    };

    struct Decoding {
        QString language = QStringLiteral("ja");
        // The words to prefer, as the decoder's initial prompt.
        QString prompt;
        int threads = 1;
        // Threads of the decoder's token-by-token steps; 0: chosen for each
        // window once its encoder has run, from the CPUs the rest of the
        // machine left free meanwhile (decoderThreadsFor).
        int decoderThreads = 0;
        // Tokens per segment; 0: a cap from the audio's length for a window
        // of up to 30 s, whisper's own limit beyond (tests and benchmarks cap
        // decoding so that random-weight models end).
        int maxTokens = 0;
        Context context = Context::Cut;
        // The model was fine-tuned to decode a cut context: a checked pass
        // that fails is decoded again at the cut context, with the fallback.
        bool trainedForCutContext = false;
        // For a checked pass: when its caller began to wait, and for how
        // long; the redo ends inside that wait. None: no limit.
        std::optional<std::chrono::steady_clock::time_point> waitingSince = std::nullopt;
        double waitSeconds = 0;
        // The speed of this model on this machine: every pass teaches it and
        // a redo is planned from it. Null: what the pass itself shows.
        WhisperSpeed* speed = nullptr;
    };

    // Where the time of one pass went, measured from outside whisper: the
    // log-mel spectrogram, the encoder (with the decoder's first look at the
    // prompt) and the token-by-token decoding.
    struct PassTimes {
        double melSeconds = 0;
        double encodeSeconds = 0;
        double decodeSeconds = 0;
        int tokens = 0;
        // The decoder's threads in the first pass (its last window's).
        int decoderThreads = 0;
        // A checked cut pass failed its check and was decoded again.
        bool redone = false;
        // Its redo's attempts that ended (cut short ones not counted).
        int attempts = 0;
        // Beside a text delivered after a failed check: which attempt was
        // kept and why (WhisperFinalPass::historyNote).
        std::optional<QString> historyNote = std::nullopt;
    };

    // The caches and work buffers of decoding. Freed with the memory the
    // allocator kept of them handed back to the system.
    class State {
    public:
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

    private:
        friend class WhisperModel;
        explicit State(whisper_state* state) : m_state(state) {}
        whisper_state* m_state;
    };

    // The error of a model that does not load, naming its file.
    [[nodiscard]] static SpeechError loadError(const QString& path);
    // Reads the file's layout, not its weights: a file that is not a whole
    // whisper model (cut short, padded, of an unknown type) fails here,
    // with the reason and the file's name.
    [[nodiscard]] static Expected<void, SpeechError> checkHeader(const QString& path);
    // Loads the model onto the GPU of whisper's number `gpu` (its weights and
    // passes; see WhisperBackends::gpuIndex), or onto the CPU. Loads the CPU
    // backend first: every pass needs it.
    [[nodiscard]] static Expected<std::shared_ptr<WhisperModel>, SpeechError> load(const QString& path,
                                                                                   std::optional<int> gpu = std::nullopt);

    ~WhisperModel();
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] bool isOnGpu() const { return m_onGpu; }
    // Nothing when there is not memory enough for it. Takes a tenth of a
    // second or more with the larger models: never on a key press's path.
    [[nodiscard]] std::unique_ptr<State> makeState();
    // The states of every model in memory now (for the tests and figures).
    [[nodiscard]] static int statesInMemory();
    // The text of the audio; an empty one when nothing was recognised. Stops
    // early, failing, as soon as `stop` answers true. One state serves one
    // pass at a time.
    [[nodiscard]] Expected<QString, SpeechError> decode(State& state, std::span<const float> audio,
                                                        const Decoding& decoding, const std::function<bool()>& stop,
                                                        PassTimes* times = nullptr);
    // The same with a state of its own, freed after the pass.
    [[nodiscard]] Expected<QString, SpeechError> decode(std::span<const float> audio, const Decoding& decoding,
                                                        const std::function<bool()>& stop);

    // The decoder's threads beside `threads` for the encoder, on `cpus`
    // shared with that many CPU-bound tasks of other processes (none: not
    // known).
    [[nodiscard]] static int decoderThreadsFor(int threads, int cpus, std::optional<double> competingTasks);

    [[nodiscard]] static SpeechError decodingError();
    [[nodiscard]] static SpeechError outOfMemoryError();

private:
    WhisperModel(whisper_context* context, QString path, bool onGpu)
        : m_context(context), m_path(std::move(path)), m_onGpu(onGpu)
    {
    }

    whisper_context* m_context;
    QString m_path;
    bool m_onGpu;
};

// The number of physical cores (hyper-threads share their core's units, so
// decoding gains nothing from them), at least 1.
[[nodiscard]] int physicalCoreCount();

} // namespace veskaro
