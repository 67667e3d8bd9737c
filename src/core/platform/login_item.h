// SPDX-License-Identifier: MIT
// Starting the program when the user logs in. The registration is the
// system's state, not a setting of ours: the settings read it back.
#pragma once

#include <QString>

#include "core/kit/expected.h"

namespace veskaro {

class LoginItem {
public:
    enum class Status {
        NotRegistered,
        Enabled,
        RequiresApproval, // registered, but the desktop waits for the user to allow it
    };
    struct Error {
        QString message; // Japanese, for the alert; never holds user content
    };

    virtual ~LoginItem() = default;
    [[nodiscard]] virtual Status status() const = 0;
    virtual Expected<void, Error> registerItem() = 0;
    virtual Expected<void, Error> unregisterItem() = 0;
};

} // namespace veskaro
