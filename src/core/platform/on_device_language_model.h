// SPDX-License-Identifier: MIT
// A language model that runs on this computer, as the on-device formatter
// and the settings need it: whether it can be used (and why not), which
// server and model answer, and sessions that carry their instructions, can be
// prepared ahead and answer one prompt at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "core/kit/cancellation.h"
#include "core/kit/expected.h"
#include "core/platform/subscription.h"

namespace veskaro {

class OnDeviceLanguageModel {
public:
    // Why the model cannot be used now.
    enum class Unavailability {
        NoServer,     // no model server answers at the address
        ModelMissing, // the server answers but does not have the model
        ModelLoading, // the server is loading the model, or has not answered yet
        Other,        // the address is refused, or the server's answers cannot be read
    };

    // The dialect the model server speaks.
    enum class ServerKind { Ollama, OpenAiCompatible };

    // What the user chose: where the server listens, which model to use
    // (empty: the first chat model the server lists) and which dialect to
    // speak (absent: whichever the server answers to).
    struct Settings {
        QString address = {};
        QString model = {};
        std::optional<ServerKind> kind = {};
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    // What the server answered when it was last asked.
    struct ServerState {
        std::optional<ServerKind> kind = {}; // absent while no server answered
        QStringList models = {};             // as the server lists them
        QString model = {};                  // the model the sessions run on; empty when none fits
        bool addressRefused = false;    // the address is not on this computer
        friend bool operator==(const ServerState&, const ServerState&) = default;
    };

    struct GenerationOptions {
        bool greedy = true;
        int maximumResponseTokens = 0;
        friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;
    };

    // The model's own failure (a server error, a time limit, cancellation …).
    struct ModelError {
        QString description;    // Japanese, for the user
        QString logSafeDetail;  // no prompt or answer text
        [[nodiscard]] QString logSafeDescription() const { return logSafeDetail; }
    };

    class Session {
    public:
        virtual ~Session() = default;
        // Starts loading the model for this session; returns at once.
        virtual void prewarm() = 0;
        // The answer's text content. A cancelled token ends the request.
        [[nodiscard]] virtual QCoro::Task<Expected<QString, ModelError>>
        respond(QString prompt, GenerationOptions options, CancellationToken cancel) = 0;
    };

    virtual ~OnDeviceLanguageModel() = default;

    // The last known answer, never a wait: nothing when the model is ready to
    // use. A stale answer is refreshed in the background.
    [[nodiscard]] virtual std::optional<Unavailability> unavailability() const = 0;
    // A session with no tools and these instructions.
    [[nodiscard]] virtual std::shared_ptr<Session> makeSession(const QString& instructions) = 0;

    [[nodiscard]] virtual ServerState serverState() const { return {}; }
    [[nodiscard]] virtual Settings settings() const { return {}; }
    // Stores the choice and asks the server again.
    virtual void setSettings(const Settings&) {}
    // Asks the server again now, in the background.
    virtual void refreshAvailability() {}
    // Called on the main thread whenever the availability or the server's
    // state changes.
    [[nodiscard]] virtual std::unique_ptr<Subscription> onStateChanged(std::function<void()>) { return nullptr; }
};

} // namespace veskaro
