// SPDX-License-Identifier: MIT
#include "core/shell/key_ring_changes.h"

namespace veskaro {

KeyRingChanges& KeyRingChanges::instance()
{
    static KeyRingChanges changes;
    return changes;
}

} // namespace veskaro
