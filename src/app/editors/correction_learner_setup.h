// SPDX-License-Identifier: MIT
// Builds what the correction-learner window works over: its model with a
// learner that reaches Claude through the controller's endpoint, and what it
// reads of the controller. The window builds no service itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "app/editors/correction_learner_model.h"

class QNetworkAccessManager;
class QObject;

namespace veskaro {

class AppController;
class CachedKeyPresence;
class KeyRing;
class UserDefaults;

// What the window reads of the controller.
struct CorrectionLearnerInputs {
    std::function<std::optional<QString>()> lastInserted;
    std::function<bool()> fullyOnDevice;
    std::function<bool()> claudeKeyStored; // asks the key ring
    // The user agreed to Anthropic receiving texts; without it the learner
    // stays on the device, so the notice must not say otherwise.
    std::function<bool()> anthropicConsented;
    // Announces keys saved or removed elsewhere; may be null.
    const KeyRing* keyRing = nullptr;
};

struct CorrectionLearnerSetup {
    std::unique_ptr<CorrectionLearnerModel> model;
    CorrectionLearnerInputs inputs;
};

// The network serves the learner and must outlive the model.
[[nodiscard]] CorrectionLearnerSetup makeCorrectionLearnerSetup(Clock& clock, AppController& controller,
                                                                UserDefaults& defaults,
                                                                QNetworkAccessManager& network, const KeyRing& keyRing);

// Whether Anthropic's key is stored, asked through `read` once and kept.
[[nodiscard]] CachedKeyPresence* makeClaudeKeyPresence(const KeyRing* keyRing, std::function<bool()> read, QObject* parent);

} // namespace veskaro
