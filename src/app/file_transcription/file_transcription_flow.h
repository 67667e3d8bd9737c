// SPDX-License-Identifier: MIT
// Transcribing one audio file the user picks, and turning the transcript into
// meeting minutes. A main-thread object that the controller owns: it publishes
// the window's state, runs one recognition task per file (the chosen
// recogniser, speaker by speaker where it can tell them apart), rescues on the
// device an empty or failed result of another recogniser, applies the
// dictionary and the digit corrections, and sends a transcript to the meeting
// summarizer.
//
// A generation counter decides whether a task's result is still wanted: every
// operation that starts or abandons work moves it first, and a task compares
// it after each wait before writing anything.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "app/file_transcription/file_transcription_state.h"
#include "core/kit/cancellation.h"
#include "core/meetings/file_transcription_outcome.h"
#include "core/recognition/common/engine_kind.h"

namespace veskaro {

class AudioFileDecoder;
class Clock;
class EngineRegistry;
class MeetingSummarizer;
class Recogniser;
struct RecognitionError;

// The settings the flow reads, as the controller publishes them.
struct FileTranscriptionSettings {
    EngineKind effectiveEngine = EngineKind::OnDevice; // on-device in privacy mode
    bool separateSpeakers = false;
    bool normalizeDigits = true;
    bool fullyOnDevice = false;      // privacy mode
    bool dictationSendsText = false; // ordinary dictations already send text to the cloud
    bool speechModelInstalled = true; // the device could recognise instead of the cloud
};

struct FileTranscriptionServices {
    Clock* clock = nullptr;
    // Required: the chosen recogniser hears the file, the device rescues it.
    const EngineRegistry* recognisers = nullptr;
    AudioFileDecoder* decoder = nullptr;
    MeetingSummarizer* summarizer = nullptr;
    std::function<FileTranscriptionSettings()> settings;
    std::function<void(bool)> setSeparateSpeakers;
    std::function<QString(const QString&)> applyDictionary; // the user dictionary; identity when unset
    std::function<QStringList()> contextWords;
    std::function<bool()> summarizerKeyStored; // default: the summarizer's own check
    QString historyDirectory;                  // truncated recordings in it get their header fixed
    std::function<void(const QString&)> log;   // default: the diagnostic log
    // The window side: panels, alerts, the file manager.
    std::function<std::optional<QString>()> chooseAudioFile;
    std::function<std::optional<QString>(const QString& suggestedName)> chooseSaveFile;
    std::function<void(const QString& path)> reveal;
    std::function<void()> activate;
    std::function<void(const QString& message, const QString& informative)> alert;
};

class FileTranscriptionFlow final : public QObject {
    Q_OBJECT
public:
    static inline const QString missingCloudKeyMessage = QStringLiteral(
        "クラウド認識のAPIキーが未登録です（設定 → 上級設定 で登録、または認識エンジンをオンデバイスに戻してください）");
    static inline const QString missingCloudKeyNoModelMessage = QStringLiteral(
        "クラウド認識のAPIキーが未登録です（設定 → 上級設定 で登録するか、設定 → 認識 で音声モデルをダウンロードしてください）");
    // Why "議事録にまとめる" is off without the Anthropic key (its tooltip),
    // and where the key is registered (told beside it, under the button).
    static inline const QString missingSummaryKeyReason =
        QStringLiteral("Anthropic の APIキーが未登録のため使えません");
    static inline const QString summaryKeyPlace = QStringLiteral("（設定 → 上級設定 で登録できます）");
    static inline const QString noSoundMessage = QStringLiteral(
        "このファイルには音が入っていないか、この Linux で開けない形式です。別のファイルでお試しください");

    explicit FileTranscriptionFlow(FileTranscriptionServices services, QObject* parent = nullptr);
    ~FileTranscriptionFlow() override;

    [[nodiscard]] const FileTranscriptionState& state() const { return m_state; }
    [[nodiscard]] qint64 generation() const { return m_generation; }
    [[nodiscard]] std::optional<QString> notice() const { return m_state.currentNotice(); }
    [[nodiscard]] FileTranscriptionSettings settings() const;
    // The recogniser a file started now goes to (the device in privacy mode).
    [[nodiscard]] const Recogniser& recogniser() const;
    // What the window tells of it: a file's audio leaves the machine; the
    // user may ask for the speakers apart.
    [[nodiscard]] bool sendsAudioAway() const;
    [[nodiscard]] bool offersSpeakers() const;
    void setSeparateSpeakers(bool on);
    // What the settings give has changed (the engine, privacy mode, a key):
    // the window shows it without waiting for the next state.
    void settingsDidChange() { Q_EMIT settingsChanged(); }

    // Asks for a file and starts it; false when the chooser was cancelled.
    bool beginFileTranscription();
    // Starts the transcription of a file (also for a file dropped on the window).
    void startFileTranscription(const QString& path);
    void cancelFileTranscription();

    void summarizeTranscript(const QString& fileName, const QString& text);
    void returnToTranscript(const QString& fileName, const QString& transcript);
    [[nodiscard]] std::optional<QString> meetingSummaryUnavailableReason() const;

    // Asks for a destination and writes the text there (UTF-8, atomically);
    // the file manager shows it only when the write succeeded, a failure is
    // shown in an alert. False when nothing was written.
    bool saveText(const QString& text, const QString& suggestedName);

Q_SIGNALS:
    void stateChanged();
    void settingsChanged();
    // The device's pass over a file another recogniser failed or left empty
    // has ended, whatever it heard: a model it loaded may go back.
    void onDeviceRescueEnded();

private:
    struct Run;

    void setState(FileTranscriptionState state);
    void announceFileRescue(qint64 generation);
    QCoro::Task<> transcribe(std::shared_ptr<Run> run);
    // `cloudCause`: why the cloud failed, when the rescue follows a failure.
    QCoro::Task<std::optional<QString>> rescueOnDevice(std::shared_ptr<Run> run, std::optional<QString> cloudCause);
    QCoro::Task<> summarize(qint64 generation, QString fileName, QString text, std::optional<QString> notice);
    void recognitionFailed(const std::shared_ptr<Run>& run, const RecognitionError& failure,
                           const std::optional<QString>& rescued, bool rescueAttempted);
    QString processed(const QString& text, bool normalizeDigits) const;
    bool shouldRescue(const QString& cloudResult, const Run& run) const;
    void log(const QString& line) const;

    FileTranscriptionServices m_services;
    FileTranscriptionState m_state;
    qint64 m_generation = 0;
    std::shared_ptr<CancellationSource> m_task;
};

} // namespace veskaro
