// SPDX-License-Identifier: MIT
// How long a recording is, read from its WAV header: the dropped-number rescue
// only re-reads a recording that has sound in it.
#pragma once

#include <optional>

#include <QString>

namespace veskaro {

// The length of an audio file in seconds. Behind an interface so that callers
// can be tested without files.
class AudioDuration {
public:
    virtual ~AudioDuration() = default;
    // 0 when there is no file, it cannot be read, or its rate is not positive.
    [[nodiscard]] virtual double audioSeconds(const std::optional<QString>& path) const = 0;
};

// Reads the RIFF/WAVE header: frames in the data chunk divided by the sample
// rate. A data size that claims more than the file holds (a recording whose
// header was never finished) counts only the bytes that are there.
class WavDuration final : public AudioDuration {
public:
    [[nodiscard]] double audioSeconds(const std::optional<QString>& path) const override;
};

} // namespace veskaro
