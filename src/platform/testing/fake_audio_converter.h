// SPDX-License-Identifier: MIT
// A converter for tests: channels averaged, rate changed by picking the
// nearest earlier input frame, so that frame counts are exact
// (ceil(in × out ÷ in-rate) over a whole stream) and easy to predict. The
// control side scripts failures and counts what was made.
#pragma once

#include <memory>
#include <vector>

#include "core/platform/audio_converter.h"

namespace veskaro {

class FakeAudioConverterFactory final : public AudioConverterFactory {
public:
    struct Script {
        bool refuseMake = false;
        int failConvertAtCall = -1; // 0-based call index of convert() that fails, over all converters
        bool failFlush = false;
    };

    std::unique_ptr<AudioConverter> make(const AudioFormat& from, const AudioFormat& to) override;

    Script script;
    int made = 0;
    int convertCalls = 0;
    int flushCalls = 0;
};

class FakeAudioConverter final : public AudioConverter {
public:
    FakeAudioConverter(FakeAudioConverterFactory* factory, AudioFormat from, AudioFormat to);

    const AudioFormat& inputFormat() const override { return m_from; }
    const AudioFormat& outputFormat() const override { return m_to; }
    bool convert(const PcmBuffer& input, PcmBuffer& output) override;
    bool flush(PcmBuffer& output) override;

private:
    void drainInto(PcmBuffer& output);

    FakeAudioConverterFactory* m_factory;
    AudioFormat m_from;
    AudioFormat m_to;
    qint64 m_inputFrames = 0;  // input frames seen so far
    qint64 m_outputFrames = 0; // output frames produced (queued or delivered)
    std::vector<float> m_pending; // converted frames not yet delivered, interleaved by output channel
};

} // namespace veskaro
