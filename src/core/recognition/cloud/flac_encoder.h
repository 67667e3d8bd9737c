// SPDX-License-Identifier: MIT
// Turns 16-bit mono PCM into a native FLAC stream (RFC 9639) for the cloud
// upload. libFLAC does the compression; we collect its frames, take the
// STREAMINFO out of the codec's cookie, check that everything it produced
// agrees with the input, and write the stream ourselves: "fLaC", one
// STREAMINFO block, the frames. Anything unexpected gives nothing, and the
// caller sends WAV instead, so a codec that behaves differently never
// produces a damaged upload.
#pragma once

#include <optional>

#include <QByteArray>

namespace veskaro::FlacEncoder {

inline constexpr qint64 kFramesPerPacket = 4608;
// At most four packets' worth of samples per hand-over to the codec.
inline constexpr qint64 kMaxFramesPerInput = 18432;
inline constexpr int kMaxSampleRate = 1048575; // 20 bits in STREAMINFO

// What one encoding pass collected.
struct EncodedParts {
    QByteArray frames;   // the encoded packets back to back, one FLAC frame each
    qint64 packets = 0;  // how many packets the codec produced
    qint64 fedFrames = 0; // how many sample frames were handed to the codec
    std::optional<QByteArray> cookie; // the codec's cookie after the last packet
};

// The values of a 34-byte STREAMINFO block (the MD5 signature is not read).
struct StreamInfo {
    qint64 minimumBlockSize = 0;
    qint64 maximumBlockSize = 0;
    qint64 sampleRate = 0;
    qint64 channelCount = 0;
    qint64 bitsPerSample = 0;
    qint64 totalSamples = 0;

    // Nothing unless exactly 34 bytes.
    [[nodiscard]] static std::optional<StreamInfo> fromBytes(const QByteArray& block);
};

// `pcm16`: signed 16-bit little-endian samples, one channel, no header.
[[nodiscard]] std::optional<QByteArray> encode(const QByteArray& pcm16, int sampleRate);
[[nodiscard]] std::optional<EncodedParts> encodedParts(const QByteArray& pcm16, int sampleRate);
[[nodiscard]] std::optional<QByteArray> container(const EncodedParts& parts, qint64 totalFrames, int sampleRate);
// The 34 STREAMINFO bytes inside a codec cookie: exactly one 50-byte 'dfLa' box.
[[nodiscard]] std::optional<QByteArray> streamInfoFromMagicCookie(const QByteArray& cookie);

} // namespace veskaro::FlacEncoder
