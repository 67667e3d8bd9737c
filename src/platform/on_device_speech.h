// SPDX-License-Identifier: MIT
// The machine's own speech recogniser: which locales it supports, whether
// its models are installed (and installing them), and analyzers that turn
// live audio or a file into interim and final results per recognition
// module. Written from what the on-device engine needs of such a
// recogniser; where the desktop has none, every locale is unsupported.
#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "core/audio/audio_format.h"
#include "core/kit/expected.h"

namespace veskaro {

class AnalyzerInputStream;

// A failure as the recogniser reports it: its own text for the user and a
// description for the diagnostic log.
struct SpeechError {
    QString message;
    QString logSafe;

    [[nodiscard]] QString description() const { return message; }
    [[nodiscard]] QString logSafeDescription() const { return logSafe; }
    friend bool operator==(const SpeechError&, const SpeechError&) = default;
};

// Speech: whole-utterance transcription, only its final results are used.
// Dictation: the progressive long-dictation transcriber, with interim results.
enum class SpeechModuleKind { Speech, Dictation };

struct SpeechModule {
    SpeechModuleKind kind = SpeechModuleKind::Speech;
    QString locale; // identifier, e.g. "ja-JP"
    friend bool operator==(const SpeechModule&, const SpeechModule&) = default;
};

enum class AssetStatus { Unsupported, Supported, Downloading, Installed };

// Analyzer options shared by every analyzer of the engine.
struct AnalyzerOptions {
    enum class Priority { UserInitiated, Background };
    enum class ModelRetention { WhileInUse, ProcessLifetime };
    Priority priority = Priority::UserInitiated;
    ModelRetention retention = ModelRetention::ProcessLifetime;
    friend bool operator==(const AnalyzerOptions&, const AnalyzerOptions&) = default;
};

// Receives one module's results, in order, on any thread.
class SpeechResultReceiver {
public:
    virtual ~SpeechResultReceiver() = default;
    // `text`: the result's plain characters.
    virtual void result(const QString& text, bool isFinal) = 0;
    // The results end: without an error once the analyzer finished or was
    // cancelled, with one when they failed. Called exactly once.
    virtual void end(std::optional<SpeechError> error) = 0;
};

class AssetInstallation {
public:
    virtual ~AssetInstallation() = default;
    // Returns once the assets are installed.
    virtual QCoro::Task<Expected<void, SpeechError>> downloadAndInstall() = 0;
};

// An audio file opened for analysis.
class SpeechAudioFile {
public:
    virtual ~SpeechAudioFile() = default;
};

class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;

    // One receiver per module, by the module's index; set before analysis starts.
    virtual void setResultReceiver(int moduleIndex, std::shared_ptr<SpeechResultReceiver> receiver) = 0;

    virtual QCoro::Task<std::optional<AudioFormat>> bestAvailableAudioFormat() = 0;
    // Loads what analysis in that format needs.
    virtual QCoro::Task<Expected<void, SpeechError>> prepareToAnalyze(std::optional<AudioFormat> format) = 0;
    // Contextual strings under the tag "general".
    virtual QCoro::Task<Expected<void, SpeechError>> setContextualStrings(QStringList general) = 0;
    // Live analysis of every buffer the stream yields from now on.
    virtual QCoro::Task<Expected<void, SpeechError>> start(std::shared_ptr<AnalyzerInputStream> input) = 0;
    // Analyses a whole file; gives the media time (seconds) of its last sample, when known.
    virtual QCoro::Task<Expected<std::optional<double>, SpeechError>> analyzeSequence(
        std::shared_ptr<SpeechAudioFile> file) = 0;
    // Every result up to that time, or up to the end of the input, made final;
    // then the results end.
    virtual QCoro::Task<Expected<void, SpeechError>> finalizeAndFinish(double throughSeconds) = 0;
    virtual QCoro::Task<Expected<void, SpeechError>> finalizeAndFinishThroughEndOfInput() = 0;
    // Ends analysis at once. Safe to call from any thread, more than once.
    virtual void cancelAndFinishNow() = 0;
};

class OnDeviceSpeech {
public:
    virtual ~OnDeviceSpeech() = default;

    // The module's supported equivalent of a locale, or nothing.
    virtual QCoro::Task<std::optional<QString>> supportedLocale(SpeechModuleKind kind, QString locale) = 0;
    virtual QCoro::Task<AssetStatus> assetStatus(SpeechModule module) = 0;
    // Asks to keep the locale's assets; the answer does not matter to callers.
    virtual QCoro::Task<bool> reserve(QString locale) = 0;
    // A request, or nothing when there is nothing to install.
    virtual QCoro::Task<Expected<std::shared_ptr<AssetInstallation>, SpeechError>> assetInstallationRequest(
        SpeechModule module) = 0;

    [[nodiscard]] virtual std::shared_ptr<SpeechAnalyzer> makeAnalyzer(QList<SpeechModule> modules,
                                                                       AnalyzerOptions options) = 0;
    [[nodiscard]] virtual Expected<std::shared_ptr<SpeechAudioFile>, SpeechError> openAudioFile(const QString& path) = 0;
};

} // namespace veskaro
