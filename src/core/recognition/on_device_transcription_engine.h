// SPDX-License-Identifier: MIT
// The on-device engine behind the whole-file transcription interface. It owns
// its own engine, made not prepared; the first transcription prepares it.
// The application itself holds the on-device engine directly.
#pragma once

#include "core/kit/engine_raw_values.h"
#include "core/recognition/on_device_speech_engine.h"
#include "core/recognition/transcription_engine.h"

namespace veskaro {

class OnDeviceTranscriptionEngine final : public TranscriptionEngine {
public:
    OnDeviceTranscriptionEngine(const QString& localeIdentifier, OnDeviceSpeech& speech,
                             AudioConverterFactory& converters);

    QString id() const override { return QString(kOnDeviceEngineRawValue); }
    QString displayName() const override;
    bool isCloud() const override { return false; }
    bool isAvailable() const override { return true; }
    QCoro::Task<Expected<QString, TranscriptionError>> transcribeFile(QString path, QStringList contextWords,
                                                                       CancellationToken cancel) override;

    [[nodiscard]] OnDeviceSpeechEngine& engine() { return m_engine; }

private:
    OnDeviceSpeechEngine m_engine;
};

} // namespace veskaro
