// SPDX-License-Identifier: MIT
// Writes a recording as it arrives: RIFF/WAVE, signed 16-bit little-endian,
// interleaved, at the rate and channel count it was opened with. Float
// samples are clipped into range, never wrapped (1.5 becomes 32767, not a
// negative sample). The two size fields are filled in by finish(); a file
// that was never finished declares 0 bytes, and the history repair mends it.
// write() runs on the audio thread: it allocates nothing for buffers up to
// the size given at creation.
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "core/kit/expected.h"
#include "core/kit/files.h"

namespace veskaro {

class PcmBuffer;

class WavFileWriter {
public:
    // Creates the file exclusively (0600, never through a link) and writes its
    // header. `framesPerBuffer` sizes the conversion space.
    [[nodiscard]] static Expected<std::unique_ptr<WavFileWriter>, files::FileError> create(
        const QString& path, quint32 sampleRate, quint16 channels, qint64 framesPerBuffer = 4096);
    ~WavFileWriter(); // finishes the file

    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Appends the buffer's frames. The buffer must have the file's channel
    // count; a buffer that cannot be written whole is left out entirely, so
    // the file stays frame-aligned. Returns whether it was written.
    bool write(const PcmBuffer& buffer);
    // Fills in the size fields and closes the file; later calls do nothing.
    // Returns whether the header was written.
    bool finish();

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] qint64 framesWritten() const { return m_dataBytes / (2 * qint64(m_channels)); }

    // The 16-bit value of a float sample: ±1.0 is full scale (×32768, as the
    // sound server converts), rounded, clipped to −32768…32767; NaN is 0.
    [[nodiscard]] static std::int16_t toInt16(float v);

private:
    WavFileWriter(QString path, int fd, quint32 rate, quint16 channels, qint64 framesPerBuffer);
    bool appendBytes(const char* data, qint64 size);

    QString m_path;
    int m_fd = -1;
    quint32 m_rate = 0;
    quint16 m_channels = 0;
    qint64 m_dataBytes = 0;
    bool m_headerWritten = false;
    std::vector<std::int16_t> m_scratch;
};

} // namespace veskaro
