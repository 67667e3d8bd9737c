// SPDX-License-Identifier: MIT
// Small real files for the history tests: hand-built WAV headers, sidecars,
// and modification times set on purpose.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtEndian>

#include "support/wav_bytes.h"
#include "core/kit/dates.h"

namespace veskaro::testing {

// A canonical 44-byte PCM header ("fmt " of 16 bytes, then "data") followed by
// `audioBytes` bytes of audio. `declaredData` is what the "data" chunk claims
// (0 for a recording cut short), `riffSize` what the RIFF header claims.
inline QByteArray wavBytes(qint64 audioBytes, quint32 declaredData, quint32 riffSize = 0, quint16 blockAlign = 4,
                           quint32 sampleRate = 16000, const QByteArray& extraChunkBeforeData = {})
{
    const QByteArray fmt = pcmFormatFields(quint16(blockAlign / 2), sampleRate, blockAlign, 16);
    QByteArray out = "RIFF" + le32(riffSize) + "WAVE" + wavChunk("fmt ", fmt, 16) + extraChunkBeforeData
        + wavChunk("data", {}, declaredData);
    out += QByteArray(audioBytes, '\x11');
    return out;
}

inline quint32 le32At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

inline void setModified(const QString& path, const QDateTime& t)
{
    const qint64 ms = t.toMSecsSinceEpoch();
    const timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

inline QDateTime modifiedAt(const QString& path)
{
    struct stat st{};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000, veskaro::dates::kUtc);
}

} // namespace veskaro::testing
