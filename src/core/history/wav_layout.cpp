// SPDX-License-Identifier: MIT
#include "core/history/wav_layout.h"

#include "core/kit/wav_reader.h"

namespace veskaro {

// Copies the audio position and format that WavReader finds in a file's head into a WavLayout.
std::optional<WavLayout> WavLayout::parse(QByteArrayView head)
{
    // 44 bytes is the smallest usual header: 12 for RIFF and WAVE, 24 for "fmt " and 8 for the
    // "data" header.
    if (head.size() < 44)
        return std::nullopt;
    const std::optional<WavHead> wav = WavReader::read(head);
    if (!wav || !wav->format || wav->format->blockAlign == 0)
        return std::nullopt;
    WavLayout layout;
    layout.dataSizeFieldOffset = wav->dataSizeFieldOffset;
    layout.dataOffset = wav->dataOffset;
    layout.declaredDataSize = wav->declaredDataSize;
    layout.blockAlign = wav->format->blockAlign;
    layout.sampleRate = wav->format->sampleRate;
    return layout;
}

} // namespace veskaro
