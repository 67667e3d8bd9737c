// SPDX-License-Identifier: MIT
#include "core/audio/wav_duration.h"

#include <algorithm>

#include <QFile>

#include "core/kit/wav_reader.h"

namespace veskaro {

// Works out a recording's length from its WAV header and file size, giving 0 at the first thing
// that is missing.
double WavDuration::audioSeconds(const std::optional<QString>& path) const
{
    if (!path || path->isEmpty())
        return 0;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const std::optional<WavHead> head = WavReader::read(file);
    if (!head || !head->format)
        return 0;
    const WavFormat& format = *head->format;
    // A missing block size is computed with bits rounded up to bytes: 2 channels of 12 bits give
    // 4.
    const quint32 blockAlign = format.blockAlign != 0
        ? format.blockAlign
        : quint32(format.channels) * ((format.bitsPerSample + 7u) / 8u);
    if (format.sampleRate == 0 || blockAlign == 0)
        return 0;
    const qint64 available = std::max<qint64>(0, file.size() - head->dataOffset);
    const qint64 bytes = std::min<qint64>(head->declaredDataSize, available);
    // Whole frames only: 10 bytes at 4 per frame count as 2.
    return double(bytes / blockAlign) / double(format.sampleRate);
}

} // namespace veskaro
