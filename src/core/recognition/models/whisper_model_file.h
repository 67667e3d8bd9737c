// SPDX-License-Identifier: MIT
// Whether a file holds a whole whisper.cpp model, read from its own layout:
// the magic, the shape (eleven numbers), the mel filters, the vocabulary,
// then each weight's header (dimensions, name, type) followed by its data.
// The shape says which weights a model of it has and how large each is; a
// file is whole when every one of them is there exactly once, at its size,
// and nothing follows the last.
//
// whisper.cpp itself loads a file that stops before its first weight as an
// empty model (it recognises nothing, with no error), and aborts the process
// on an unknown weight type: a model is read here before it ever reaches it.
//
//   the first 300 KB of ggml-small.bin  → "ファイルが途中で切れています（重み 0 / 479 個）"
//   a whole model with 1 KB appended    → "ファイルの終わりに余分なデータ（1 KB）があります"
//   a whole model                       → nothing
// Only the layout is read: the weights' values are never looked at.
#pragma once

#include <optional>

#include <QString>

namespace veskaro::WhisperModelFile {

// How ggml stores one type: elements per block, bytes per block.
struct TypeLayout {
    int blockElements = 1;
    int blockBytes = 4;
    friend bool operator==(const TypeLayout&, const TypeLayout&) = default;
};

// The types whisper.cpp's converter and quantizer write, by ggml's number.
[[nodiscard]] std::optional<TypeLayout> typeLayout(int ggmlType);
// The ggml type of a model's large weights for the shape's "ftype" (its
// quantization version stripped); nothing for one this program cannot load.
[[nodiscard]] std::optional<int> weightType(int ftype);

// Nothing when the file at `path` is a whole whisper model; otherwise why
// not, in the user's words (the caller names the file).
[[nodiscard]] std::optional<QString> problem(const QString& path);

// What the file's header says it is, whatever its name claims:
//   a converted ggml-small.bin      → "small 相当・多言語・F16"
//   a quantized English-only tiny   → "tiny 相当・英語専用・Q5_1"
// Nothing when the file does not start with a whisper model's header.
[[nodiscard]] std::optional<QString> shapeText(const QString& path);

} // namespace veskaro::WhisperModelFile
