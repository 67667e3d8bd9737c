// SPDX-License-Identifier: MIT
#include "core/history/wav_layout.h"

namespace veskaro {

namespace {

quint32 le32(QByteArrayView b, qsizetype at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
        | quint32(quint8(b[at + 3])) << 24;
}

quint16 le16(QByteArrayView b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

} // namespace

std::optional<WavLayout> WavLayout::parse(QByteArrayView head)
{
    if (head.size() < 44 || head.first(4) != QByteArrayView("RIFF") || head.sliced(8, 4) != QByteArrayView("WAVE"))
        return std::nullopt;
    WavLayout layout;
    qint64 at = 12;
    if (at + 8 > head.size())
        return std::nullopt;
    for (;;) {
        const QByteArrayView id = head.sliced(at, 4);
        const quint32 size = le32(head, at + 4);
        if (id == QByteArrayView("data")) {
            if (layout.blockAlign == 0)
                return std::nullopt;
            layout.dataSizeFieldOffset = at + 4;
            layout.dataOffset = at + 8;
            layout.declaredDataSize = size;
            return layout;
        }
        if (id == QByteArrayView("fmt ") && at + 8 + 16 <= head.size()) {
            layout.sampleRate = le32(head, at + 8 + 4);
            layout.blockAlign = le16(head, at + 8 + 12);
        }
        at += 8 + qint64(size) + qint64(size % 2);
        if (at + 8 > head.size())
            return std::nullopt;
    }
}

} // namespace veskaro
