// SPDX-License-Identifier: MIT
#include "core/kit/wav_reader.h"

#include <QByteArray>
#include <QIODevice>
#include <QtEndian>

namespace veskaro::WavReader {

namespace {

// Finds the audio of a RIFF/WAVE source by stepping from one chunk header to the next. One walk
// serves both memory and devices: each read() hands it a callback that gives fewer bytes than
// asked, or none, at the end of the source, and the walk takes a short read as missing data.
constexpr qint64 kRiffHeaderSize = 12;
constexpr qint64 kChunkHeaderSize = 8;
constexpr qint64 kFormatFieldsSize = 16;

// The walk over any source of bytes: `readAt(offset, length)` gives what is
// there, shorter at the end of the source.
template <class ReadAt>
std::optional<WavHead> walk(qint64 size, const ReadAt& readAt)
{
    const QByteArray riff = readAt(0, kRiffHeaderSize);
    if (riff.size() != kRiffHeaderSize || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavHead head;
    for (qint64 at = kRiffHeaderSize; at + kChunkHeaderSize <= size;) {
        const QByteArray header = readAt(at, kChunkHeaderSize);
        if (header.size() != kChunkHeaderSize)
            return std::nullopt;
        const QByteArrayView id = QByteArrayView(header).first(4);
        const quint32 chunkSize = qFromLittleEndian<quint32>(header.constData() + 4);
        const qint64 body = at + kChunkHeaderSize;
        if (id == QByteArrayView("data")) {
            head.dataSizeFieldOffset = at + 4;
            head.dataOffset = body;
            head.declaredDataSize = chunkSize;
            return head;
        }
        if (id == QByteArrayView("fmt ")) {
            const QByteArray fields = readAt(body, kFormatFieldsSize);
            // A "fmt " chunk cut short is passed over, which leaves any format found earlier in
            // place.
            if (fields.size() == kFormatFieldsSize) {
                const char* f = fields.constData();
                head.format = WavFormat{qFromLittleEndian<quint16>(f + 2), qFromLittleEndian<quint32>(f + 4),
                                        qFromLittleEndian<quint16>(f + 12), qFromLittleEndian<quint16>(f + 14)};
            }
        }
        // Widened to 64 bits before adding, so a size near 4 GiB cannot wrap and send the walk
        // backwards. An odd size skips one pad byte: a chunk at 12 with size 5 leads to 12 + 8 + 5
        // + 1 = 26.
        at = body + qint64(chunkSize) + qint64(chunkSize % 2);
    }
    return std::nullopt;
}

} // namespace

std::optional<WavHead> read(QByteArrayView bytes)
{
    return walk(bytes.size(), [bytes](qint64 offset, qint64 length) {
        // sliced() needs a range inside the view, hence this check and the clamped length below.
        if (offset >= bytes.size())
            return QByteArray();
        return bytes.sliced(offset, std::min(length, bytes.size() - offset)).toByteArray();
    });
}

std::optional<WavHead> read(QIODevice& device)
{
    return walk(device.size(), [&device](qint64 offset, qint64 length) {
        if (!device.seek(offset))
            return QByteArray();
        return device.read(length);
    });
}

} // namespace veskaro::WavReader
