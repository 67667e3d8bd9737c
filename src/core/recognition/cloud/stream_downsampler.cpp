// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/stream_downsampler.h"

#include <QtEndian>

#include "core/platform/audio_converter.h"

namespace veskaro {

namespace {
// Each buffer is checked against the format given to make(), averaged to one channel at its own
// rate, then resampled to 16 kHz Int16 and copied out as little-endian bytes. One converter serves
// every convert() call and the final drain(), so buffers must come in the order they were
// recorded, with drain() last.
constexpr double kTargetRate = 16000;
// At 16 kHz this is room for 256 ms of held-back audio.
constexpr qint64 kDrainFrames = 4096;
} // namespace

StreamDownsampler::StreamDownsampler(AudioFormat input, AudioFormat mono, std::unique_ptr<AudioConverter> converter)
    : m_inputFormat(input), m_monoFormat(mono), m_converter(std::move(converter))
{
}

StreamDownsampler::~StreamDownsampler() = default;

std::unique_ptr<StreamDownsampler> StreamDownsampler::make(const AudioFormat& inputFormat,
                                                           AudioConverterFactory& converters)
{
    // `!(rate > 0)` also refuses a NaN rate, which `rate <= 0` would let through.
    if (inputFormat.sampleFormat != SampleFormat::Float32 || inputFormat.interleaved || !(inputFormat.sampleRate > 0)
        || inputFormat.channels <= 0 || !inputFormat.isValid())
        return nullptr;
    const AudioFormat mono = AudioFormat::floatDeinterleaved(inputFormat.sampleRate, 1);
    auto converter = converters.make(mono, AudioFormat::int16Mono(kTargetRate));
    if (!converter)
        return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<StreamDownsampler>(new StreamDownsampler(inputFormat, mono, std::move(converter)));
}

std::optional<QByteArray> StreamDownsampler::convert(const PcmBuffer& buffer)
{
    const qint64 frames = buffer.frameLength();
    if (!(buffer.format() == m_inputFormat) || frames <= 0)
        return std::nullopt;
    auto mono = PcmBuffer::make(m_monoFormat, frames);
    if (!mono)
        return std::nullopt;
    float* out = mono->floatChannel(0);
    const int channels = m_inputFormat.channels;
    if (channels == 1) {
        std::copy_n(buffer.floatChannel(0), frames, out);
    } else {
        // The mean, unlike the sum, stays within the range of the inputs: 0.5 and 0.25 give 0.375.
        const float scale = 1.0f / float(channels);
        for (qint64 i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += buffer.floatChannel(c)[i];
            out[i] = scale * sum;
        }
    }
    mono->setFrameLength(frames);

    // 4,800 frames at 48 kHz need about 1,600, so the capacity is about 2,624. The extra 1,024
    // make up for the cast's truncation and leave room for samples the converter held back from
    // earlier buffers.
    const qint64 capacity = qint64(kTargetRate / m_inputFormat.sampleRate * double(frames)) + 1024;
    auto output = PcmBuffer::make(m_converter->outputFormat(), capacity);
    if (!output || !m_converter->convert(*mono, *output))
        return std::nullopt;
    return pcmData(*output);
}

std::optional<QByteArray> StreamDownsampler::drain()
{
    auto output = PcmBuffer::make(m_converter->outputFormat(), kDrainFrames);
    if (!output || !m_converter->flush(*output) || output->frameLength() < 1)
        return std::nullopt;
    return pcmData(*output);
}

std::optional<QByteArray> StreamDownsampler::pcmData(const PcmBuffer& buffer)
{
    const qint64 frames = buffer.frameLength();
    if (frames <= 0 || buffer.format().sampleFormat != SampleFormat::Int16)
        return std::nullopt;
    // Two bytes per sample, left uninitialised because the next line writes them all.
    QByteArray bytes(frames * 2, Qt::Uninitialized);
    qToLittleEndian<qint16>(buffer.int16Samples(), frames, bytes.data());
    return bytes;
}

} // namespace veskaro
