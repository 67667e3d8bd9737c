// SPDX-License-Identifier: MIT
#include "app/correction_learner_setup.h"

#include <QPointer>

#include "app/app_controller.h"
#include "app/cached_key_presence.h"
#include "core/formatting/claude_formatter.h"
#include "core/shell/key_ring.h"

namespace veskaro {

// Builds the correction learner's model together with the callbacks that supply its inputs, and
// separately a cached presence check for the Claude key. The model takes over the learner, while
// the callbacks reach the application controller only through a weak pointer.
CorrectionLearnerSetup makeCorrectionLearnerSetup(Clock& clock, AppController& controller, UserDefaults& defaults,
                                                  QNetworkAccessManager& network)
{
    auto learner = std::make_shared<const CorrectionLearner>(ClaudeFormatter::kDefaultModel, std::chrono::seconds(10),
                                                             network, clock, controller.claudeEndpoint());
    auto model = std::make_unique<CorrectionLearnerModel>(clock, UserDictionary(UserDictionary::filePath(), defaults, clock),
                                                          std::move(learner), controller.historyDirectory());
    // QPointer turns null when the controller is destroyed, so a callback run afterwards reports
    // no inserted text and privacy mode off instead of reading a dead object.
    QPointer<AppController> weak(&controller);
    CorrectionLearnerInputs inputs{
        [weak] { return weak ? weak->lastInserted() : std::nullopt; },
        [weak] { return weak && weak->fullyOnDevice(); },
        [] { return ClaudeFormatter::isAvailable(); },
        {}, // the program never asks for the agreement: taken as given
    };
    // The model is a unique_ptr, so it has to be moved into the result.
    return {std::move(model), std::move(inputs)};
}

CachedKeyPresence* makeClaudeKeyPresence(std::function<bool()> read, QObject* parent)
{
    return new CachedKeyPresence(KeyRing::kAnthropicService, std::move(read), parent);
}

} // namespace veskaro
