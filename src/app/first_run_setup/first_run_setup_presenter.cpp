// SPDX-License-Identifier: MIT
#include "app/first_run_setup/first_run_setup_presenter.h"

#include "core/platform/user_defaults.h"

namespace veskaro {

bool FirstRunSetupPresenter::decideFromSystem(const System& system)
{
    const bool seen = system.defaults && system.defaults->boolValue(kSeenKey).value_or(false);
    const bool suppressed = system.defaults && system.defaults->boolValue(kSuppressAutoShowKey).value_or(false);
    const bool accessibility = system.accessibilityGranted ? system.accessibilityGranted() : false;
    if (suppressed)
        return false;
    if (!seen)
        return true;
    if (!accessibility)
        return true;
    // Asked last and only when it decides: on Linux it is a question to the
    // sound server, which nothing else needs this early in the start.
    return system.microphone && system.microphone() == MicrophonePermission::Denied;
}

} // namespace veskaro
