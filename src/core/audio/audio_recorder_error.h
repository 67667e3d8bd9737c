// SPDX-License-Identifier: MIT
// Why a recording could not start or did not go on. The Japanese text is for
// the status line; the log-safe text names no file and no device.
#pragma once

#include <QString>

namespace veskaro {

struct AudioRecorderError {
    enum class Kind {
        StartTimedOut,     // the sound system did not answer within the limit
        FolderUnavailable, // the history folder cannot be created or written
        FileNotCreated,    // the recording file could not be made
        DeviceUnavailable, // no microphone could be opened
        DeviceLost,        // the microphone went away while recording
    };
    Kind kind = Kind::DeviceUnavailable;
    QString detail; // log-safe: an errno text or the sound server's reason

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;
    friend bool operator==(const AudioRecorderError& a, const AudioRecorderError& b) { return a.kind == b.kind; }
};

} // namespace veskaro
