// SPDX-License-Identifier: MIT
// Small generated audio for the recognition tests: speech-like tones with a
// little deterministic noise, so that compressors have real work to do.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QtEndian>

namespace veskaro::testing {

inline std::vector<float> tone(qint64 frames, double rate, double hz = 220, float amplitude = 0.3f)
{
    std::vector<float> out(static_cast<size_t>(frames));
    quint32 seed = 12345;
    for (qint64 i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (float(seed >> 16) / 65536.0f - 0.5f) * 0.01f;
        out[size_t(i)] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / rate)) + noise;
    }
    return out;
}

// Full-scale white noise: nothing compresses it.
inline std::vector<float> noise(qint64 frames)
{
    std::vector<float> out(static_cast<size_t>(frames));
    quint32 seed = 987654321;
    for (auto& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s = float(qint32(seed)) / 2147483648.0f;
    }
    return out;
}

inline QByteArray pcm16(const std::vector<float>& samples)
{
    QByteArray out(qsizetype(samples.size() * 2), '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        const float v = std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f);
        qToLittleEndian<qint16>(qint16(std::lround(v)), out.data() + i * 2);
    }
    return out;
}

} // namespace veskaro::testing
