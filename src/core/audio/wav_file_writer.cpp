// SPDX-License-Identifier: MIT
#include "core/audio/wav_file_writer.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "core/kit/pcm_buffer.h"
#include "core/audio/wav_header.h"

namespace veskaro {

// Streams audio buffers into a WAV file. create() opens the file and writes a header declaring 0
// bytes; write() converts each buffer to interleaved 16-bit samples and passes it to
// appendBytes(), which adds it whole or not at all; finish() rewrites the header with the real
// size and closes. The descriptor doubles as the state: once it is -1, write() and finish() return
// false.
Expected<std::unique_ptr<WavFileWriter>, files::FileError> WavFileWriter::create(const QString& path,
                                                                                 quint32 sampleRate,
                                                                                 quint16 channels,
                                                                                 qint64 framesPerBuffer)
{
    auto fd = files::createExclusive(path);
    if (!fd)
        return unexpected(fd.error());
    std::unique_ptr<WavFileWriter> writer(new WavFileWriter(path, *fd, sampleRate, channels, framesPerBuffer));
    const QByteArray header = WavHeader::pcm16(0, sampleRate, channels);
    if (!writer->appendBytes(header.constData(), header.size())) {
        // Saved first, since close and unlink may change errno. Setting the descriptor to -1 keeps
        // the destructor's finish() off the closed file.
        const int err = errno;
        ::close(std::exchange(writer->m_fd, -1));
        ::unlink(QFile::encodeName(path).constData());
        return unexpected(files::FileError{files::FileErrorKind::Io, err,
                                           QStringLiteral("write header: ") + QString::fromLocal8Bit(std::strerror(err))});
    }
    // appendBytes() counted the header as data, so the count starts over; from here on the flag
    // makes it add the header size to its offsets.
    writer->m_dataBytes = 0;
    writer->m_headerWritten = true;
    return writer;
}

WavFileWriter::WavFileWriter(QString path, int fd, quint32 rate, quint16 channels, qint64 framesPerBuffer)
    : m_path(std::move(path)), m_fd(fd), m_rate(rate), m_channels(channels)
{
    m_scratch.resize(size_t(std::max<qint64>(framesPerBuffer, 1) * channels));
}

WavFileWriter::~WavFileWriter()
{
    finish();
}

std::int16_t WavFileWriter::toInt16(float v)
{
    // NaN fails both range tests below and would reach the integer conversion, which has no
    // defined result for it.
    if (std::isnan(v))
        return 0;
    const float scaled = v * 32768.0f;
    // Clipped while still a float, because 1.0 scales to 32768, one more than 16 bits can hold.
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return std::int16_t(std::lrintf(scaled));
}

bool WavFileWriter::appendBytes(const char* data, qint64 size)
{
    const off_t start = m_headerWritten ? off_t(WavHeader::kSize + m_dataBytes) : 0;
    qint64 done = 0;
    while (done < size) {
        // May take only part of the data; the loop goes on from there, and an interrupted call is
        // repeated.
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Truncating does not move the file position, so it is also set back; otherwise the next
        // write would leave a gap of zeros.
        if (n <= 0) {
            // A half-written buffer would shift every later frame: cut it off.
            [[maybe_unused]] const int r = ::ftruncate(m_fd, start);
            ::lseek(m_fd, start, SEEK_SET);
            return false;
        }
        done += n;
    }
    m_dataBytes += size;
    return true;
}

bool WavFileWriter::write(const PcmBuffer& buffer)
{
    if (m_fd < 0)
        return false;
    const AudioFormat& f = buffer.format();
    const qint64 frames = buffer.frameLength();
    if (frames <= 0 || f.channels != m_channels)
        return false;
    const size_t samples = size_t(frames) * m_channels;
    // Already in the file's sample layout, so it goes out without conversion.
    if (f.sampleFormat == SampleFormat::Int16 && f.interleaved)
        return appendBytes(buffer.block(0), qint64(samples) * 2);
    if (m_scratch.size() < samples)
        m_scratch.resize(samples); // only for a buffer larger than announced
    std::int16_t* out = m_scratch.data();
    for (int c = 0; c < m_channels; ++c) {
        if (f.sampleFormat == SampleFormat::Float32) {
            // Interleaved input starts at sample c and steps over the other channels; planar input
            // has a block per channel. In stereo, frame 3 of channel 1 lands at index 7.
            const float* in = f.interleaved ? buffer.floatChannel(0) + c : buffer.floatChannel(c);
            const int step = f.interleaved ? m_channels : 1;
            for (qint64 i = 0; i < frames; ++i)
                out[i * m_channels + c] = toInt16(in[i * step]);
        } else {
            // Only planar 16-bit data gets here, as the interleaved kind returned above, so a step
            // of 1 is right.
            const std::int16_t* in = buffer.int16Samples(c);
            for (qint64 i = 0; i < frames; ++i)
                out[i * m_channels + c] = in[i];
        }
    }
    return appendBytes(reinterpret_cast<const char*>(out), qint64(samples) * 2);
}

bool WavFileWriter::finish()
{
    if (m_fd < 0)
        return false;
    // The size fields are 32 bits wide: a recording past 4 GiB declares what fits.
    const quint64 declared = std::min<quint64>(quint64(m_dataBytes), 0xFFFFFFFFull - 36 - 1) & ~quint64(1);
    // The cap is 4294967258, even and small enough that the RIFF size, 36 more, still fits in 32
    // bits.
    const QByteArray header = WavHeader::pcm16(declared, m_rate, m_channels);
    const bool ok = ::pwrite(m_fd, header.constData(), size_t(header.size()), 0) == header.size();
    ::close(std::exchange(m_fd, -1));
    return ok;
}

} // namespace veskaro
