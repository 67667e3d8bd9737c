// SPDX-License-Identifier: MIT
// ggml's compute backends, the modules whisper.cpp computes with: the CPU
// backend in each x86-64 variant and the Vulkan backend for GPUs. They sit in
// the program's module folder and are loaded the first time the recogniser
// needs them, never at start: the Vulkan loader alone maps a dozen libraries
// and opens every GPU driver on the machine.
//
// Of the CPU variants the best one this CPU runs is loaded, by ggml's own
// score (each module knows the instructions it needs and what it gains), so
// one build runs on every x86-64 CPU and uses AVX-512 or VNNI where they are.
// The Vulkan module is loaded in this process only for a GPU that the probe
// (veskaro-gpu-probe, a process of its own) started without trouble: a driver
// that crashes while it starts ends the probe, not the program.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "core/kit/expected.h"
#include "core/platform/on_device_speech.h"
#include "core/recognition/on_device/speech_device.h"

namespace veskaro {

class WhisperBackends {
public:
    // ../lib/veskaro beside the program when installed, ../bin in the build
    // tree (beside the program, its tests and benchmarks); empty when neither
    // holds a CPU module.
    [[nodiscard]] static QString moduleFolder();
    // Loads the best CPU variant, once per process: its name ("haswell",
    // "sse42"), or why the recogniser cannot run.
    [[nodiscard]] static Expected<QString, SpeechError> loadCpu();
    // Loads the Vulkan module, once per process; false when it is not there
    // or does not load.
    [[nodiscard]] static bool loadGpu();
    // whisper's number for the GPU of this name (it counts GPUs in ggml's
    // order), once loadGpu() loaded them; nothing when there is none.
    [[nodiscard]] static std::optional<int> gpuIndex(const QString& name);

    // The GPUs a probe program found usable, from its output: one line per
    // device, "discrete" or "integrated", a tab, the name.
    [[nodiscard]] static std::vector<SpeechGpu> parseProbe(const QByteArray& output);
    // Runs the probe and waits for it (a worker thread's call; up to
    // `timeoutMs`). No GPU when it fails, crashes or takes too long.
    [[nodiscard]] static std::vector<SpeechGpu> probeGpus(int timeoutMs = 30000);
};

} // namespace veskaro
