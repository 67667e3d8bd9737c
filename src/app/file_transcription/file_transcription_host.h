// SPDX-License-Identifier: MIT
// Owns the transcription of chosen audio files and the meeting summarizer
// behind it. Both are made on first use: most runs never open the file
// transcriber, and the flow's window side exists only once the windows do.
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QUrl>

#include "app/file_transcription/file_transcription_flow.h"

namespace veskaro {

class CompiledDictionary;
class KeyRing;
class UserContentNotifications;
class UserDefaults;

class FileTranscriptionHost final : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clock* clock = nullptr;
        UserDefaults* defaults = nullptr;
        UserContentNotifications* userContent = nullptr; // required: the dictionary store announces there
        const KeyRing* keyRing = nullptr; // the summarizer's key
        QUrl claudeEndpoint;
        const EngineRegistry* recognisers = nullptr;
        AudioFileDecoder* decoder = nullptr;
        QString dictionaryPath; // read for the recogniser's context words
        QString historyDirectory;
        std::function<FileTranscriptionSettings()> settings;
        std::function<void(bool)> setSeparateSpeakers;
        // The dictionary compiled now, as dictations use it.
        std::function<std::shared_ptr<const CompiledDictionary>()> dictionary;
        std::function<bool()> summarizerKeyStored; // the summarizer's own check when empty
        // Fills in the panels, alerts and the file manager.
        std::function<void(FileTranscriptionServices&)> windowSide;
    };

    explicit FileTranscriptionHost(Services services, QObject* parent = nullptr);
    ~FileTranscriptionHost() override;

    [[nodiscard]] FileTranscriptionFlow& flow();
    [[nodiscard]] MeetingSummarizer& summarizer();
    // A setting or key the flow reads has changed; nothing to tell before
    // the flow is made.
    void settingsDidChange();

Q_SIGNALS:
    // The flow's state changed.
    void stateChanged();
    // The flow's rescue of a file on the device ended.
    void onDeviceRescueEnded();

private:
    Services m_services;
    // Declared before the flow, which holds it.
    std::unique_ptr<MeetingSummarizer> m_summarizer;
    std::unique_ptr<FileTranscriptionFlow> m_flow;
};

} // namespace veskaro
