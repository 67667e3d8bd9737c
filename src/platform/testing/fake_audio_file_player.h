// SPDX-License-Identifier: MIT
// A player that plays nothing: the test sees which sounds were opened, which
// play, and ends them when it wants.
#pragma once

#include <memory>
#include <vector>

#include <QSet>

#include "core/platform/audio_file_player.h"

namespace veskaro {

class FakeAudioFilePlayer final : public AudioFilePlayer {
public:
    struct State {
        QString path;
        bool playing = false;
        bool stopped = false;
        bool destroyed = false;
        std::function<void()> onFinished;
    };

    std::unique_ptr<Sound> open(const QString& path, std::function<void()> onFinished) override
    {
        if (m_unplayable.contains(path))
            return nullptr;
        auto state = std::make_shared<State>();
        state->path = path;
        state->onFinished = std::move(onFinished);
        m_sounds.push_back(state);
        return std::make_unique<FakeSound>(state);
    }

    // --- control side ---
    void makeUnplayable(const QString& path) { m_unplayable.insert(path); }
    [[nodiscard]] const std::vector<std::shared_ptr<State>>& sounds() const { return m_sounds; }
    // Paths of the sounds playing now.
    [[nodiscard]] QStringList playing() const
    {
        QStringList out;
        for (const auto& s : m_sounds)
            if (s->playing)
                out << s->path;
        return out;
    }
    // Plays the newest sound of `path` to its end, as the platform reports it.
    void finish(const QString& path)
    {
        for (auto it = m_sounds.rbegin(); it != m_sounds.rend(); ++it) {
            if ((*it)->path == path) {
                (*it)->playing = false;
                if ((*it)->onFinished)
                    (*it)->onFinished();
                return;
            }
        }
    }

private:
    class FakeSound final : public Sound {
    public:
        explicit FakeSound(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        ~FakeSound() override
        {
            m_state->playing = false;
            m_state->destroyed = true;
        }
        void play() override { m_state->playing = true; }
        void stop() override
        {
            m_state->playing = false;
            m_state->stopped = true;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    QSet<QString> m_unplayable;
    std::vector<std::shared_ptr<State>> m_sounds;
};

} // namespace veskaro
