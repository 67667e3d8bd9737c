// SPDX-License-Identifier: MIT
#include "core/recognition/on_device_transcription_engine.h"


namespace veskaro {

OnDeviceTranscriptionEngine::OnDeviceTranscriptionEngine(const QString& localeIdentifier, OnDeviceSpeech& speech,
                                                   AudioConverterFactory& converters)
    : m_engine(localeIdentifier, speech, converters)
{
}

QString OnDeviceTranscriptionEngine::displayName() const
{
    return QStringLiteral("端末内（オンデバイス）");
}

QCoro::Task<Expected<QString, TranscriptionError>> OnDeviceTranscriptionEngine::transcribeFile(QString path,
                                                                                           QStringList contextWords,
                                                                                           CancellationToken cancel)
{
    auto text = co_await m_engine.transcribeFile(std::move(path), std::move(contextWords), std::move(cancel));
    if (!text)
        co_return unexpected(TranscriptionError(text.error().description(), text.error().logSafeDescription()));
    co_return std::move(text).value();
}

} // namespace veskaro
