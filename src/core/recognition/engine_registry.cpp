// SPDX-License-Identifier: MIT
#include "core/recognition/engine_registry.h"

namespace veskaro {

// Creates the on-device engine itself, shares ownership of the cloud engine it is given, and hands
// out either by kind.
EngineRegistry::EngineRegistry(const QString& localeIdentifier, OnDeviceSpeech& speech,
                               AudioConverterFactory& converters, std::shared_ptr<TranscriptionEngine> elevenLabs)
    : m_onDevice(std::make_shared<OnDeviceTranscriptionEngine>(localeIdentifier, speech, converters)),
      m_elevenLabs(std::move(elevenLabs))
{
    // engine() and elevenLabs() dereference this pointer without a check.
    Q_ASSERT(m_elevenLabs);
}

TranscriptionEngine& EngineRegistry::engine(EngineKind kind) const
{
    if (kind == EngineKind::ElevenLabsScribe)
        return *m_elevenLabs;
    return *m_onDevice;
}

QList<TranscriptionEngine*> EngineRegistry::all() const
{
    // Plain pointers that stay owned by the registry's shared pointers; do not delete them.
    return {m_onDevice.get(), m_elevenLabs.get()};
}

} // namespace veskaro
