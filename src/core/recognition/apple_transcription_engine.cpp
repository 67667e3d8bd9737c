// SPDX-License-Identifier: MIT
#include "core/recognition/apple_transcription_engine.h"

#include "core/recognition/engine_kind.h"

namespace veskaro {

// Adapts the on-device engine to the whole-file transcription interface. The path, context words
// and cancellation token pass unchanged to the owned engine, and only its failure is converted to
// the interface's error type.
AppleTranscriptionEngine::AppleTranscriptionEngine(const QString& localeIdentifier, OnDeviceSpeech& speech,
                                                   AudioConverterFactory& converters)
    : m_engine(localeIdentifier, speech, converters)
{
}

QString AppleTranscriptionEngine::displayName() const
{
    // Qualified because a plain displayName would find this member, which takes no argument, and
    // hide the free function.
    return veskaro::displayName(EngineKind::AppleOnDevice);
}

QCoro::Task<Expected<QString, TranscriptionError>> AppleTranscriptionEngine::transcribeFile(QString path,
                                                                                           QStringList contextWords,
                                                                                           CancellationToken cancel)
{
    auto text = co_await m_engine.transcribeFile(std::move(path), std::move(contextWords), std::move(cancel));
    // Tests the Expected, not the string: an empty text still counts as success.
    if (!text)
        co_return unexpected(TranscriptionError(text.error().description(), text.error().logSafeDescription()));
    co_return std::move(text).value();
}

} // namespace veskaro
