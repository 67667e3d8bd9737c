// SPDX-License-Identifier: MIT
// A 60-minute 48 kHz stereo MP3 (made once with the ffmpeg tool and kept in
// the cache folder) as the file-transcription flow prepares it for upload:
// measured for the cloud limits, then the upload payload chosen and opened.
// A second figure decodes the whole hour through the FFmpeg decoder in
// 4,096-frame blocks, so memory stays at one block whatever the length; the
// peak resident size is reported as a counter.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "core/kit/pcm_buffer.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/cloud/meeting_audio_import.h"
#include "core/recognition/cloud/scribe_audio_payload.h"
#include "platform/linux/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "platform/linux/ffmpeg/swr_audio_converter.h"

namespace {

// Returns the path of the cached MP3, encoding it on the first call, or an empty string when
// ffmpeg is missing, fails or runs out of time. Both benchmarks skip on empty. An existing file is
// reused without a look at its contents, so delete it after changing the arguments below.
QString hourMp3()
{
    const QString folder = QDir::homePath() + QStringLiteral("/.cache/veskaro-bench");
    const QString file = folder + QStringLiteral("/hour-48k-stereo.mp3");
    if (QFile::exists(file))
        return file;
    QDir().mkpath(folder);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {};
    QProcess process;
    // The output goes last, and its name must still end in .mp3 because ffmpeg picks the container
    // from the extension. At 128 kbit/s, 3,600 seconds come to about 57.6 MB.
    process.start(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=220:sample_rate=48000:duration=3600"),
                           QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-b:a"), QStringLiteral("128k"),
                           file + QStringLiteral(".part.mp3")});
    // Ten minutes replaces Qt's default of 30 seconds; a process that could not start also ends up
    // here.
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        return {};
    // The final name appears only after a clean exit, so the exists() check above cannot pick up a
    // half-written encode.
    QFile::rename(file + QStringLiteral(".part.mp3"), file);
    return file;
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 204,800 becomes 200 MiB. It is a high-water mark for the
    // whole process and never falls: a later benchmark's figure includes the peak of earlier ones.
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_PrepareHourMp3ForUpload(benchmark::State& state)
{
    const QString file = hourMp3();
    if (file.isEmpty()) {
        state.SkipWithError("ffmpeg is needed to make the hour-long MP3");
        return;
    }
    veskaro::FfmpegAudioFileDecoder decoder;
    veskaro::SwrAudioConverterFactory converters;
    for (auto _ : state) {
        const auto seconds = veskaro::MeetingAudioImport::measuredSeconds(file, decoder);
        const auto refusal = veskaro::MeetingAudioImport::rejectionMessage(QFileInfo(file).size(), seconds,
                                                                           veskaro::ElevenLabsRecogniser::kind);
        auto payload = veskaro::ScribeAudioPayload::make(file, veskaro::ScribeAudioPayload::Compression::None, decoder,
                                                         converters);
        auto body = payload ? payload->openBody() : nullptr;
        benchmark::DoNotOptimize(refusal);
        benchmark::DoNotOptimize(body);
        // An unmeasurable length shows up as 0 here.
        state.counters["seconds"] = seconds.value_or(0);
    }
    state.counters["peakRSS_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_PrepareHourMp3ForUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeHourMp3Streamed(benchmark::State& state)
{
    const QString file = hourMp3();
    if (file.isEmpty()) {
        state.SkipWithError("ffmpeg is needed to make the hour-long MP3");
        return;
    }
    veskaro::FfmpegAudioFileDecoder decoder;
    for (auto _ : state) {
        auto reader = decoder.open(file);
        if (!reader) {
            state.SkipWithError("the decoder cannot open the file");
            return;
        }
        // One block, in the reader's own processing format, is refilled by each read.
        auto block = veskaro::PcmBuffer::make((*reader)->processingFormat(), 4096);
        qint64 frames = 0;
        // Ends when a read fails or delivers no frames. An hour at 48 kHz is 172,800,000 frames,
        // about 42,188 blocks, so a much lower counter means decoding stopped early.
        while ((*reader)->read(*block) && block->frameLength() > 0)
            frames += block->frameLength();
        state.counters["frames"] = double(frames);
    }
    state.counters["peakRSS_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_DecodeHourMp3Streamed)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// No QCoreApplication is created here, so nothing above may depend on a running event loop;
// hourMp3 uses the blocking waitForFinished.
BENCHMARK_MAIN();
