// SPDX-License-Identifier: MIT
// The device the on-device recogniser computes on, and which one a dictation
// uses. The user's choice is stored as a text under "onDeviceSpeech.device":
// absent for automatic, "cpu", or a GPU's name as its driver gives it
// ("AMD Radeon 780M (RADV GFX1103_R1)"), so that the choice survives a GPU
// being added or the order of the devices changing.
//
// Automatic prefers a discrete GPU, then an integrated one, then the CPU.
// A GPU chosen by name that is not there now is not replaced by another: the
// recogniser falls back to the CPU and says so.
#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace veskaro {

struct SpeechGpu {
    enum class Kind { Discrete, Integrated };
    QString name;
    Kind kind = Kind::Discrete;
    friend bool operator==(const SpeechGpu&, const SpeechGpu&) = default;
};

namespace SpeechDevices {

inline const QString kSettingKey = QStringLiteral("onDeviceSpeech.device");
inline const QString kCpu = QStringLiteral("cpu");

struct Choice {
    // Nothing: the CPU.
    std::optional<SpeechGpu> gpu;
    // The GPU the user chose by name is not among the usable ones.
    bool chosenGpuMissing = false;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// `stored`: the setting's text (empty when automatic); `gpus`: the usable
// GPUs in the order the system lists them.
[[nodiscard]] Choice choose(const QString& stored, const std::vector<SpeechGpu>& gpus);

// The notice of a dictation recognised on the CPU because the GPU failed or
// is not there.
[[nodiscard]] QString fallbackNotice(const QString& gpuName);

} // namespace SpeechDevices

} // namespace veskaro
