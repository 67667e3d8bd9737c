// SPDX-License-Identifier: MIT
// Plays history recordings through the module "veskaro-multimedia.so" (Qt
// Multimedia), loaded when the first recording is played. Main thread only,
// like the player it stands in for.
#pragma once

#include <memory>

#include <QLibrary>

#include "core/platform/audio_file_player.h"

namespace veskaro {

class LazyAudioFilePlayer final : public AudioFilePlayer {
public:
    LazyAudioFilePlayer();
    ~LazyAudioFilePlayer() override;

    [[nodiscard]] std::unique_ptr<Sound> open(const QString& path, std::function<void()> onFinished) override;

    // Whether the module is loaded yet (for tests).
    [[nodiscard]] bool isLoaded() const { return m_player != nullptr; }

private:
    bool m_tried = false;
    std::unique_ptr<QLibrary> m_library;
    std::unique_ptr<AudioFilePlayer> m_player;
};

} // namespace veskaro
