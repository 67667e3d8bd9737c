// SPDX-License-Identifier: MIT
// Short sounds played from memory (the start and stop tones): nothing is
// read from a file.
#pragma once

#include <memory>

#include <QByteArray>

namespace veskaro {

class Sounds {
public:
    class Sound {
    public:
        virtual ~Sound() = default;
        [[nodiscard]] virtual bool isPlaying() const = 0;
        virtual void play() = 0; // from the beginning
        virtual void stop() = 0;
    };

    virtual ~Sounds() = default;
    // A sound from RIFF/WAVE bytes (16-bit PCM) at a volume of 0.0 … 1.0;
    // none when the data cannot be played.
    [[nodiscard]] virtual std::unique_ptr<Sound> load(const QByteArray& wav, float volume) = 0;
};

} // namespace veskaro
