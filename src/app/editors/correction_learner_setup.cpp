// SPDX-License-Identifier: MIT
#include "app/editors/correction_learner_setup.h"

#include <QPointer>

#include "app/controller/app_controller.h"
#include "app/controller/cached_key_presence.h"
#include "core/formatting/claude_formatter.h"
#include "core/shell/key_ring.h"

namespace veskaro {

// Wires a learner, the model that owns a share of it, and the callbacks the window asks. The
// callbacks hold the controller weakly and, once it is gone, report no last insertion and not
// fully on device. The key ring is captured by reference without such a guard, so it must outlive
// the returned inputs.
CorrectionLearnerSetup makeCorrectionLearnerSetup(Clock& clock, AppController& controller, UserDefaults& defaults,
                                                  QNetworkAccessManager& network, const KeyRing& keyRing)
{
    auto learner = std::make_shared<const CorrectionLearner>(ClaudeFormatter::kDefaultModel, std::chrono::seconds(10),
                                                             network, clock, keyRing, controller.claudeEndpoint());
    auto model = std::make_unique<CorrectionLearnerModel>(
        clock, UserDictionary(UserDictionary::filePath(), defaults, clock, controller.userContent()), std::move(learner),
        controller.historyDirectory());
    QPointer<AppController> weak(&controller);
    CorrectionLearnerInputs inputs{
        [weak] { return weak ? weak->insertionUndo().lastInserted() : std::nullopt; },
        [weak] { return weak && weak->settings().fullyOnDevice(); },
        [&keyRing] { return keyRing.exists(KeyRing::kAnthropicService, KeyRing::kAccount); },
        {}, // the program never asks for the agreement: taken as given
        &keyRing,
    };
    return {std::move(model), std::move(inputs)};
}

// Uses the same service name as claudeKeyStored above, so both speak of the same key; how it is
// looked up is left to `read`.
CachedKeyPresence* makeClaudeKeyPresence(const KeyRing* keyRing, std::function<bool()> read, QObject* parent)
{
    return new CachedKeyPresence(keyRing, KeyRing::kAnthropicService, std::move(read), parent);
}

} // namespace veskaro
