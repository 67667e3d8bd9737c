// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/scribe_audio_payload.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "core/audio/wav_header.h"
#include "core/kit/pcm_buffer.h"
#include "core/platform/audio_converter.h"
#include "core/platform/audio_file_decoder.h"
#include "core/recognition/cloud/flac_encoder.h"

namespace veskaro {

namespace {

// Chooses and builds the audio part of an upload. The source is decoded, mixed to mono and
// resampled to 16 kHz when that makes it smaller, then packed as FLAC or, failing that, as WAV.
// Whenever conversion is not possible or brings no gain, the payload refers to the original file
// by path instead. Either way byteCount is the length to announce, and openBody() supplies the
// matching bytes.
constexpr qint64 kOutputFrames = 16000 + 4096;
// The largest rate that fits a quint32, to which the rate is cast when the buffer size is worked
// out.
constexpr qint64 kMaxSampleRate = 0xFFFFFFFFll;
// A flush that fills its whole buffer may have more to give; a converter never
// holds more than a few of them.
constexpr int kMaxFlushPasses = 8;

// Reads at most `limit` bytes of a file, so that a file that grew since the
// payload was made cannot overrun the length announced in the request.
class BoundedFile final : public QFile {
public:
    BoundedFile(const QString& path, qint64 limit) : QFile(path), m_limit(limit) {}
    qint64 size() const override { return std::min(QFile::size(), m_limit); }
    bool atEnd() const override { return pos() >= m_limit || QFile::atEnd(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 left = m_limit - pos();
        if (left <= 0)
            return 0;
        return QFile::readData(data, std::min(maxSize, left));
    }

private:
    qint64 m_limit;
};

// Mono 16-bit audio takes two bytes a frame. The samples are stored little-endian, as WAV
// requires, whatever the byte order of the machine.
void appendSamples(QByteArray& out, const PcmBuffer& buffer)
{
    const qint64 frames = buffer.frameLength();
    if (frames <= 0)
        return;
    const qsizetype at = out.size();
    out.resize(at + qsizetype(frames * 2));
    qToLittleEndian<qint16>(buffer.int16Samples(), frames, out.data() + at);
}

} // namespace

// Gives a fresh device at position 0 on each call, so one payload can be sent more than once. An
// empty sourcePath means the bytes are in memory; nullptr means the source file can no longer be
// opened.
std::unique_ptr<QIODevice> ScribeAudioPayload::openBody() const
{
    if (sourcePath.isEmpty()) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    auto file = std::make_unique<BoundedFile>(sourcePath, byteCount);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

Expected<ScribeAudioPayload, files::FileError> ScribeAudioPayload::make(const QString& path, Compression compression,
                                                                      AudioFileDecoder& decoder,
                                                                      AudioConverterFactory& converters)
{
    // The file's own bytes must be readable before anything else is tried:
    // they are the fallback of every conversion failure.
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly)) {
        files::FileError error;
        error.kind = original.error() == QFileDevice::OpenError && !QFileInfo::exists(path)
            ? files::FileErrorKind::NotFound
            : files::FileErrorKind::Io;
        error.errnoValue = error.kind == files::FileErrorKind::NotFound ? ENOENT : EIO;
        error.detail = QStringLiteral("open for upload: ") + original.errorString();
        return unexpected(error);
    }
    const qint64 originalBytes = original.size();
    original.close();

    // The WAV size, header included, must beat the original, or the original is sent. FLAC is
    // judged against that WAV size, and an encoder failure or a larger result falls through to the
    // WAV.
    if (auto samples = downsampledPCM16(path, decoder, converters);
        samples && qint64(samples->size()) + WavHeader::kSize < originalBytes) {
        const qint64 wavBytes = qint64(samples->size()) + WavHeader::kSize;
        if (compression == Compression::Flac) {
            if (auto flac = FlacEncoder::encode(*samples, int(kTargetSampleRate)); flac && flac->size() < wavBytes) {
                ScribeAudioPayload p;
                // The size is read before the move below empties the array.
                p.byteCount = flac->size();
                p.data = std::move(*flac);
                p.filename = QStringLiteral("audio-16k.flac");
                p.contentType = QStringLiteral("audio/flac");
                p.wasDownsampled = true;
                p.isFLAC = true;
                return p;
            }
        }
        ScribeAudioPayload p;
        p.data = wavContainer(*samples, quint32(kTargetSampleRate), 1);
        p.byteCount = p.data.size();
        p.filename = QStringLiteral("audio-16k.wav");
        p.contentType = QStringLiteral("audio/wav");
        p.wasDownsampled = true;
        return p;
    }

