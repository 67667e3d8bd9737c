// SPDX-License-Identifier: MIT
// Plays history recordings through Qt Multimedia (PulseAudio on the desktop).
// Only files that hold a RIFF/WAVE header are opened: the history's own
// recordings are WAV, and anything else is refused at once instead of failing
// later inside the media backend. Main thread only.
#pragma once

#include "core/platform/audio_file_player.h"

namespace veskaro {

class QtAudioFilePlayer final : public AudioFilePlayer {
public:
    [[nodiscard]] std::unique_ptr<Sound> open(const QString& path, std::function<void()> onFinished) override;
};

} // namespace veskaro
