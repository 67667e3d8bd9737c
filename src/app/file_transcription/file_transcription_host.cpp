// SPDX-License-Identifier: MIT
#include "app/file_transcription/file_transcription_host.h"

#include "core/dictionary/compiled_dictionary.h"
#include "core/dictionary/user_dictionary.h"
#include "core/formatting/claude_formatter.h"
#include "core/meetings/meeting_summarizer.h"

namespace veskaro {

// Builds the file transcription flow and its meeting summarizer from one stored set of services.
// flow() obtains the summarizer first, gives the new flow a pointer to it along with the other
// services, and passes the flow's two signals on as its own. Later calls return the same objects,
// and settingsDidChange() does not create a flow.
FileTranscriptionHost::FileTranscriptionHost(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

FileTranscriptionHost::~FileTranscriptionHost() = default;

MeetingSummarizer& FileTranscriptionHost::summarizer()
{
    // The clock pointer is dereferenced here, so it must be set before the first call.
    if (!m_summarizer)
        m_summarizer = std::make_unique<MeetingSummarizer>(ClaudeFormatter::kDefaultModel, *m_services.clock,
                                                           m_services.keyRing, m_services.claudeEndpoint);
    return *m_summarizer;
}

void FileTranscriptionHost::settingsDidChange()
{
    if (m_flow)
        m_flow->settingsDidChange();
}

FileTranscriptionFlow& FileTranscriptionHost::flow()
{
    if (m_flow)
        return *m_flow;

    FileTranscriptionServices s;
    s.clock = m_services.clock;
    s.recognisers = m_services.recognisers;
    s.decoder = m_services.decoder;
    s.summarizer = &summarizer();
    s.settings = m_services.settings;
    s.setSeparateSpeakers = m_services.setSeparateSpeakers;
    // Fetches the dictionary at each call, so a newly compiled one takes effect without rebuilding
    // the flow.
    s.applyDictionary = [dictionary = m_services.dictionary](const QString& text) { return dictionary()->apply(text); };
    // Read at each use: the user may have edited the dictionary since.
    s.contextWords = [path = m_services.dictionaryPath, defaults = m_services.defaults, clock = m_services.clock,
                      userContent = m_services.userContent] {
        return UserDictionary(path, *defaults, *clock, *userContent).contextWords();
    };
    if (m_services.summarizerKeyStored)
        s.summarizerKeyStored = m_services.summarizerKeyStored;
    s.historyDirectory = m_services.historyDirectory;
    // Runs after the other fields are filled, so it can see or replace them, and before the move
    // below, after which changes to s would not reach the flow.
    if (m_services.windowSide)
        m_services.windowSide(s);

    m_flow = std::make_unique<FileTranscriptionFlow>(std::move(s));
    connect(m_flow.get(), &FileTranscriptionFlow::stateChanged, this, &FileTranscriptionHost::stateChanged);
    connect(m_flow.get(), &FileTranscriptionFlow::onDeviceRescueEnded, this, &FileTranscriptionHost::onDeviceRescueEnded);
    return *m_flow;
}

} // namespace veskaro
