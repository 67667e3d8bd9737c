// SPDX-License-Identifier: MIT
// One engine of each kind behind the transcription interface, looked up by
// the engine setting. Offered by the library; the application holds its two
// engines directly.
#pragma once

#include <memory>

#include <QList>

#include "core/recognition/on_device_transcription_engine.h"
#include "core/recognition/engine_kind.h"
#include "core/recognition/transcription_engine.h"

namespace veskaro {

class EngineRegistry {
public:
    // `elevenLabs`: the cloud client (model "scribe_v2", language "ja", no
    // FLAC for dictations), made by the caller, which holds its settings.
    EngineRegistry(const QString& localeIdentifier, OnDeviceSpeech& speech, AudioConverterFactory& converters,
                   std::shared_ptr<TranscriptionEngine> elevenLabs);

    // The cloud engine for elevenLabsScribe, the on-device one for every other kind.
    [[nodiscard]] TranscriptionEngine& engine(EngineKind kind) const;
    [[nodiscard]] QList<TranscriptionEngine*> all() const;

    [[nodiscard]] OnDeviceTranscriptionEngine& onDevice() const { return *m_onDevice; }
    [[nodiscard]] TranscriptionEngine& elevenLabs() const { return *m_elevenLabs; }

private:
    std::shared_ptr<OnDeviceTranscriptionEngine> m_onDevice;
    std::shared_ptr<TranscriptionEngine> m_elevenLabs;
};

} // namespace veskaro
