// SPDX-License-Identifier: MIT
#include "ui/composition/recognition_services.h"

#include <QCoreApplication>

#include "core/recognition/eleven_labs_recogniser.h"
#include "core/recognition/on_device_recogniser.h"
#include "core/recognition/speech_device.h"
#include "core/recognition/speech_model_catalogue.h"
#include "core/recognition/speech_model_folder.h"
#include "core/platform/user_defaults.h"

namespace veskaro {

RecognitionServices::RecognitionServices(UserDefaults& defaults, Clock& clock, const KeyRing& keyRing)
    : m_defaults(defaults),
      onDeviceSpeech(
          WhisperOnDeviceSpeech::Settings{
              .modelPath = [this] { return onDeviceModelPath(); },
              .folderProblem = [] { return SpeechModelFolder::access(SpeechModelFolder::path()).problem(); },
              .threads = [this] { return int(m_defaults.intValue(QStringLiteral("onDeviceSpeech.threads")).value_or(0)); },
              .device = [this] { return m_defaults.stringValue(SpeechDevices::kSettingKey).value_or(QString()); },
              .gpus = {},
              .notice =
                  [this](const QString& text) {
                      QMetaObject::invokeMethod(qApp, [this, text] {
                          if (onGpuFallback)
                              onGpuFallback(text);
                      }, Qt::QueuedConnection);
                  },
              // Not in the settings window: the end-to-end tests cap decoding
              // so that a generated model (random weights) ends its text.
              .maxTokens = int(defaults.intValue(QStringLiteral("onDeviceSpeech.maxTokens")).value_or(0)),
              .liveIntervalSeconds = 1.0},
          decoder, converters),
      onDevice(QStringLiteral("ja-JP"), onDeviceSpeech, converters),
      elevenLabs(QStringLiteral("scribe_v2"), QStringLiteral("ja"), ScribeAudioPayload::Compression::Flac,
                 ElevenLabsServices{ElevenLabsEngine::baseAddress(defaults), &clock, &decoder, &converters,
                                    /*freeSpace=*/{}, &keyRing}),
      recognisers(std::make_unique<OnDeviceRecogniser>(&onDevice))
{
    recognisers.add(std::make_unique<ElevenLabsRecogniser>(&elevenLabs));
}

std::function<void(std::function<void(std::vector<SpeechGpu>)>)> RecognitionServices::gpuSearch(QObject& context)
{
    return [this, &context](std::function<void(std::vector<SpeechGpu>)> found) {
        onDeviceSpeech.gpus().then(&context, std::move(found));
    };
}

std::optional<QString> RecognitionServices::onDeviceModelPath() const
{
    return SpeechModelFolder::chosenModelPath(
        SpeechModelFolder::path(), m_defaults.stringValue(QString(SpeechModelFolder::kModelSettingKey)).value_or(QString()),
        SpeechModelCatalogue::preference());
}

} // namespace veskaro
