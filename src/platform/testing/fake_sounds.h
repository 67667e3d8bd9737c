// SPDX-License-Identifier: MIT
// Sounds that only count: what was loaded, played and stopped.
#pragma once

#include <vector>

#include "core/platform/sounds.h"

namespace veskaro {

// Hands each sound out together with a record the test can read. load() appends a record to
// m_records, and the FakeSound it returns writes its plays and stops into that same record.
// Ownership is shared, so the record stays readable after the code under test has destroyed its
// sound.
class FakeSounds final : public Sounds {
public:
    struct Record {
        QByteArray wav;
        float volume = 0;
        bool playing = false;
        std::vector<char> calls; // 'p' play, 's' stop
    };

    std::unique_ptr<Sound> load(const QByteArray& wav, float volume) override
    {
        // A refused load leaves no record, so records() holds only sounds that were handed out.
        if (m_refuse)
            return nullptr;
        m_records.push_back(std::make_shared<Record>(Record{wav, volume, false, {}}));
        return std::make_unique<FakeSound>(m_records.back());
    }

    // --- control side ---
    void refuseAll() { m_refuse = true; }
    // The list is const but the records are not: a test can clear playing to act out a sound that
    // ran to its end.
    [[nodiscard]] const std::vector<std::shared_ptr<Record>>& records() const { return m_records; }

private:
    class FakeSound final : public Sound {
    public:
        explicit FakeSound(std::shared_ptr<Record> r) : m_r(std::move(r)) {}
        bool isPlaying() const override { return m_r->playing; }
        void play() override
        {
            m_r->calls.push_back('p');
            m_r->playing = true;
        }
        void stop() override
        {
            m_r->calls.push_back('s');
            m_r->playing = false;
        }

    private:
        std::shared_ptr<Record> m_r;
    };

    bool m_refuse = false;
    std::vector<std::shared_ptr<Record>> m_records;
};

} // namespace veskaro
