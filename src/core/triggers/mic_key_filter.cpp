// SPDX-License-Identifier: MIT
#include "core/triggers/mic_key_filter.h"

namespace veskaro::MicKeyFilter {

// Rules out other keys, then releases and repeats, then bounces: after a toggle at 10.0, a press
// at 10.2 is swallowed and one at 10.5 toggles.
Decision decide(bool isKeyDown, std::int64_t code, bool isAutorepeat, double now, std::optional<double> lastToggle)
{
    if (code != keyCode)
        return Decision::Pass;
    if (!isKeyDown || isAutorepeat)
        return Decision::Swallow;
    if (lastToggle && *lastToggle <= now && now - *lastToggle < debounceSeconds)
        return Decision::Swallow;
    return Decision::SwallowAndToggle;
}

} // namespace veskaro::MicKeyFilter
