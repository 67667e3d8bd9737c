// SPDX-License-Identifier: MIT
// What the controller and the settings need of the sync of the user's content
// across machines: its stored switch, its start, a sync on activation, the
// sync folder the user chose, and what keeps it from syncing.
#pragma once

#include <QString>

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
    // A store did not fit the size limits at its last push attempt.
    [[nodiscard]] virtual bool isOversized() const = 0;
    // The folder the user's own sync engine replicates; empty: none chosen.
    [[nodiscard]] virtual QString folder() const = 0;
    virtual void setFolder(const QString& folder) = 0;
    // Japanese, one line per problem; empty while the sync works (or is off).
    [[nodiscard]] virtual QString problemText() const = 0;
};

} // namespace veskaro::services
