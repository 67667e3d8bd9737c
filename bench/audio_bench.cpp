// SPDX-License-Identifier: MIT
// FLAC encoding of a minute of 16 kHz speech-like audio, and the upload
// payload of a ten-minute 48 kHz recording through the FFmpeg decoder.
#include <benchmark/benchmark.h>

#include <cmath>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "core/audio/wav_header.h"
#include "core/recognition/cloud/flac_encoder.h"
#include "core/recognition/cloud/scribe_audio_payload.h"
#include "platform/linux/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "platform/linux/ffmpeg/swr_audio_converter.h"

namespace {

// Builds mono 16-bit little-endian PCM: tones at 180 and 720 Hz that swell and fade three times a
// second, over faint noise. The noise seed is fixed, so equal arguments give equal bytes and runs
// stay comparable.
QByteArray speechLike(qint64 frames, double rate)
{
    // Two bytes per frame: a minute at 16 kHz is 960,000 frames, so 1,920,000 bytes.
    QByteArray out(qsizetype(frames * 2), '\0');
    quint32 seed = 1;
    for (qint64 i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps by definition, so the overflow here is intended; the noise
        // below uses the upper 16 bits.
        seed = seed * 1664525u + 1013904223u;
        const double t = double(i) / rate;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
        // The peak stays within 0.2 + 0.1 + 0.01 = 0.31, about 10,158 after scaling, so the cast
        // to qint16 cannot overflow.
        const double v = envelope * (0.2 * std::sin(2 * M_PI * 180 * t) + 0.1 * std::sin(2 * M_PI * 720 * t))
            + (double(seed >> 16) / 65536.0 - 0.5) * 0.02;
        qToLittleEndian<qint16>(qint16(std::lround(v * 32767)), out.data() + i * 2);
    }
    return out;
}

void BM_FlacEncodeOneMinuteAt16k(benchmark::State& state)
{
    const QByteArray samples = speechLike(60 * 16000, 16000);
    for (auto _ : state) {
        auto stream = veskaro::FlacEncoder::encode(samples, 16000);
        benchmark::DoNotOptimize(stream);
    }
}
BENCHMARK(BM_FlacEncodeOneMinuteAt16k)->Unit(benchmark::kMillisecond);

void BM_PayloadOfTenMinutesAt48k(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.wav"));
    {
        const QByteArray samples = speechLike(600 * 48000, 48000);
        // The file closes at the end of this block, which flushes its buffered bytes before the
        // decoder opens the path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the recording");
            return;
        }
        // The length is given in bytes, not frames: 57,600,000 for these ten minutes.
        f.write(veskaro::WavHeader::pcm16(quint64(samples.size()), 48000, 1));
        f.write(samples);
    }
    veskaro::FfmpegAudioFileDecoder decoder;
    veskaro::SwrAudioConverterFactory converters;
    const auto compression = state.range(0) ? veskaro::ScribeAudioPayload::Compression::Flac
                                            : veskaro::ScribeAudioPayload::Compression::None;
    for (auto _ : state) {
        auto payload = veskaro::ScribeAudioPayload::make(path, compression, decoder, converters);
        if (!payload || !payload->wasDownsampled)
            state.SkipWithError("the recording was not converted");
        benchmark::DoNotOptimize(payload);
    }
}
// Argument 1 measures the FLAC payload, 0 the uncompressed one.
BENCHMARK(BM_PayloadOfTenMinutesAt48k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
