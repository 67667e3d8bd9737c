// SPDX-License-Identifier: MIT
#include "ui/composition/formatting_services.h"

#include "app/controller/app_controller.h"
#include "core/sync/feedback_report.h"

namespace veskaro {

// Sets up the local and the Claude formatter and reports on the local server. Initialisation
// follows the order of the members in the class: `localModel` comes before `onDevice`, which uses
// it, and `claudeEndpoint` before `claude`. The endpoint is read from the defaults once, here, and
// stays fixed for the life of this object.
FormattingServices::FormattingServices(UserDefaults& defaults, Clock& clock, const KeyRing& keyRing)
    : localModel(defaults, clock),
      onDevice(localModel),
      claudeEndpoint(ClaudeModels::endpointFor(ClaudeModels::baseAddress(defaults))),
      claude(ClaudeFormatter::kDefaultModel, ClaudeFormatter::kDefaultTimeout, clock, keyRing, claudeEndpoint,
             /*network=*/nullptr, &unavailableClaudeModels)
{
}

QString FormattingServices::localServerSummary()
{
    const auto kind = localModel.serverState().kind;
    // With no known kind the name stays empty, and any kind other than Ollama is reported as
    // OpenAI compatible.
    return FeedbackReport::localModelSummary(
        onDevice.isAvailable(), !kind                                        ? QString()
                                : *kind == OnDeviceLanguageModel::ServerKind::Ollama ? QStringLiteral("Ollama")
                                                                                     : QStringLiteral("OpenAI 互換"));
}

void FormattingServices::askWhileRecording(AppController& controller)
{
    // The controller is the context, so the connection ends with it; this object must live as
    // long.
    QObject::connect(&controller, &AppController::statusChanged, &controller, [this, &controller] {
        const AppSettings& settings = controller.settings();
        if (controller.status().kind == AppController::Status::Kind::Recording && settings.formatterEnabled()
            && settings.formatterEngine() == FormatterEngineKind::OnDevice)
            [[maybe_unused]] const auto known = localModel.unavailability();
    });
}

} // namespace veskaro
