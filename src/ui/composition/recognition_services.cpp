// SPDX-License-Identifier: MIT
#include "ui/composition/recognition_services.h"

#include "core/recognition/speech_model_catalogue.h"
#include "core/recognition/speech_model_folder.h"
#include "platform/user_defaults.h"

namespace veskaro {

RecognitionServices::RecognitionServices(UserDefaults& defaults, Clock& clock, const KeyRing& keyRing)
    : m_defaults(defaults),
      onDeviceSpeech(
          WhisperOnDeviceSpeech::Settings{
              .modelPath = [this] { return onDeviceModelPath(); },
              .folderProblem = [] { return SpeechModelFolder::access(SpeechModelFolder::path()).problem(); },
              .threads = [this] { return int(m_defaults.intValue(QStringLiteral("onDeviceSpeech.threads")).value_or(0)); },
              // Not in the settings window: the end-to-end tests cap decoding
              // so that a generated model (random weights) ends its text.
              .maxTokens = int(defaults.intValue(QStringLiteral("onDeviceSpeech.maxTokens")).value_or(0)),
              .liveIntervalSeconds = 1.0},
          decoder, converters),
      onDevice(QStringLiteral("ja-JP"), onDeviceSpeech, converters),
      onDeviceFiles(QStringLiteral("ja-JP"), onDeviceSpeech, converters),
      elevenLabs(QStringLiteral("scribe_v2"), QStringLiteral("ja"), ScribeAudioPayload::Compression::Flac,
                 ElevenLabsServices{ElevenLabsEngine::baseAddress(defaults), &clock, &decoder, &converters,
                                    /*freeSpace=*/{}, &keyRing})
{
}

std::optional<QString> RecognitionServices::onDeviceModelPath() const
{
    return SpeechModelFolder::chosenModelPath(
        SpeechModelFolder::path(), m_defaults.stringValue(QString(SpeechModelFolder::kModelSettingKey)).value_or(QString()),
        SpeechModelCatalogue::preference());
}

} // namespace veskaro
