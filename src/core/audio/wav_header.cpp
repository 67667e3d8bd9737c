// SPDX-License-Identifier: MIT
#include "core/audio/wav_header.h"

#include <QtEndian>

namespace veskaro::WavHeader {

namespace {
// Builds the header by appending its fields in file order, integers going through two helpers that
// fix the byte order whatever the host's.
void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
} // namespace

QByteArray pcm16(quint64 sampleBytes, quint32 sampleRate, quint16 channels)
{
    QByteArray h;
    h.reserve(kSize);
    h.append("RIFF", 4);
    // Counts what follows this field: 44 - 8 = 36 header bytes, plus the samples.
    put32(h, quint32(sampleBytes + 36));
    h.append("WAVE", 4);
    h.append("fmt ", 4);
    put32(h, 16);
    put16(h, 1); // integer PCM
    put16(h, channels);
    put32(h, sampleRate);
    // Bytes per second: 16000 Hz in mono gives 16000 * 1 * 2 = 32000.
    put32(h, quint32(quint64(sampleRate) * channels * 2));
    put16(h, quint16(channels * 2));
    put16(h, 16);
    h.append("data", 4);
    put32(h, quint32(sampleBytes));
    return h;
}

} // namespace veskaro::WavHeader
