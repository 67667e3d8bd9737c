// SPDX-License-Identifier: MIT
// The speed of a long transfer and the time it still needs, from the bytes
// counted so far: over the last few seconds, so that a pause or a faster
// stretch shows soon, and nothing until a second of data is in (the first
// burst says little).
#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include <QtGlobal>

namespace veskaro {

class TransferRate {
public:
    static constexpr std::chrono::seconds kWindow{5};
    static constexpr std::chrono::seconds kMinimumSpan{1};

    // `totalBytes` so far, counted at the monotonic time `at`.
    void add(std::chrono::nanoseconds at, qint64 totalBytes);
    void reset() { m_samples.clear(); }

    [[nodiscard]] std::optional<double> bytesPerSecond() const;
    // Whole seconds, rounded up; nothing while the speed is unknown or zero.
    [[nodiscard]] std::optional<qint64> secondsLeft(qint64 remainingBytes) const;

private:
    struct Sample {
        std::chrono::nanoseconds at;
        qint64 bytes;
    };
    std::deque<Sample> m_samples;
};

} // namespace veskaro
