// SPDX-License-Identifier: MIT
// A scripted on-device recogniser for tests. The control side says which
// languages it knows, whether their model is installed (preparation then
// "downloads" it after a progress text), whether live recognitions give
// volatile results, which step fails, and what each recognition reports; it
// records every call, and gives the test the live recognitions it started so
// that results can be delivered live and the audio they received inspected.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include "core/kit/pcm_buffer.h"
#include "core/platform/on_device_speech.h"

namespace veskaro {

class FakeLiveRecognition final : public LiveSpeechRecognition,
                                  public std::enable_shared_from_this<FakeLiveRecognition> {
public:
    // What a recognition does; copied from the recogniser's script when it starts.
    struct Script {
        std::optional<SpeechError> finishError;
        // Delivered when the recognition finishes.
        QList<std::pair<QString, bool>> resultsAtFinish;
        // The results end with this error.
        std::optional<SpeechError> resultsError;
        // finish() waits until the recognition is cancelled.
        bool hangUntilCancelled = false;
    };

    FakeLiveRecognition(LiveSpeechRequest request, std::shared_ptr<AnalyzerInputStream> input,
                        std::shared_ptr<SpeechResultReceiver> receiver, Script script);

    QCoro::Task<Expected<void, SpeechError>> finish() override;
    void cancel() override;

    // --- control side ---
    void deliver(const QString& text, bool isFinal);
    // Every buffer the recognition has taken from its input stream so far.
    std::vector<PcmBuffer> takenInputs();

    const LiveSpeechRequest request;
    Script script;
    bool cancelled = false;
    bool finished = false;

private:
    void endResults(std::optional<SpeechError> error);

    std::shared_ptr<AnalyzerInputStream> m_input;
    std::shared_ptr<SpeechResultReceiver> m_receiver;
    std::vector<PcmBuffer> m_taken;
    bool m_ended = false;
    QPromise<void> m_cancelPromise;
    QFuture<void> m_cancelled;
};

class FakeOnDeviceSpeech final : public OnDeviceSpeech {
public:
    // A file's recognition: its text, or its failure.
    struct FileScript {
        QString text;
        std::optional<SpeechError> error;
    };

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
    [[nodiscard]] bool isLoaded() const override { return loaded; }

    // --- control side ---
    // Requested locale → the recogniser's language.
    std::map<QString, QString> languages;
    // Languages whose model is installed; preparing another one installs it.
    std::set<QString> installed;
    // Preparation fails with this instead of installing.
    std::optional<SpeechError> installError;
    std::optional<SpeechError> warmUpError;
    bool volatileResults = true;
    std::optional<AudioFormat> format = AudioFormat::int16Mono(16000);
    std::optional<SpeechError> startError;
    // The start fails only once the model is in memory (a recogniser that
    // loads, then refuses the recognition).
    bool startErrorAfterLoad = false;
    FakeLiveRecognition::Script liveScript;
    std::map<QString, FileScript> files;
    // File recognition waits until its token is cancelled.
    bool fileHangsUntilCancelled = false;

    // Every call, in order, e.g. "supportedLanguage ja-JP", "install ja".
    QStringList calls;
    std::vector<std::shared_ptr<FakeLiveRecognition>> recognitions;
    int releases = 0;
    // A warm-up or a recognition loaded the model; release() gave it back.
    bool loaded = false;
};

} // namespace veskaro