    // The original is not loaded into memory. The size measured above becomes the announced
    // length, which openBody() enforces as an upper bound.
    const QString extension = QFileInfo(path).suffix();
    ScribeAudioPayload p;
    p.sourcePath = path;
    p.byteCount = originalBytes;
    p.filename = sendableFileName(extension);
    p.contentType = contentTypeForExtension(extension);
    return p;
}

// An empty result means "send the original", not an error, so each failed step simply returns. A
// partial conversion is not used when reading or converting fails midway, as it would lose speech.
std::optional<QByteArray> ScribeAudioPayload::downsampledPCM16(const QString& path, AudioFileDecoder& decoder,
                                                               AudioConverterFactory& converters)
{
    auto opened = decoder.open(path);
    if (!opened)
        return std::nullopt;
    AudioFileReader& reader = **opened;
    const AudioFormat processing = reader.processingFormat();
    const qint64 length = reader.lengthInFrames();

    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const qint64 size = info.size();

    // The mixing below reads each channel as its own float array, hence the demand for
    // deinterleaved Float32.
    if (!shouldConvert(size, length, processing.sampleRate) || processing.sampleFormat != SampleFormat::Float32
        || processing.interleaved || processing.sampleRate > double(kMaxSampleRate))
        return std::nullopt;

    const AudioFormat mono = AudioFormat::floatDeinterleaved(processing.sampleRate, 1);
    const AudioFormat target = AudioFormat::int16Mono(kTargetSampleRate);
    auto converter = converters.make(mono, target);
    if (!converter)
        return std::nullopt;

    // One second of source audio per pass.
    const qint64 chunk = qint64(quint32(processing.sampleRate));
    QByteArray out;
    // Two bytes per output frame: 60 seconds at 48 kHz are 2,880,000 frames, which become 960,000
    // at 16 kHz and 1,920,000 bytes. The length may be an estimate, so this is only a reservation.
    out.reserve(qsizetype(2 * qint64(double(length) * kTargetSampleRate / processing.sampleRate)));
    const int channels = processing.channels;
    const float scale = 1.0f / float(channels);

    // Reads until the decoder reports the end rather than stopping at the
    // stated length: a compressed file's length is an estimate, and stopping
    // there would cut off the end of what the user said.
    // The three buffers are made once and refilled on every pass.
    auto input = PcmBuffer::make(processing, chunk);
    auto monoBuffer = PcmBuffer::make(mono, chunk);
    // One second of input yields about 16,000 frames; the extra 4,096 leave room for samples the
    // converter held over from an earlier pass.
    auto output = PcmBuffer::make(target, kOutputFrames);
    if (!input || !monoBuffer || !output)
        return std::nullopt;
    for (;;) {
        if (!reader.read(*input))
            return std::nullopt;
        const qint64 frames = input->frameLength();
        if (frames == 0)
            break;

        float* dst = monoBuffer->floatChannel(0);
        if (channels == 1) {
            std::memcpy(dst, input->floatChannel(0), size_t(frames) * sizeof(float));
        } else {
            // The channels are averaged, not just added: 0.8 and 0.6 would add up to 1.4, beyond
            // full scale, but average to 0.7.
            for (qint64 i = 0; i < frames; ++i) {
                float sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += input->floatChannel(c)[i];
                dst[i] = scale * sum;
            }
        }
        // The last pass is usually short. Its length must follow the frames read, or leftovers of
        // the previous pass would be converted again.
        monoBuffer->setFrameLength(frames);

        if (!converter->convert(*monoBuffer, *output))
            return std::nullopt;
        appendSamples(out, *output);
        // A file far longer than its header said must not grow the form past
        // the limit that made converting worthwhile.
        if (qint64(out.size()) + WavHeader::kSize > kMaxConvertedBytes)
            return std::nullopt;
    }

    // The resampler may still hold the last samples, so it is flushed until it returns a buffer
    // that is not full.
    for (int pass = 0; pass < kMaxFlushPasses; ++pass) {
        if (!converter->flush(*output))
            break; // what the flush gave is dropped; the rest stands
        appendSamples(out, *output);
        if (output->frameLength() < output->frameCapacity())
            break;
    }

    if (out.isEmpty())
        return std::nullopt;
    return out;
}

// Estimates the WAV size before any decoding. A minute of 48 kHz 16-bit stereo is 11,520,000 bytes
// against about 1,920,000 converted, so it is converted; a minute at 64 kbit/s is only 480,000
// bytes and stays as it is. Sources at 16 kHz or below are left alone, and the negated comparison
// also refuses a NaN rate.
bool ScribeAudioPayload::shouldConvert(qint64 originalBytes, qint64 frames, double sampleRate)
{
    if (!(sampleRate > kTargetSampleRate) || frames < 1 || originalBytes < 1)
        return false;
    const double estimatedFrames = std::trunc(double(frames) * kTargetSampleRate / sampleRate);
    const double estimate = 2 * estimatedFrames + WavHeader::kSize;
    return estimate < double(originalBytes) && estimate <= double(kMaxConvertedBytes);
}

QByteArray ScribeAudioPayload::wavContainer(const QByteArray& pcm16, quint32 sampleRate, quint16 channels)
{
    return WavHeader::pcm16(quint64(pcm16.size()), sampleRate, channels) + pcm16;
}

// Only the extension survives, reduced to a-z and 0-9, so quotes, line breaks and the user's own
// file name stay out of the result. "M4A" gives "audio.m4a"; an extension with nothing left gives
// plain "audio".
QString ScribeAudioPayload::sendableFileName(const QString& extension)
{
    QString kept;
    for (const QChar c : extension.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            kept.append(c);
    }
    return kept.isEmpty() ? QStringLiteral("audio") : QStringLiteral("audio.") + kept;
}

// Goes by the extension alone, without looking at the content; an unknown or empty one gets the
// generic binary type.
QString ScribeAudioPayload::contentTypeForExtension(const QString& extension)
{
    const QString e = extension.toLower();
    if (e == QLatin1String("wav") || e == QLatin1String("wave"))
        return QStringLiteral("audio/wav");
    if (e == QLatin1String("m4a") || e == QLatin1String("mp4") || e == QLatin1String("aac"))
        return QStringLiteral("audio/mp4");
    if (e == QLatin1String("mp3"))
        return QStringLiteral("audio/mpeg");
    if (e == QLatin1String("aif") || e == QLatin1String("aiff"))
        return QStringLiteral("audio/aiff");
    if (e == QLatin1String("flac"))
        return QStringLiteral("audio/flac");
    if (e == QLatin1String("ogg") || e == QLatin1String("oga"))
        return QStringLiteral("audio/ogg");
    if (e == QLatin1String("webm"))
        return QStringLiteral("audio/webm");
    return QStringLiteral("application/octet-stream");
}

} // namespace veskaro
