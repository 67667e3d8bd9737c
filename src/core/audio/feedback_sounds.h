// SPDX-License-Identifier: MIT
// The start and stop tones: a rising two-note chime (830 Hz then 1,245 Hz)
// when recording starts, a falling one when it stops. Synthesised once, as
// in-memory WAV, and played without touching a file. The start tone needs
// 0.402 s to be heard; the system audio is not muted before then.
#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QDateTime>

#include "core/platform/sounds.h"

namespace veskaro {

class FeedbackSounds {
public:
    struct Segment {
        double frequency; // Hz
        double duration;  // seconds
    };
    static const std::vector<Segment> startSegments;
    static const std::vector<Segment> stopSegments;
    static constexpr int kSampleRate = 44100;
    static constexpr double kStartSoundHoldSeconds = 0.402;

    FeedbackSounds(Sounds& sounds, float volume);

    // Restarts a tone that is still playing.
    void playStart();
    void playStop();

    // `from` + 0.402 s with sounds on; the distant past with them off.
    [[nodiscard]] static QDateTime muteHoldDeadline(bool soundsEnabled, const QDateTime& from);

    [[nodiscard]] static QByteArray toneWAV(const std::vector<Segment>& segments, int sampleRate);
    [[nodiscard]] static QByteArray wavData(const std::vector<qint16>& samples, int sampleRate);

private:
    static void play(Sounds::Sound* sound);
    std::unique_ptr<Sounds::Sound> m_startSound;
    std::unique_ptr<Sounds::Sound> m_stopSound;
};

} // namespace veskaro
