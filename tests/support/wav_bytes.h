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

// A real 16 kHz mono 16-bit recording of `seconds`, each sample given by `at`
// (the sample's index).
template <class Sample>
QByteArray pcmWav(double seconds, Sample at)
{
    const int frames = int(16000 * seconds);
    QByteArray samples(frames * 2, '\0');
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(at(i)), samples.data() + 2 * i);
    return riffWave(wavChunk("fmt ", pcmFormatFields(1, 16000, 2, 16), 16) + wavChunk("data", samples, quint32(samples.size())));
}

// `seconds` of a quiet 440 Hz tone.
inline QByteArray toneWav(double seconds)
{
    return pcmWav(seconds, [](int i) { return 3000 * std::sin(2 * M_PI * 440 * i / 16000.0); });
}

// A voice-band tone that rises and falls as syllables do (a quarter second
// loud, a quarter second near silence): a recording whose level says someone
// spoke, where a steady tone says nobody did.
inline QByteArray syllablesWav(double seconds)
{
    return pcmWav(seconds, [](int i) {
        const double loudness = (i / 4000) % 2 == 0 ? 1.0 : 0.03;
        return loudness * 6000 * std::sin(2 * M_PI * 220 * i / 16000.0);
    });
}

// Steady hiss at one level, as a fan or a noisy line gives it.
inline QByteArray hissWav(double seconds)
{
    return pcmWav(seconds, [state = 12345u](int) mutable {
        state = state * 1103515245u + 12345u;
        return (double((state >> 8) & 0xffff) / 32768.0 - 1.0) * 2000;
    });
}

} // namespace veskaro::testing
