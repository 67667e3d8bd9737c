// SPDX-License-Identifier: MIT
// The program's on-device recogniser (whisper.cpp) behind the recogniser
// interface: it hears a dictation while it is spoken, and it is the one
// privacy mode keeps and the one that rescues the others' results. It uses
// the program's one on-device engine, which it does not own.
#pragma once

#include "core/recognition/common/recogniser.h"

namespace veskaro {

class OnDeviceSpeechEngine;

class OnDeviceRecogniser final : public Recogniser {
public:
    // Null: a build without the on-device recogniser; it is never available then.
    explicit OnDeviceRecogniser(OnDeviceSpeechEngine* engine) : m_engine(engine) {}

    QString rawValue() const override;
    QString displayName() const override { return QStringLiteral("端末内（オンデバイス）"); }
    QString logName() const override { return QStringLiteral("端末内(whisper.cpp)"); }
    bool isCloud() const override { return false; }
    bool isAvailable() const override;
    bool isLoaded() const override;
    QCoro::Task<void> prepare() override;
    bool hearsWhileSpoken() const override { return true; }
    QCoro::Task<Expected<std::shared_ptr<LiveRecognition>, RecognitionError>>
    openSession(QStringList hints, PartialHandler onPartial) override;
    QCoro::Task<Expected<HeardRecording, RecognitionError>> transcribeRecording(QString path, double seconds,
                                                                               CancellationToken cancel) override;
    QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString path, CancellationToken cancel) override;

private:
    OnDeviceSpeechEngine* m_engine;
};

} // namespace veskaro
