// SPDX-License-Identifier: MIT
// Whether a recording's own level says nobody spoke: the second witness,
// beside whisper's no-speech probability, that a final text which failed its
// check is no dictation at all, so that a mis-pressed key ends at once
// instead of in a redo through every temperature.
//
//   digital silence, or a microphone far too quiet   → heard nothing
//   a fan, hum or hiss at one steady level            → heard nothing
//   speech, even over that noise (syllables and pauses
//   rise and fall by well over 6 dB)                  → speech
//
// Left alone: a recording under a third of a second, which has too few
// frames to tell a level's spread.
//
// As whisper.cpp's own reference for live input (vad_simple in its examples)
// it looks at energy after a 100 Hz high-pass, not at the words.
#pragma once

#include <span>

namespace veskaro::RecordingLevel {

[[nodiscard]] bool heardNothing(std::span<const float> samples, int sampleRate);

} // namespace veskaro::RecordingLevel
