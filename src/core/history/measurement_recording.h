// SPDX-License-Identifier: MIT
// The recording of a typing-speed voice measurement. The test window promises
// that it keeps neither the voice nor the text, so once the measurement has
// its text the recorder's WAV goes together with any sidecar written beside it.
#pragma once

#include <QString>

namespace veskaro::MeasurementRecording {

// Removes the recording and its sidecar ("<base>.txt"), each only when it is a
// file or a link (a link is removed, never followed; a folder stays). True
// when neither is left.
bool discard(const QString& recordingPath);

} // namespace veskaro::MeasurementRecording
