// SPDX-License-Identifier: MIT
// What the controller needs of the sync of the user's content across
// devices: its stored switch, its start and a sync on activation.
#pragma once

namespace veskaro::services {

class CloudSync {
public:
    virtual ~CloudSync() = default;
    [[nodiscard]] virtual bool isEnabled() const = 0;
    // Stores the switch and (de)activates sync when it differs.
    virtual void setEnabled(bool enabled) = 0;
    // Once per process.
    virtual void start() = 0;
    virtual void syncNow() = 0;
};

} // namespace veskaro::services
