// SPDX-License-Identifier: MIT
// Reads the header of a RIFF/WAVE file: the chunks are walked from offset 12
// up to the first "data" chunk (each padded to an even size), taking the
// fields of the "fmt " chunk before it. What the fields are worth — a frame
// size of 0, a sample rate of 0, a data size that claims more than the file
// holds — is the caller's judgement.
#pragma once

#include <optional>

#include <QByteArrayView>
#include <QtGlobal>

class QIODevice;

namespace veskaro {

struct WavFormat {
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 blockAlign = 0; // bytes per sample frame, as written
    quint16 bitsPerSample = 0;
};

struct WavHead {
    // The last "fmt " chunk before the data whose 16 bytes of fields are there.
    std::optional<WavFormat> format;
    qint64 dataSizeFieldOffset = 0; // offset of the "data" chunk's size field
    qint64 dataOffset = 0;          // first audio byte
    quint32 declaredDataSize = 0;
};

namespace WavReader {

// nullopt unless the bytes start with "RIFF", "WAVE" and hold the header of a
// "data" chunk.
[[nodiscard]] std::optional<WavHead> read(QByteArrayView bytes);
// The same, read from a device that can seek (a file), without loading the audio.
[[nodiscard]] std::optional<WavHead> read(QIODevice& device);

} // namespace WavReader
} // namespace veskaro
