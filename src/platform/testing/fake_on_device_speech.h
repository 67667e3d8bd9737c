// SPDX-License-Identifier: MIT
// A scripted on-device recogniser for tests. The control side says which
// locales each module supports, which models are installed, which step
// fails, and what each analyzer reports; it records every call, and gives
// the test the analyzers it made so that results can be delivered live and
// the audio they received inspected.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include "core/audio/pcm_buffer.h"
#include "platform/on_device_speech.h"

namespace veskaro {

class FakeOnDeviceSpeech;

class FakeSpeechAnalyzer final : public SpeechAnalyzer, public std::enable_shared_from_this<FakeSpeechAnalyzer> {
public:
    // What an analyzer does; copied from the recogniser's script when it is made.
    struct Script {
        std::optional<AudioFormat> bestFormat = AudioFormat::int16Mono(16000);
        std::optional<SpeechError> prepareError;
        std::optional<SpeechError> contextError;
        std::optional<SpeechError> startError;
        std::optional<SpeechError> analyzeError;
        std::optional<SpeechError> finalizeError;
        // Results per module index, delivered when the input is finalized.
        std::map<int, QList<std::pair<QString, bool>>> resultsAtFinalize;
        // The results of these module indexes end with this error.
        std::optional<SpeechError> resultsError;
        // Finalization (and file analysis) wait until the analyzer is cancelled.
        bool hangUntilCancelled = false;
    };

    FakeSpeechAnalyzer(FakeOnDeviceSpeech* owner, QList<SpeechModule> modules, AnalyzerOptions options, Script script);

    void setResultReceiver(int moduleIndex, std::shared_ptr<SpeechResultReceiver> receiver) override;
    QCoro::Task<std::optional<AudioFormat>> bestAvailableAudioFormat() override;
    QCoro::Task<Expected<void, SpeechError>> prepareToAnalyze(std::optional<AudioFormat> format) override;
    QCoro::Task<Expected<void, SpeechError>> setContextualStrings(QStringList general) override;
    QCoro::Task<Expected<void, SpeechError>> start(std::shared_ptr<AnalyzerInputStream> input) override;
    QCoro::Task<Expected<std::optional<double>, SpeechError>> analyzeSequence(
        std::shared_ptr<SpeechAudioFile> file) override;
    QCoro::Task<Expected<void, SpeechError>> finalizeAndFinish(double throughSeconds) override;
    QCoro::Task<Expected<void, SpeechError>> finalizeAndFinishThroughEndOfInput() override;
    void cancelAndFinishNow() override;

    // --- control side ---
    void deliver(int moduleIndex, const QString& text, bool isFinal);
    // Every buffer the analyzer has taken from its input stream so far.
    std::vector<PcmBuffer> takenInputs();

    const QList<SpeechModule> modules;
    const AnalyzerOptions options;
    Script script;
    std::optional<QStringList> contextualStrings;
    std::optional<AudioFormat> preparedFormat;
    bool started = false;
    bool cancelled = false;
    QStringList calls;

private:
    QCoro::Task<Expected<void, SpeechError>> finalize(const QString& call);
    void endResults(std::optional<SpeechError> error);
    QCoro::Task<void> waitForCancel();

    FakeOnDeviceSpeech* m_owner;
    std::map<int, std::shared_ptr<SpeechResultReceiver>> m_receivers;
    std::shared_ptr<AnalyzerInputStream> m_input;
    std::vector<PcmBuffer> m_taken;
    bool m_ended = false;
    std::optional<QPromise<void>> m_cancelPromise;
    QFuture<void> m_cancelled;
};

class FakeOnDeviceSpeech final : public OnDeviceSpeech {
public:
    // A file the analyzer "reads": its results and the time of its last sample.
    struct FileScript {
        QList<std::pair<QString, bool>> results;
        std::optional<double> lastSampleSeconds = 3.5;
    };

    QCoro::Task<std::optional<QString>> supportedLocale(SpeechModuleKind kind, QString locale) override;
    QCoro::Task<AssetStatus> assetStatus(SpeechModule module) override;
    QCoro::Task<bool> reserve(QString locale) override;
    QCoro::Task<Expected<std::shared_ptr<AssetInstallation>, SpeechError>> assetInstallationRequest(
        SpeechModule module) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(QList<SpeechModule> modules, AnalyzerOptions options) override;
    Expected<std::shared_ptr<SpeechAudioFile>, SpeechError> openAudioFile(const QString& path) override;

    // --- control side ---
    // Requested locale → the module's supported equivalent.
    std::map<QString, QString> speechLocales;
    std::map<QString, QString> dictationLocales;
    std::set<std::pair<SpeechModuleKind, QString>> installed;
    // Per module kind: the request fails, no request is offered, or the download fails.
    std::map<SpeechModuleKind, SpeechError> requestErrors;
    std::set<SpeechModuleKind> noRequest;
    std::map<SpeechModuleKind, SpeechError> downloadErrors;
    bool reserveFails = false;

    FakeSpeechAnalyzer::Script analyzerScript;
    std::map<QString, FileScript> files;

    // Every call, in order, e.g. "supportedLocale speech ja-JP", "download dictation ja_JP".
    QStringList calls;
    std::vector<std::shared_ptr<FakeSpeechAnalyzer>> analyzers;

    // Used by the analyzers.
    std::optional<FileScript> fileScriptFor(const SpeechAudioFile& file) const;
};

} // namespace veskaro
