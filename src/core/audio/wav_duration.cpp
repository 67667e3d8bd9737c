// SPDX-License-Identifier: MIT
#include "core/audio/wav_duration.h"

#include <QFile>
#include <QtEndian>

namespace veskaro {
namespace {

constexpr qint64 kChunkHeaderSize = 8;

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

} // namespace

double WavDuration::audioSeconds(const std::optional<QString>& path) const
{
    if (!path || path->isEmpty())
        return 0;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return 0;

    const qint64 fileSize = file.size();
    quint32 sampleRate = 0;
    quint32 blockAlign = 0;
    bool haveFormat = false;
    while (file.pos() + kChunkHeaderSize <= fileSize) {
        const QByteArray header = file.read(kChunkHeaderSize);
        if (header.size() != kChunkHeaderSize)
            return 0;
        const QByteArray id = header.left(4);
        const qint64 size = le32(header.constData() + 4);
        const qint64 bodyStart = file.pos();
        if (id == "fmt ") {
            const QByteArray fmt = file.read(16);
            if (fmt.size() != 16)
                return 0;
            const quint16 channels = le16(fmt.constData() + 2);
            sampleRate = le32(fmt.constData() + 4);
            blockAlign = le16(fmt.constData() + 12);
            const quint16 bitsPerSample = le16(fmt.constData() + 14);
            if (blockAlign == 0)
                blockAlign = quint32(channels) * ((bitsPerSample + 7u) / 8u);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || sampleRate == 0 || blockAlign == 0)
                return 0;
            const qint64 available = std::max<qint64>(0, fileSize - bodyStart);
            const qint64 bytes = std::min(size, available);
            return double(bytes / blockAlign) / double(sampleRate);
        }
        // Chunks are padded to an even size.
        if (!file.seek(bodyStart + size + (size & 1)))
            return 0;
    }
    return 0;
}

} // namespace veskaro
