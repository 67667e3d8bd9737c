// SPDX-License-Identifier: MIT
#include "ui/composition/recognition_services.h"

#include "app/settings/app_settings.h"
#include "core/platform/user_defaults.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/models/speech_model_catalogue.h"
#include "core/recognition/models/speech_model_folder.h"
#include "core/recognition/on_device/on_device_recogniser.h"
#include "ui/composition/recording_panel_services.h"

namespace veskaro {

// Joins the on-device and the ElevenLabs recogniser into one set and tells which kinds it holds.
// The list is static because the settings need it before this object is built. Model path, threads
// and device go in as callbacks that read the current settings, while the token limit and the
// ElevenLabs address are read once at construction. The callbacks hold this object and the panel
// by reference, so both must outlive the recognisers' use of them.
QList<EngineKind> RecognitionServices::kinds()
{
    return {EngineKind::OnDevice, ElevenLabsRecogniser::kind};
}

RecognitionServices::RecognitionServices(const AppSettings& settings, const UserDefaults& defaults, Clock& clock,
                                         const KeyRing& keyRing, RecordingPanelServices& panel)
    : m_settings(settings),
      onDeviceSpeech(
          WhisperOnDeviceSpeech::Settings{
              .modelPath = [this] { return onDeviceModelPath(); },
              .folderProblem = [] { return SpeechModelFolder::access(SpeechModelFolder::path()).problem(); },
              .threads = [this] { return m_settings.recognitionThreads(); },
              .device = [this] { return m_settings.recognitionDevice(); },
              .gpus = {},
              .notice = [&panel](const QString& text) { panel.reportGpuFallback(text); },
              .maxTokens = settings.recognitionMaxTokens(),
              .liveIntervalSeconds = 1.0},
          decoder, converters),
      onDevice(QStringLiteral("ja-JP"), onDeviceSpeech, converters),
      elevenLabs(QStringLiteral("scribe_v2"), QStringLiteral("ja"), ScribeAudioPayload::Compression::Flac,
                 ElevenLabsServices{ElevenLabsEngine::baseAddress(defaults), &clock, &decoder, &converters,
                                    /*freeSpace=*/{}, &keyRing}),
      recognisers(std::make_unique<OnDeviceRecogniser>(&onDevice))
{
    // The on-device recogniser is already in the set, so this one comes second, in the order
    // `kinds()` gives. A new recogniser has to be added in both places, or the assertion fails in
    // debug builds.
    recognisers.add(std::make_unique<ElevenLabsRecogniser>(&elevenLabs));
    Q_ASSERT(recognisers.kinds() == kinds());
}

std::function<void(std::function<void(std::vector<SpeechGpu>)>)> RecognitionServices::gpuSearch(QObject& context)
{
    return [this, &context](std::function<void(std::vector<SpeechGpu>)> found) {
        // The search begins only when the returned function is called, and `found` runs in the
        // thread of `context`.
        onDeviceSpeech.gpus().then(&context, std::move(found));
    };
}

std::optional<QString> RecognitionServices::onDeviceModelPath() const
{
    // Looked up afresh on each call, so a changed choice of model counts from the next one.
    return SpeechModelFolder::chosenModelPath(SpeechModelFolder::path(), m_settings.onDeviceModel(),
                                              SpeechModelCatalogue::preference());
}

} // namespace veskaro
