// SPDX-License-Identifier: MIT
// The key ring's state over the Secret Service D-Bus API: whether
// org.freedesktop.secrets answers and its "default" collection is unlocked.
// Reading the state never unlocks anything and never prompts.
#pragma once

#include "core/platform/key_ring_status.h"

namespace veskaro {

class DBusKeyRingStatus final : public KeyRingStatus {
public:
    KeyRingState state() override;
};

} // namespace veskaro
