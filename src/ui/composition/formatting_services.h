// SPDX-License-Identifier: MIT
// The language models that format a dictation: the user's model server on
// this computer, and Claude in the cloud at the address the settings give.
// Part of the composition root.
#pragma once

#include <QUrl>

#include "app/dictation/dictation_formatters.h"
#include "core/formatting/claude_formatter.h"
#include "core/formatting/claude_models.h"
#include "core/formatting/on_device_formatter.h"
#include "platform/linux/local_server/local_server_language_model.h"

namespace veskaro {

class AppController;
class Clock;
class KeyRing;
class UserDefaults;

class FormattingServices {
public:
    FormattingServices(UserDefaults& defaults, Clock& clock, const KeyRing& keyRing);

    // The feedback report's line on the model server on this computer.
    [[nodiscard]] QString localServerSummary();
    // Whether the model server answers is asked once a recording that it
    // would format runs (its microphone open), when the answer is stale: a
    // loopback request is back long before the speech ends, and an idle
    // program keeps no network stack for it.
    void askWhileRecording(AppController& controller);

    // Asked as soon as the icon is up, so that the first dictation already
    // knows whether it answers.
    LocalServerLanguageModel localModel;
    OnDeviceFormatter onDevice;
    // Whether a key may be sent to the endpoint is still decided per request.
    const QUrl claudeEndpoint;
    UnavailableClaudeModels unavailableClaudeModels;
    ClaudeFormatter claude;
    // Both as a dictation calls them.
    RealDictationFormatters dictation{&claude, &onDevice};
};

} // namespace veskaro
