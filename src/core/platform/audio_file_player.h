// SPDX-License-Identifier: MIT
// Plays a recording from a file, one sound at a time per owner.
#pragma once

#include <functional>
#include <memory>

#include <QString>

namespace veskaro {

class AudioFilePlayer {
public:
    // One loaded recording. Destroying it stops it.
    class Sound {
    public:
        virtual ~Sound() = default;
        virtual void play() = 0;
        virtual void stop() = 0;
    };

    virtual ~AudioFilePlayer() = default;
    // nullptr when the file cannot be opened as a sound. `onFinished` runs
    // when the sound has played to its end; it may run on any thread.
    [[nodiscard]] virtual std::unique_ptr<Sound> open(const QString& path, std::function<void()> onFinished) = 0;
};

} // namespace veskaro
