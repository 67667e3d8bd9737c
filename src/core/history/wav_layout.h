// SPDX-License-Identifier: MIT
// Where the audio of a RIFF/WAVE file lies, read from the head of the file:
// the chunks are walked from offset 12 up to the "data" chunk, taking the
// sample rate and frame size from the "fmt " chunk before it.
#pragma once

#include <optional>

#include <QByteArrayView>
#include <QtGlobal>

namespace veskaro {

struct WavLayout {
    static constexpr qsizetype kHeadBytes = 8192; // how much of a file is examined

    qint64 dataSizeFieldOffset = 0; // file offset of the "data" chunk's size field
    qint64 dataOffset = 0;          // first audio byte
    quint32 declaredDataSize = 0;
    quint16 blockAlign = 0;         // bytes per sample frame
    quint32 sampleRate = 0;

    // nullopt unless the head holds "RIFF", "WAVE", a "fmt " chunk with a
    // non-zero frame size and, after it, the header of a "data" chunk.
    [[nodiscard]] static std::optional<WavLayout> parse(QByteArrayView head);
};

} // namespace veskaro
