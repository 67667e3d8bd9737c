// SPDX-License-Identifier: MIT
// The recorder's own work for one 4,096-frame microphone buffer: 16-bit
// conversion and the WAV write, the meter level, the signal, and the hand-off
// through the tap relay to an attached consumer. Goal: under 0.2 ms.
#include <benchmark/benchmark.h>

#include <cmath>

#include <QTemporaryDir>

#include "core/audio/audio_recorder.h"
#include "core/audio/tap_relay.h"
#include "core/kit/clock.h"
#include "platform/testing/fake_audio_input.h"

namespace {

using namespace veskaro;

void BM_RecorderWorkPerBuffer(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const AudioFormat format = AudioFormat::floatDeinterleaved(48000, channels);
    const AudioInputDevice mic{1, QStringLiteral("mic"), QStringLiteral("mic")};
    FakeAudioInput input;
    input.setDevices({mic}, mic.uid);
    input.setFormat(mic.uid, format);
    VirtualClock clock;
    AudioRecorder recorder(input, clock);
    float lastLevel = 0;
    recorder.setOnLevel([&](float l) { lastLevel = l; });
    QTemporaryDir dir;

    auto buffer = PcmBuffer::make(format, AudioInput::kBufferFrames);
    buffer->setFrameLength(AudioInput::kBufferFrames);
    for (int c = 0; c < channels; ++c)
        for (qint64 i = 0; i < AudioInput::kBufferFrames; ++i)
            buffer->floatChannel(c)[i] = 0.3f * std::sin(float(i) * 0.05f + float(c));

    qint64 consumed = 0;
    auto startRecording = [&](std::unique_ptr<TapRelay>& relay) {
        relay = std::make_unique<TapRelay>();
        relay->attach([&](const PcmBuffer& b) { consumed += b.frameLength(); });
        TapRelay* r = relay.get();
        if (!recorder.start(dir.path(), [r](const PcmBuffer& b) { r->feed(b); }))
            state.SkipWithError("the recorder did not start");
    };
    std::unique_ptr<TapRelay> relay;
    startRecording(relay);
    int sinceStart = 0;
    for (auto _ : state) {
        input.deliver(*buffer);
        // Keep the file small: a new recording every 2,000 buffers (~3 min).
        if (++sinceStart == 2000) {
            state.PauseTiming();
            recorder.stop();
            startRecording(relay);
            sinceStart = 0;
            state.ResumeTiming();
        }
    }
    recorder.stop();
    benchmark::DoNotOptimize(lastLevel);
    benchmark::DoNotOptimize(consumed);
}
BENCHMARK(BM_RecorderWorkPerBuffer)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
