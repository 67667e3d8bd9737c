// SPDX-License-Identifier: MIT
// The on-device engine behind the whole-file transcription interface. It owns
// its own engine, made not prepared; the first transcription prepares it.
// The application itself holds the on-device engine directly.
#pragma once

#include "core/recognition/apple_speech_engine.h"
#include "core/recognition/transcription_engine.h"

namespace veskaro {

class AppleTranscriptionEngine final : public TranscriptionEngine {
public:
    AppleTranscriptionEngine(const QString& localeIdentifier, OnDeviceSpeech& speech,
                             AudioConverterFactory& converters);

    QString id() const override { return QStringLiteral("apple"); }
    QString displayName() const override;
    bool isCloud() const override { return false; }
    bool isAvailable() const override { return true; }
    QCoro::Task<Expected<QString, TranscriptionError>> transcribeFile(QString path, QStringList contextWords,
                                                                       CancellationToken cancel) override;

    [[nodiscard]] AppleSpeechEngine& engine() { return m_engine; }

private:
    AppleSpeechEngine m_engine;
};

} // namespace veskaro
