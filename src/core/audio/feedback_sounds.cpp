// SPDX-License-Identifier: MIT
#include "core/audio/feedback_sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/audio/wav_header.h"
#include "core/history/history_folder.h"

namespace veskaro {

// Builds the two feedback tones in memory and plays them on demand. The constructor turns each
// segment list into 16-bit mono WAV bytes through toneWAV() and wavData(), then loads them once,
// so playStart() and playStop() only restart a ready sound.
const std::vector<FeedbackSounds::Segment> FeedbackSounds::startSegments{{830, 0.07}, {1245, 0.26}};
const std::vector<FeedbackSounds::Segment> FeedbackSounds::stopSegments{{1245, 0.07}, {830, 0.11}};

FeedbackSounds::FeedbackSounds(Sounds& sounds, float volume)
    : m_startSound(sounds.load(toneWAV(startSegments, kSampleRate), volume)),
      m_stopSound(sounds.load(toneWAV(stopSegments, kSampleRate), volume))
{
}

void FeedbackSounds::play(Sounds::Sound* sound)
{
    // A sound that did not load is a null pointer, and playing it does nothing.
    if (!sound)
        return;
    if (sound->isPlaying())
        sound->stop();
    sound->play();
}

void FeedbackSounds::playStart()
{
    play(m_startSound.get());
}

void FeedbackSounds::playStop()
{
    play(m_stopSound.get());
}

QDateTime FeedbackSounds::muteHoldDeadline(bool soundsEnabled, const QDateTime& from)
{
    if (!soundsEnabled)
        return HistoryFolder::distantPast();
    // Rounded because 0.402 has no exact binary form and truncation could lose a millisecond;
    // gives 402 ms.
    return from.addMSecs(qint64(std::lround(kStartSoundHoldSeconds * 1000)));
}

QByteArray FeedbackSounds::toneWAV(const std::vector<Segment>& segments, int sampleRate)
{
    const double rate = sampleRate;
    // At 44100 Hz the ramp is 264 samples and the gap 529; at least 1 keeps the divisions below
    // valid.
    const int ramp = std::max(1, int(rate * 0.006));
    const int gap = int(rate * 0.012);
    constexpr double kPeak = 0.55;
    std::vector<qint16> samples;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            samples.insert(samples.end(), size_t(gap), 0);
        const auto n = qint64(rate * segments[i].duration);
        for (qint64 j = 0; j < n; ++j) {
            // Fades in from 0 and out to 1/ramp of the peak at the last sample, since an abrupt
            // edge would click.
            double e = j < ramp ? double(j) / ramp * kPeak : kPeak;
            if (j > n - ramp)
                e *= double(n - j) / ramp;
            const double v = std::sin(segments[i].frequency * 2 * std::numbers::pi * double(j) / rate) * e;
            samples.push_back(v >= 1 ? qint16(32767) : qint16(std::max(v, -1.0) * 32767));
        }
    }
    return wavData(samples, sampleRate);
}

QByteArray FeedbackSounds::wavData(const std::vector<qint16>& samples, int sampleRate)
{
    QByteArray out = WavHeader::pcm16(quint64(samples.size()) * 2, quint32(sampleRate), 1);
    out.reserve(out.size() + qsizetype(samples.size()) * 2);
    for (const qint16 s : samples) {
        out.append(char(quint16(s) & 0xff));
        // Low byte first, as WAV requires: -2 is 0xFFFE and becomes FE FF.
        out.append(char(quint16(s) >> 8));
    }
    return out;
}

} // namespace veskaro
