// SPDX-License-Identifier: MIT
#include "platform/linux/pulse/lazy_audio_file_player.h"

#include "platform/linux/process/program_module.h"

namespace veskaro {

// Stands in for the real player and loads its module at the first open(), then forwards that call
// and later ones to the player the module made.
LazyAudioFilePlayer::LazyAudioFilePlayer() = default;

// The module stays mapped: sounds it made may still be owned elsewhere.
LazyAudioFilePlayer::~LazyAudioFilePlayer()
{
    // The player goes first, since its code lives in the library.
    m_player.reset();
    if (m_library)
        m_library->setLoadHints(QLibrary::PreventUnloadHint);
}

std::unique_ptr<AudioFilePlayer::Sound> LazyAudioFilePlayer::open(const QString& path, std::function<void()> onFinished)
{
    if (!m_tried) {
        // Set before the attempt, so a failed load is not repeated: later calls just return
        // nullptr.
        m_tried = true;
        m_library = openProgramModule(QStringLiteral("veskaro-multimedia"));
        using Make = AudioFilePlayer* (*)();
        if (m_library) {
            if (auto make = reinterpret_cast<Make>(m_library->resolve("veskaroMakeAudioFilePlayer")))
                m_player.reset(make());
        }
    }
    if (!m_player)
        return nullptr;
    return m_player->open(path, std::move(onFinished));
}

} // namespace veskaro
