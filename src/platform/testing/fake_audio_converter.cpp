// SPDX-License-Identifier: MIT
#include "platform/testing/fake_audio_converter.h"

#include <algorithm>
#include <cmath>

namespace veskaro {

namespace {

// Converts PCM audio by repeating or dropping frames. convert() reads each input buffer through
// sampleAt() into the float queue m_pending, then drainInto() writes as many frames as the output
// holds through putSample(); the rest waits for the next convert() or flush(). Frame totals run
// across calls, so the way a stream is cut into buffers doesn't change which samples are picked.
// Failure settings and call counts live in the factory, which must outlive its converters.
float sampleAt(const PcmBuffer& b, int channel, qint64 frame)
{
    const AudioFormat& f = b.format();
    const int ch = std::min(channel, f.channels - 1);
    if (f.sampleFormat == SampleFormat::Float32) {
        if (f.interleaved)
            return b.floatChannel(0)[frame * f.channels + ch];
        return b.floatChannel(ch)[frame];
    }
    const std::int16_t v = f.interleaved ? b.int16Samples(0)[frame * f.channels + ch] : b.int16Samples(ch)[frame];
    return float(v) / 32768.0f;
}

void putSample(PcmBuffer& b, int channel, qint64 frame, float v)
{
    const AudioFormat& f = b.format();
    if (f.sampleFormat == SampleFormat::Float32) {
        if (f.interleaved)
            b.floatChannel(0)[frame * f.channels + channel] = v;
        else
            b.floatChannel(channel)[frame] = v;
        return;
    }
    // Scaling +1.0 gives 32768, one more than int16 can hold, so the clamp lowers it to 32767
    // before the cast; -1.0 maps exactly to -32768.
    const auto s = std::int16_t(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
    if (f.interleaved)
        b.int16Samples(0)[frame * f.channels + channel] = s;
    else
        b.int16Samples(channel)[frame] = s;
}

} // namespace

std::unique_ptr<AudioConverter> FakeAudioConverterFactory::make(const AudioFormat& from, const AudioFormat& to)
{
    if (script.refuseMake || !from.isValid() || !to.isValid())
        return nullptr;
    ++made;
    return std::make_unique<FakeAudioConverter>(this, from, to);
}

FakeAudioConverter::FakeAudioConverter(FakeAudioConverterFactory* factory, AudioFormat from, AudioFormat to)
    : m_factory(factory), m_from(from), m_to(to)
{
}

bool FakeAudioConverter::convert(const PcmBuffer& input, PcmBuffer& output)
{
    // Counted before the checks, so a refused call also uses up an index. A refusal leaves the
    // queue and frame totals unchanged.
    const int call = m_factory->convertCalls++;
    if (call == m_factory->script.failConvertAtCall || !(input.format() == m_from) || !(output.format() == m_to))
        return false;
    const qint64 frames = input.frameLength();
    const double ratio = m_from.sampleRate / m_to.sampleRate;
    // Output frame n takes input frame floor(n × ratio): emit every n whose
    // source frame has arrived.
    for (;;) {
        // From 48000 to 16000 the ratio is 3. A first buffer of 4 frames yields outputs from
        // inputs 0 and 3; source 6 has to wait, and the next call reads it at local index 6 - 4 =
        // 2.
        const auto source = qint64(std::floor(double(m_outputFrames) * ratio));
        if (source >= m_inputFrames + frames)
            break;
        const qint64 local = source - m_inputFrames;
        for (int c = 0; c < m_to.channels; ++c) {
            float v = 0;
            // Only a mono target averages. Otherwise channels pair by index, and sampleAt()
            // repeats the last input channel if the output has more.
            if (m_to.channels == 1 && m_from.channels > 1) {
                for (int k = 0; k < m_from.channels; ++k)
                    v += sampleAt(input, k, local);
                v /= float(m_from.channels);
            } else {
                v = sampleAt(input, c, local);
            }
            m_pending.push_back(v);
        }
        ++m_outputFrames;
    }
    m_inputFrames += frames;
    drainInto(output);
    return true;
}

bool FakeAudioConverter::flush(PcmBuffer& output)
{
    ++m_factory->flushCalls;
    if (m_factory->script.failFlush)
        return false;
    drainInto(output);
    return true;
}

void FakeAudioConverter::drainInto(PcmBuffer& output)
{
    const int ch = m_to.channels;
    const qint64 available = qint64(m_pending.size()) / ch;
    // One call delivers at most one buffer, so emptying a long queue takes repeated flush() calls
    // until the frame length is 0.
    const qint64 n = std::min(available, output.frameCapacity());
    for (qint64 i = 0; i < n; ++i)
        for (int c = 0; c < ch; ++c)
            putSample(output, c, i, m_pending[size_t(i * ch + c)]);
    output.setFrameLength(n);
    m_pending.erase(m_pending.begin(), m_pending.begin() + n * ch);
}

} // namespace veskaro
