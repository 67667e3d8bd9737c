// SPDX-License-Identifier: MIT
// Writes whisper.cpp model files with random weights, for tests and
// benchmarks where no real model can be downloaded. The header's shape is
// chosen; the mel filters and the vocabulary are whisper.cpp's own, read from
// its test model files ("models/for-tests-ggml-*.bin" in its source tree).
//
// Random weights decode to random tokens, so the decoder is wired to say one
// word whatever it hears: its final layer norm outputs a constant vector in
// the direction of that word's embedding. With a token cap the text is then
// the word repeated, the same on every run: real decoding work, a known text.
#pragma once

#include <QString>

namespace veskaro::testing {

struct WhisperShape {
    int vocab = 51865;
    int audioContext = 1500;
    int audioState = 64;
    int audioHeads = 2;
    int audioLayers = 2;
    int textContext = 448;
    int textState = 64;
    int textHeads = 2;
    int textLayers = 2;
    int mels = 80;

    // A few MiB: fast enough for every test.
    static WhisperShape tiny() { return {}; }
    // Under a MiB, for tests that read the file's layout only: its few
    // tokens do not include the word, so it says nothing sensible.
    static WhisperShape layoutOnly() { return {100, 16, 8, 2, 1, 8, 8, 2, 1, 80}; }
    // The shapes of the published models, for benchmarks.
    static WhisperShape small() { return {51865, 1500, 768, 12, 12, 448, 768, 12, 12, 80}; }
    static WhisperShape medium() { return {51865, 1500, 1024, 16, 24, 448, 1024, 16, 24, 80}; }
    static WhisperShape largeV3Turbo() { return {51866, 1500, 1280, 20, 32, 448, 1280, 20, 4, 128}; }
};

// The word every generated model says ("こんにちは", one token).
QString whisperTestWord();

// whisper.cpp's test model file with the real filters and vocabulary.
QString whisperVocabularySource();

// Writes the model (16-bit weights) to `path`. Empty on success, else why not.
QString writeWhisperTestModel(const QString& path, const WhisperShape& shape, unsigned seed = 1);

} // namespace veskaro::testing
