// SPDX-License-Identifier: MIT
// This device's identity in the sync envelopes: an upper-case UUID text of 36
// characters. It is derived from the machine's id (/etc/machine-id) hashed
// with the program's name, never stored in the user's settings, so that
// settings copied to another machine with the dotfiles do not make two
// machines one device (each would then ignore the other's values as its own).
// The machine id itself never leaves the machine: only the hash does.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace veskaro {

class UserDefaults;

namespace SyncDeviceIdentity {

// Where the machine id lives; the D-Bus copy for systems without systemd.
[[nodiscard]] QStringList machineIDPaths();
// The identity for a machine id's text; nullopt for an empty id.
[[nodiscard]] std::optional<QString> fromMachineID(const QByteArray& machineID);
// From the first readable machine id; without any, the random identity kept
// under "veskaro.cloudSync.deviceID" (created on first use).
[[nodiscard]] QString resolve(const QStringList& machineIDPaths, UserDefaults& defaults);

} // namespace SyncDeviceIdentity
} // namespace veskaro
