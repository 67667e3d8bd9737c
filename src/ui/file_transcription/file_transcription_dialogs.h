// SPDX-License-Identifier: MIT
// The panels and alerts of the file transcription, for the composition root
// to hand to the flow: the audio file chooser (the types FFmpeg reads), the
// save panel for text, the alert, and showing a saved file in the file
// manager.
#pragma once

#include "app/file_transcription/file_transcription_flow.h"

class QWidget;

namespace veskaro::FileTranscriptionDialogs {

// The name patterns of the audio files offered by the chooser.
[[nodiscard]] QStringList audioNamePatterns();
// Fills the window side of `services`; `parent` is the window the panels belong to.
void install(FileTranscriptionServices& services, std::function<QWidget*()> parent);

} // namespace veskaro::FileTranscriptionDialogs
