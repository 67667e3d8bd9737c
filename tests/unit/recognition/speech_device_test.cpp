// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/recognition/on_device/speech_device.h"

namespace veskaro {
namespace {

// Runs a table of stored choices and GPU lists through the device chooser and compares the whole
// result, including the flag for a missing GPU. The automatic choice goes by kind first and list
// order second, while a stored name has to match exactly.
TEST(SpeechDeviceTest, AutomaticPrefersADiscreteGpuThenAnIntegratedOneAndANamedGpuIsNeverSwapped)
{
    const SpeechGpu radeon{QStringLiteral("AMD Radeon RX 7600 (RADV NAVI33)"), SpeechGpu::Kind::Discrete};
    const SpeechGpu nvidia{QStringLiteral("NVIDIA GeForce RTX 3060"), SpeechGpu::Kind::Discrete};
    const SpeechGpu intel{QStringLiteral("Intel(R) UHD Graphics 770 (ADL-S GT1)"), SpeechGpu::Kind::Integrated};
    struct Row {
        const char* name;
        QString stored;
        std::vector<SpeechGpu> gpus;
        SpeechDevices::Choice expected;
    };
    // With {nvidia, intel, radeon} the automatic choice is nvidia, the first discrete one; with
    // {intel, radeon} it is radeon, although intel comes first. Choosing the CPU and having no GPU
    // expect the same empty choice; only a named GPU that is not found also sets chosenGpuMissing.
    const Row rows[] = {
        // 自動
        {.name = "integrated listed first", .stored = {}, .gpus = {intel, radeon}, .expected = {.gpu = radeon}},
        {.name = "two discrete: the first listed", .stored = {}, .gpus = {nvidia, intel, radeon},
         .expected = {.gpu = nvidia}},
        {.name = "integrated only", .stored = {}, .gpus = {intel}, .expected = {.gpu = intel}},
        {.name = "no GPU", .stored = {}, .gpus = {}, .expected = {}},
        // CPU, whatever is there
        {.name = "cpu", .stored = QStringLiteral("cpu"), .gpus = {radeon, intel}, .expected = {}},
        // A GPU by name
        {.name = "named integrated beside a discrete one", .stored = intel.name, .gpus = {radeon, intel},
         .expected = {.gpu = intel}},
        {.name = "named GPU gone: the CPU, not another GPU", .stored = nvidia.name, .gpus = {radeon, intel},
         .expected = {.gpu = std::nullopt, .chosenGpuMissing = true}},
        {.name = "name differs in case", .stored = radeon.name.toLower(), .gpus = {radeon},
         .expected = {.gpu = std::nullopt, .chosenGpuMissing = true}},
    };
    for (const Row& row : rows) {
        // Adds the row's name to a failure message, as the comparison below is shared by the whole
        // table.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpeechDevices::choose(row.stored, row.gpus), row.expected);
    }
}

} // namespace
} // namespace veskaro
