// SPDX-License-Identifier: MIT
// Sample-format, channel and rate conversion through libswresample.
#pragma once

#include "core/platform/audio_converter.h"

namespace veskaro {

class SwrAudioConverterFactory final : public AudioConverterFactory {
public:
    std::unique_ptr<AudioConverter> make(const AudioFormat& from, const AudioFormat& to) override;
};

} // namespace veskaro
