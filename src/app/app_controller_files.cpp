// SPDX-License-Identifier: MIT
// The controller's part in transcribing a chosen audio file: it owns the
// flow and the meeting summarizer, hands the flow its current settings and
// dictionary, and republishes the flow's state.
#include "app/app_controller.h"

#include "core/dictionary/user_dictionary.h"
#include "core/formatting/claude_formatter.h"

namespace veskaro {

QUrl AppController::claudeEndpoint() const
{
    return m_services.claudeEndpoint.isEmpty() ? ClaudeModels::defaultEndpoint() : m_services.claudeEndpoint;
}

MeetingSummarizer& AppController::meetingSummarizer()
{
    if (!m_meetingSummarizer)
        m_meetingSummarizer = std::make_unique<MeetingSummarizer>(ClaudeFormatter::kDefaultModel, m_clock, m_services.keyRing,
                                                                  claudeEndpoint());
    return *m_meetingSummarizer;
}

FileTranscriptionFlow& AppController::fileTranscriptionFlow()
{
    if (m_fileTranscription)
        return *m_fileTranscription;

    FileTranscriptionServices s;
    s.clock = &m_clock;
    s.cloud = m_services.elevenLabs;
    s.onDevice = m_services.onDeviceFileEngine;
    s.decoder = m_services.audioFileDecoder;
    s.summarizer = &meetingSummarizer();
    s.settings = [this] {
        return FileTranscriptionSettings{
            .effectiveEngine = effectiveEngineKind(),
            .separateSpeakers = m_settings.separateSpeakers(),
            .normalizeDigits = m_settings.normalizeDigits(),
            .fullyOnDevice = m_settings.fullyOnDevice(),
            .dictationSendsText = privacyStatus().sendsTextToCloud(),
            .speechModelInstalled = hasSpeechModel(),
        };
    };
    s.setSeparateSpeakers = [this](bool on) { m_settings.setSeparateSpeakers(on); };
    // The dictionary compiled now, as dictations use it.
    s.applyDictionary = [this](const QString& text) { return dictionary()->apply(text); };
    const QString dictionaryPath =
        m_services.dictionaryPath.isEmpty() ? UserDictionary::filePath() : m_services.dictionaryPath;
    s.contextWords = [this, dictionaryPath] { return UserDictionary(dictionaryPath, m_defaults, m_clock).contextWords(); };
    if (m_services.elevenLabsKeyPresent)
        s.cloudKeyStored = m_services.elevenLabsKeyPresent;
    if (m_services.claudeKeyPresent)
        s.summarizerKeyStored = m_services.claudeKeyPresent;
    s.historyDirectory = m_historyFolder;
    if (m_services.fileTranscriptionWindowSide)
        m_services.fileTranscriptionWindowSide(s);

    m_fileTranscription = std::make_unique<FileTranscriptionFlow>(std::move(s));
    connect(m_fileTranscription.get(), &FileTranscriptionFlow::stateChanged, this,
            &AppController::fileTranscriptionChanged);
    return *m_fileTranscription;
}

const FileTranscriptionState& AppController::fileTranscription()
{
    return fileTranscriptionFlow().state();
}

bool AppController::beginFileTranscription()
{
    return fileTranscriptionFlow().beginFileTranscription();
}

void AppController::cancelFileTranscription()
{
    fileTranscriptionFlow().cancelFileTranscription();
}

} // namespace veskaro
