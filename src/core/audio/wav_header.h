// SPDX-License-Identifier: MIT
// The 44-byte RIFF/WAVE header of 16-bit integer PCM, written by us rather
// than by a library because its bytes are part of what the cloud service
// receives.
#pragma once

#include <QByteArray>

namespace veskaro::WavHeader {

inline constexpr int kSize = 44;

// All integers little-endian, each truncated to its field's width.
[[nodiscard]] QByteArray pcm16(quint64 sampleBytes, quint32 sampleRate, quint16 channels);

} // namespace veskaro::WavHeader
