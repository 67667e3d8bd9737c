// SPDX-License-Identifier: MIT
// The audio part of a cloud speech-to-text upload: which bytes go into the
// multipart file part, under which file name and content type. A recording
// or chosen file is converted to 16 kHz mono 16-bit PCM whenever that is
// smaller than the file, and sent as FLAC (when allowed and smaller still) or
// as WAV; otherwise the file's own bytes go up unchanged. The file name and
// content type are sent verbatim, so they are part of the wire format.
//
// The file's own bytes are not read into memory: the payload names the file
// and its size, and the sender streams it. The converted forms are held in
// memory; they are at most 64 MiB.
#pragma once

#include <memory>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "core/kit/expected.h"
#include "core/kit/files.h"

namespace veskaro {

class AudioFileDecoder;
class AudioConverterFactory;

class ScribeAudioPayload {
public:
    // Whether the caller allows a FLAC body.
    enum class Compression { None, Flac };

    static constexpr double kTargetSampleRate = 16000;
    // Largest 16 kHz WAV form we build; beyond it the file goes up unconverted.
    static constexpr qint64 kMaxConvertedBytes = 64 * 1024 * 1024;

    // The converted form (FLAC or WAV); empty when the file's own bytes are sent.
    QByteArray data;
    // The file whose own bytes are sent; empty for a converted form.
    QString sourcePath;
    // Bytes of the part: data's size, or the file's size when it was checked.
    qint64 byteCount = 0;
    QString filename;
    QString contentType;
    bool wasDownsampled = false;
    bool isFLAC = false;

    friend bool operator==(const ScribeAudioPayload&, const ScribeAudioPayload&) = default;

    // The part's bytes as a readable device: the held data, or the file opened
    // read-only (it yields at most byteCount bytes). Nothing when the file can
    // no longer be opened.
    [[nodiscard]] std::unique_ptr<QIODevice> openBody() const;

    // Fails only when the file cannot be opened for reading or its size read;
    // every conversion failure silently falls back to the file's own bytes.
    [[nodiscard]] static Expected<ScribeAudioPayload, files::FileError> make(const QString& path, Compression compression,
                                                                           AudioFileDecoder& decoder,
                                                                           AudioConverterFactory& converters);

    // 16 kHz mono signed 16-bit little-endian samples, no header; nothing when
    // the file cannot or should not be converted.
    [[nodiscard]] static std::optional<QByteArray> downsampledPCM16(const QString& path, AudioFileDecoder& decoder,
                                                                    AudioConverterFactory& converters);
    [[nodiscard]] static bool shouldConvert(qint64 originalBytes, qint64 frames, double sampleRate);
    [[nodiscard]] static QByteArray wavContainer(const QByteArray& pcm16, quint32 sampleRate, quint16 channels);
    // "audio." + the extension lower-cased and reduced to a–z and 0–9, or "audio".
    [[nodiscard]] static QString sendableFileName(const QString& extension);
    [[nodiscard]] static QString contentTypeForExtension(const QString& extension);
};

} // namespace veskaro
