// SPDX-License-Identifier: MIT
// Building blocks of hand-made RIFF/WAVE files for tests: little-endian
// integers, chunks with whatever size they claim, and the RIFF wrapper.
#pragma once

#include <cmath>

#include <QByteArray>
#include <QtEndian>

namespace veskaro::testing {

inline QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A chunk header claiming `declaredSize`, followed by `body` as it is.
inline QByteArray wavChunk(const char* id, const QByteArray& body, quint32 declaredSize)
{
    return QByteArray(id, 4) + le32(declaredSize) + body;
}

// The 16 bytes of an integer-PCM "fmt " chunk.
inline QByteArray pcmFormatFields(quint16 channels, quint32 sampleRate, quint16 blockAlign, quint16 bitsPerSample)
{
    return le16(1) + le16(channels) + le32(sampleRate) + le32(sampleRate * blockAlign) + le16(blockAlign)
        + le16(bitsPerSample);
}

// "RIFF", its size (what follows it), "WAVE", then the chunks.
inline QByteArray riffWave(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// A real 16 kHz mono 16-bit recording: `seconds` of a quiet 440 Hz tone.
inline QByteArray toneWav(double seconds)
{
    const int frames = int(16000 * seconds);
    QByteArray samples(frames * 2, '\0');
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(3000 * std::sin(2 * M_PI * 440 * i / 16000.0)), samples.data() + 2 * i);
    return riffWave(wavChunk("fmt ", pcmFormatFields(1, 16000, 2, 16), 16) + wavChunk("data", samples, quint32(samples.size())));
}

} // namespace veskaro::testing
