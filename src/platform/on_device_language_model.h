// SPDX-License-Identifier: MIT
// A language model that runs on this computer, as the on-device formatter
// needs it: whether it can be used (and why not), and sessions that carry
// their instructions, can be prepared ahead and answer one prompt at a time.
#pragma once

#include <memory>
#include <optional>

#include <QString>

#include <QCoroTask>

#include "core/kit/expected.h"

namespace veskaro {

class OnDeviceLanguageModel {
public:
    // Why the model cannot be used now.
    enum class Unavailability { DeviceNotEligible, NotEnabled, ModelNotReady, Other };

    struct GenerationOptions {
        bool greedy = true;
        int maximumResponseTokens = 0;
        friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;
    };

    // The model's own failure (guardrails, context size, cancellation …).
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
        // The answer's text content.
        [[nodiscard]] virtual QCoro::Task<Expected<QString, ModelError>> respond(QString prompt,
                                                                                 GenerationOptions options) = 0;
    };

    virtual ~OnDeviceLanguageModel() = default;

    // Asked afresh on every call; nothing when the model is ready to use.
    [[nodiscard]] virtual std::optional<Unavailability> unavailability() const = 0;
    // A session with no tools and these instructions.
    [[nodiscard]] virtual std::shared_ptr<Session> makeSession(const QString& instructions) = 0;
};

} // namespace veskaro
