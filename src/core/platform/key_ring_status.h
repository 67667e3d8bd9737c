// SPDX-License-Identifier: MIT
// Whether the desktop's key ring can keep and give back the API keys right
// now, asked without touching any item and without prompting.
#pragma once

namespace veskaro {

enum class KeyRingState {
    Ready,   // the service answers and its default collection is unlocked
    Locked,  // the default collection is locked (or there is none yet)
    Missing, // no key ring service on the session bus
};

class KeyRingStatus {
public:
    virtual ~KeyRingStatus() = default;
    [[nodiscard]] virtual KeyRingState state() = 0;
};

} // namespace veskaro
