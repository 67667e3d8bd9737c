// SPDX-License-Identifier: MIT
// The reconcile rule for one synced store: given the local content's hash,
// what this device recorded at its last push, adoption or convergence, and a
// summary of the value in the sync folder, say whether to do nothing, record
// agreement, push, or adopt. Pure: no clock, no files.
//
// A value this device wrote itself is never adopted back; another device's
// value wins only when strictly newer than this device's last record; equal
// times push; equal content never pushes, whatever the times.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace veskaro::CloudSyncDecision {

struct Remote {
    QString hash;      // change hash of the decoded value re-encoded canonically
    QString deviceID;
    double updatedAt = 0; // seconds since 1970
    // The envelope's "includes": values of other devices its writer had taken in.
    QStringList includes;
    bool operator==(const Remote&) const = default;
};

struct Action {
    // Unite: merge the remote into the local content, then push the result.
    enum class Kind { Converged, Adopt, Noop, Push, Unite };
    Kind kind = Kind::Noop;
    double updatedAt = 0; // Converged and Adopt: the time to record
    bool operator==(const Action&) const = default;

    static Action converged(double t) { return {Kind::Converged, t}; }
    static Action adopt(double t) { return {Kind::Adopt, t}; }
    static Action noop() { return {Kind::Noop, 0}; }
    static Action push() { return {Kind::Push, 0}; }
    static Action unite() { return {Kind::Unite, 0}; }
};

// `storedUpdatedAt` is 0 when nothing was recorded.
[[nodiscard]] Action decide(const QString& localHash, const std::optional<QString>& storedHash,
                            double storedUpdatedAt, const std::optional<Remote>& remote,
                            const QString& selfDeviceID);

// The rule as the sync applies it. Where this device has a record, the time
// rule alone can lose an edit: a clock running behind makes another device's
// later edit look older (pushed over), and an edit made here and one made
// there since the last sync cannot both win. So, for another device's
// different value: only the remote changed since the record -> adopt; only
// the local content changed -> push; both -> unite (merge, nothing removed).
//
// `unconfirmedPush`: the hash of this device's last push while no other
// device's value has shown that it took it in. A sync engine may keep the
// last writer and drop an earlier write unseen (a plain network folder
// always does, Syncthing does when two writes cross its scan); a value that
// does not include that push may then have been written without ever seeing
// it, so it is united rather than adopted, or the push's edits would be lost
// here as they were in the folder.
[[nodiscard]] Action settle(const QString& localHash, const std::optional<QString>& storedHash,
                            double storedUpdatedAt, const std::optional<Remote>& remote,
                            const QString& selfDeviceID, const std::optional<QString>& unconfirmedPush = std::nullopt);

// Whether `remote`, written by another device, shows that it took in the push
// with hash `pushed`: it holds that very content or names it in "includes".
[[nodiscard]] bool includesPush(const Remote& remote, const QString& pushed);

} // namespace veskaro::CloudSyncDecision
