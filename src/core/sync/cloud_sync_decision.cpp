// SPDX-License-Identifier: MIT
#include "core/sync/cloud_sync_decision.h"

#include <algorithm>

namespace veskaro::CloudSyncDecision {

Action decide(const QString& localHash, const std::optional<QString>& storedHash, double storedUpdatedAt,
              const std::optional<Remote>& remote, const QString& selfDeviceID)
{
    if (!remote)
        return storedHash && *storedHash == localHash ? Action::noop() : Action::push();
    if (remote->hash == localHash)
        return Action::converged(std::max(storedUpdatedAt, remote->updatedAt));
    if (remote->deviceID == selfDeviceID)
        return Action::push();
    if (storedUpdatedAt < remote->updatedAt)
        return Action::adopt(remote->updatedAt);
    return Action::push();
}

} // namespace veskaro::CloudSyncDecision
