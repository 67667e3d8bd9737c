// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/speech_device.h"

#include <algorithm>

namespace veskaro::SpeechDevices {

// Turns the stored setting into a device: the CPU name gives a default Choice, a GPU name must
// match a listed one exactly, and an empty setting picks automatically. A named GPU that is absent
// is flagged instead of being replaced by another.
Choice choose(const QString& stored, const std::vector<SpeechGpu>& gpus)
{
    if (stored == kCpu)
        return {};
    if (!stored.isEmpty()) {
        const auto named = std::find_if(gpus.begin(), gpus.end(), [&](const SpeechGpu& g) { return g.name == stored; });
        if (named == gpus.end())
            return {.gpu = std::nullopt, .chosenGpuMissing = true};
        return {.gpu = *named};
    }
    // Kind outranks list order: [integrated A, discrete B] gives B. Within one kind the first
    // listed wins.
    for (const auto kind : {SpeechGpu::Kind::Discrete, SpeechGpu::Kind::Integrated}) {
        const auto first = std::find_if(gpus.begin(), gpus.end(), [&](const SpeechGpu& g) { return g.kind == kind; });
        if (first != gpus.end())
            return {.gpu = *first};
    }
    return {};
}

QString fallbackNotice(const QString& gpuName)
{
    return QStringLiteral("GPU「%1」を使えなかったため、CPU で認識しました").arg(gpuName);
}

} // namespace veskaro::SpeechDevices
