// SPDX-License-Identifier: MIT
// The recognisers: whisper.cpp on this computer with the model the user
// chose, on the device chosen in the settings (nothing of it is loaded before
// the on-device engine is first prepared), and ElevenLabs in the cloud at the
// address its own setting gives; each hears dictations and files. Part of
// the composition root.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>

#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/recognition/common/engine_kind.h"
#include "core/recognition/common/engine_registry.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "platform/linux/ffmpeg/ffmpeg_module.h"
#include "platform/linux/whisper/whisper_on_device_speech.h"

namespace veskaro {

class AppSettings;
class Clock;
class KeyRing;
class RecordingPanelServices;
class UserDefaults;

class RecognitionServices final : public QObject {
    Q_OBJECT
private:
    const AppSettings& m_settings;

public:
    // The kinds of the recognisers registered below, in the same order: the
    // settings, loaded before the recognisers exist, accept these.
    [[nodiscard]] static QList<EngineKind> kinds();

    // `defaults`: the cloud recogniser's address, which its client reads;
    // `panel`: where a recognition that left its GPU for the CPU is told.
    RecognitionServices(const AppSettings& settings, const UserDefaults& defaults, Clock& clock, const KeyRing& keyRing,
                        RecordingPanelServices& panel);

    // The model file the on-device recogniser loads; nothing without one.
    [[nodiscard]] std::optional<QString> onDeviceModelPath() const;

    // The GPUs the on-device recogniser can use, for the settings' device
    // list, answered on `context`'s thread. The probe runs in a process of
    // its own: nothing of a GPU's driver comes into this one for the list.
    [[nodiscard]] std::function<void(std::function<void(std::vector<SpeechGpu>)>)> gpuSearch(QObject& context);

    // FFmpeg itself is loaded when a file is first decoded or converted.
    LazySwrAudioConverterFactory converters;
    LazyFfmpegAudioFileDecoder decoder;
    WhisperOnDeviceSpeech onDeviceSpeech;
    OnDeviceSpeechEngine onDevice;
    // Whether a key may be sent to its address is still decided per request.
    ElevenLabsEngine elevenLabs;
    // The recognisers the user can choose, in the settings picker's order:
    // a new recogniser is registered here.
    EngineRegistry recognisers;
};

} // namespace veskaro
