// SPDX-License-Identifier: MIT
// A scripted on-device model: set the availability, queue answers or
// failures, and read back which sessions were made, prepared and asked.
#pragma once

#include <deque>
#include <variant>
#include <vector>

#include "core/platform/on_device_language_model.h"

namespace veskaro {

// Plays back scripted answers while recording how it was used. makeSession logs a record and hands
// out a session that knows only its index and the model; prewarm and respond write back into the
// model through that index. All sessions draw on one shared answer queue, so answers go out in the
// order of the respond calls, whichever session asks.
class FakeOnDeviceLanguageModel final : public OnDeviceLanguageModel {
public:
    using Answer = std::variant<QString, ModelError>;

    struct Call {
        int session = 0; // index into `sessions`
        QString prompt;
        GenerationOptions options;
    };
    struct SessionRecord {
        QString instructions;
        bool prewarmed = false;
    };

    std::optional<Unavailability> unavailability() const override { return availability; }

    std::shared_ptr<Session> makeSession(const QString& instructions) override
    {
        sessions.push_back({instructions, false});
        // The record is appended first, so the index is the new size minus one: the first session
        // gets 0, the second 1.
        return std::make_shared<FakeSession>(this, int(sessions.size()) - 1);
    }

    Settings settings() const override { return chosen; }
    ServerState serverState() const override { return server; }
    void setSettings(const Settings& s) override { chosen = s; }
    void refreshAvailability() override { ++refreshes; }

    // Control side.
    std::optional<Unavailability> availability;
    Settings chosen;
    ServerState server;
    int refreshes = 0;
    std::deque<Answer> answers; // taken one per respond(); an empty queue answers ""
    std::vector<SessionRecord> sessions;
    std::vector<Call> calls;

private:
    class FakeSession final : public Session {
    public:
        FakeSession(FakeOnDeviceLanguageModel* model, int index) : m_model(model), m_index(index) {}
        // Looked up by index each time, because a reference into the vector could dangle once
        // another session is added.
        void prewarm() override { m_model->sessions[size_t(m_index)].prewarmed = true; }
        QCoro::Task<Expected<QString, ModelError>> respond(QString prompt, GenerationOptions options,
                                                           CancellationToken) override
        {
            // Recorded before the answer is chosen, so calls that end in an error are listed too.
            m_model->calls.push_back({m_index, prompt, options});
            Answer answer = QString();
            if (!m_model->answers.empty()) {
                answer = m_model->answers.front();
                m_model->answers.pop_front();
            }
            if (auto* error = std::get_if<ModelError>(&answer))
                co_return unexpected(*error);
            co_return std::get<QString>(answer);
        }

    private:
        // Not owned: the model must outlive its sessions.
        FakeOnDeviceLanguageModel* m_model;
        int m_index;
    };
};

} // namespace veskaro
