// SPDX-License-Identifier: MIT
// The recording that is being written right now. Housekeeping that rewrites
// or deletes history files (the header repair sweep, "delete all") asks it
// first and leaves that file alone. The recorder implements it.
#pragma once

#include <chrono>

#include <QString>

namespace veskaro {

class ActiveRecording {
public:
    virtual ~ActiveRecording() = default;
    // The absolute path of the WAV being written, or an empty string when
    // nothing records. Called from background threads: must be thread-safe.
    [[nodiscard]] virtual QString activeRecordingPath() const = 0;
};

// Without a recorder to ask, a file written to this recently is taken to be a
// recording in progress: the recorder touches its file many times a second.
inline constexpr std::chrono::seconds kRecentWriteGrace{10};

} // namespace veskaro
