// SPDX-License-Identifier: MIT
#include "core/sync/cloud_sync_decision.h"

#include <algorithm>

namespace veskaro::CloudSyncDecision {

// Picks the sync action for one store from hashes, device ids and times alone. decide compares
// clocks: with 100 recorded, another device's differing value is adopted at 101 but pushed over at
// 100. settle starts from that answer and, when both a record and another device's differing value
// exist, decides by which side changed since the record.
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

Action settle(const QString& localHash, const std::optional<QString>& storedHash, double storedUpdatedAt,
              const std::optional<Remote>& remote, const QString& selfDeviceID,
              const std::optional<QString>& unconfirmedPush)
{
    const Action rule = decide(localHash, storedHash, storedUpdatedAt, remote, selfDeviceID);
    if (!remote || !storedHash || remote->deviceID == selfDeviceID ||
        (rule.kind != Action::Kind::Adopt && rule.kind != Action::Kind::Push))
        return rule;
    const bool localChanged = *storedHash != localHash;
    const bool remoteChanged = remote->hash.isEmpty() || *storedHash != remote->hash;
    if (localChanged && remoteChanged)
        return Action::unite();
    if (remoteChanged) {
        if (unconfirmedPush && !includesPush(*remote, *unconfirmedPush))
            return Action::unite();
        // The recorded time never moves back: with 200 stored and 150 from a slow clock, 200 is
        // kept.
        return Action::adopt(std::max(storedUpdatedAt, remote->updatedAt));
    }
    // Only the local side changed; had neither, the hashes would match and decide would have
    // converged.
    return Action::push();
}

bool includesPush(const Remote& remote, const QString& pushed)
{
    return remote.hash == pushed || remote.includes.contains(pushed);
}

} // namespace veskaro::CloudSyncDecision
