// SPDX-License-Identifier: MIT
// Fills numbers that the cloud recogniser dropped before an ordinal or
// distributive counter, from the on-device reading of the same recording, but
// only where the two readings agree on everything around the gap.
//
//   cloud まず番目の件, on device まず三番目の件 → まず三番目の件 (1 place)
//   cloud 番目と回目,   on device 2番目と3回目   → 2番目と3回目   (2 places)
//
// Left alone: any text where the readings disagree (a different count of a
// counter, different numbers, a different character after the gap).
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace veskaro {
class AudioDuration;
}

namespace veskaro::DroppedNumberRescue {

struct Fill {
    QString text;
    std::int64_t filled = 0; // places filled, at least 1

    friend bool operator==(const Fill&, const Fill&) = default;
};

// Whether some counter in the text stands with nothing usable before it.
[[nodiscard]] bool hasDroppedNumber(const QString& text);
[[nodiscard]] std::optional<Fill> fill(const QString& cloud, const QString& onDevice);

// Whether the finish task should read the recording on the device.
[[nodiscard]] bool shouldCheckOnDevice(const QString& cloudResult, const std::optional<QString>& audioPath,
                                       bool alreadyOnDevice, const AudioDuration& duration);

// Lines for the diagnostic log: they never quote the dictation.
[[nodiscard]] QString filledLogLine(std::int64_t count);
[[nodiscard]] QString notFilledLogLine();

} // namespace veskaro::DroppedNumberRescue
